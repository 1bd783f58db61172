// What every back end keeps for a running application, and the pieces of the interface that do not
// depend on the platform. Host-internal: the shell never includes this header.
#pragma once

#include "host/host.h"

namespace host {

struct AppCore {
    Builder builder;
    Context context;
};

AppCore& core(App&); // back end

// The host's errors for a window or a status-bar icon that is not there, the same on every back end.
Error no_window(std::string_view label);
Error no_tray_icon(std::string_view id);

// The back end's own host commands ("host/..."), after the access check; nullopt when it has no such
// command (the page then gets the not-found text). back end
std::optional<Reply> platform_host_command(App&, const Call&);

// The fatal end of a setup step that failed.
[[noreturn]] void fail_setup(const Error&);

// Stops the process when the builder did not register the service that an operation needs.
void require_service(App&, bool registered, std::string_view service);

// Reads an item's accelerator text with parse_shortcut() (host/shortcut.h); an empty text is none. Both
// back ends refuse a menu item whose accelerator does not read, with this error.
Result<void> check_accelerator(std::string_view text);

// The menu item records, as every back end makes them once its own checks have passed. Ids made up by
// the host come from the back end.
MenuItem item_record(std::string id, std::string text, Enabled, std::string accelerator);
MenuItem check_item_record(std::string id, std::string text, Enabled, Checked, std::string accelerator);
MenuItem separator_record(std::string id);
MenuItem standard_item_record(std::string id, StandardItem, std::string text, std::optional<AboutMetadata>);
MenuItem submenu_record(std::string id, std::string title, Enabled, std::vector<MenuItem> items);

// The item with that id in a menu's items or their submenus (submenus themselves have none to find);
// null when there is none.
MenuItem* find_menu_item(std::vector<MenuItem>& items, std::string_view id);

} // namespace host
