// Status-bar icons of the headless host, kept by id.
#include "host/headless/headless_app.h"

namespace host {

Result<void> create_tray_icon(App& app, TrayIconSettings settings)
{
    if (headless::failing(headless::Op::create_tray_icon))
        return headless::injected_failure(headless::Op::create_tray_icon);
    if (app.trays.count(settings.id))
        return make_error(ErrorCode::failed, "a status-bar icon with id \"" + settings.id + "\" already exists");
    app.log.push_back("tray " + settings.id);
    const std::string id = settings.id;
    app.trays.emplace(id, std::move(settings));
    return {};
}

bool has_tray_icon(App& app, std::string_view id) { return app.trays.find(id) != app.trays.end(); }

Result<void> set_tray_menu(App& app, std::string_view id, Menu menu)
{
    if (headless::failing(headless::Op::set_tray_menu))
        return headless::injected_failure(headless::Op::set_tray_menu);
    auto found = app.trays.find(id);
    if (found == app.trays.end())
        return no_tray_icon(id);
    app.log.push_back("tray menu " + std::string(id));
    found->second.menu = std::move(menu);
    return {};
}

namespace headless {

const Menu* tray_menu(App& app, std::string_view id)
{
    auto found = app.trays.find(id);
    return found == app.trays.end() ? nullptr : &found->second.menu;
}

const TrayIconSettings* tray_icon(App& app, std::string_view id)
{
    auto found = app.trays.find(id);
    return found == app.trays.end() ? nullptr : &found->second;
}

} // namespace headless
} // namespace host
