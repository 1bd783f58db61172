// A StatusNotifierWatcher for a test's own session bus, the part of a desktop panel that status-bar
// icons register with. Shared by the services tests' fake desktop and the end-to-end tests' panel.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace test_desktop {

// An item as it registered: the connection that sent it and its object path there.
struct RegisteredItem {
    std::string sender;
    std::string path;
};

// Exports the watcher on connection at /StatusNotifierWatcher, appending every item that registers to
// items (which must outlive the connection's main loop). Owning the name is left to the caller, which
// decides whether to wait for it. Answers the registration id, 0 with error set on failure (a null
// connection among them). A registration that names neither an object path nor a bus name is answered
// with an error and not kept.
guint export_status_watcher(GDBusConnection* connection, std::vector<RegisteredItem>& items, GError** error);

} // namespace test_desktop
