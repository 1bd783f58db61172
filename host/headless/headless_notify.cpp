// The services of the headless host: notifications and opened URLs are recorded; deep links come from
// the test.
#include "host/headless/headless_app.h"

namespace host {

Result<void> show_notification(App& app, Notification notification)
{
    require_service(app, app.core.builder.notification, "notification");
    if (headless::failing(headless::Op::show_notification))
        return headless::injected_failure(headless::Op::show_notification);
    app.log.push_back("notify " + notification.title);
    app.notifications.push_back(std::move(notification));
    return {};
}

Result<void> open_url(App& app, std::string_view url)
{
    require_service(app, app.core.builder.opener, "opener");
    if (headless::failing(headless::Op::open_url))
        return headless::injected_failure(headless::Op::open_url);
    app.log.push_back("open " + std::string(url));
    app.opened_urls.emplace_back(url);
    return {};
}

void on_deep_link(App& app, DeepLinkListener listener)
{
    require_service(app, app.core.builder.deep_link, "deep-link");
    app.deep_link_listeners.push_back(std::move(listener));
}

} // namespace host
