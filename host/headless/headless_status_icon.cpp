// Status-bar icons of the headless host: the options each was made with, its menu replaced on request.
#include "host/headless/headless_app.h"

namespace host {

Result<void> platform_create_status_icon(App& app, const StatusIconOptions& options)
{
    if (headless::failing(headless::Op::create_status_icon))
        return headless::injected_failure(headless::Op::create_status_icon);
    app.log.push_back("status icon " + options.id);
    app.status_icons.emplace(options.id, options);
    return {};
}

Result<void> platform_set_status_icon_menu(App& app, std::string_view id, Menu menu)
{
    if (headless::failing(headless::Op::set_status_icon_menu))
        return headless::injected_failure(headless::Op::set_status_icon_menu);
    const auto found = app.status_icons.find(id);
    check(found != app.status_icons.end(), "a status-bar icon that the core knows");
    app.log.push_back("status icon menu " + std::string(id));
    found->second.menu = std::move(menu);
    return {};
}

namespace headless {

const Menu* status_icon_menu(App& app, std::string_view id)
{
    const StatusIconOptions* icon = status_icon(app, id);
    return icon ? &icon->menu : nullptr;
}

const StatusIconOptions* status_icon(App& app, std::string_view id)
{
    auto found = app.status_icons.find(id);
    return found == app.status_icons.end() ? nullptr : &found->second;
}

} // namespace headless
} // namespace host
