// The services of the headless host: notifications, the badge and opened URLs are recorded.
#include "host/headless/headless_app.h"

namespace host {

Result<void> show_notification(App& app, Notification notification)
{
    require_service(app, app.core.builder.notification, "notification");
    // The planned failure is checked before anything is recorded, so a failed call leaves neither
    // a log line nor a notification.
    if (headless::failing(headless::Op::show_notification))
        return headless::injected_failure(headless::Op::show_notification);
    // The log line is built from the title before the notification is moved into the list.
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

Result<void> platform_set_badge_count(App& app, std::string_view, std::optional<std::int64_t> count)
{
    if (headless::failing(headless::Op::set_badge_count))
        return headless::injected_failure(headless::Op::set_badge_count);
    // An empty count logs "badge none" and clears the recorded badge; the unnamed string argument
    // plays no part.
    app.log.push_back(count ? "badge " + std::to_string(*count) : std::string("badge none"));
    app.badge = count;
    return {};
}

} // namespace host
