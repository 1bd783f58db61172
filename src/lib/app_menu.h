// The application menu: the menu bar's five submenus, built once while the application is built,
// and its handler, which acts on the three ids of its own (settings, new_stream, reload). Every menu
// event reaches this handler and the status-bar menu's, so the two menus' ids must stay disjoint.
#pragma once

#include "host/host.h"

namespace shell {

// The menu, or the first error of the host while making it (which fails the build of the application).
host::Result<host::Menu> app_menu(host::App&);

void handle_app_menu(host::App&, const host::MenuEvent&);

} // namespace shell
