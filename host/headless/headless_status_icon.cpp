// Status-bar icons of the headless host: the options each was made with; the core keeps its menu.
#include "host/headless/headless_app.h"

namespace host {

Result<void> platform_create_status_icon(App& app, const StatusIconOptions& options)
{
    if (headless::failing(headless::Op::create_status_icon))
        return headless::injected_failure(headless::Op::create_status_icon);
    app.log.push_back("status icon " + options.id);
    // emplace leaves an entry already under this id as it was, so a second icon with the same id
    // keeps the first options.
    app.status_icons.emplace(options.id, options);
    return {};
}

Result<void> platform_set_status_icon_menu(App& app, std::string_view id)
{
    // Only the log shows the menu being set; the menu itself lives in the core's entry, which
    // status_icon_menu() reads.
    if (headless::failing(headless::Op::set_status_icon_menu))
        return headless::injected_failure(headless::Op::set_status_icon_menu);
    app.log.push_back("status icon menu " + std::string(id));
    return {};
}

namespace headless {

const Menu* status_icon_menu(App& app, std::string_view id)
{
    const StatusIconEntry* icon = status_icon_entry(app, id);
    return icon ? &icon->menu : nullptr;
}

const StatusIconOptions* status_icon(App& app, std::string_view id)
{
    // The map's transparent comparator lets the string_view id be looked up without building a
    // string.
    auto found = app.status_icons.find(id);
    return found == app.status_icons.end() ? nullptr : &found->second;
}

} // namespace headless
} // namespace host
