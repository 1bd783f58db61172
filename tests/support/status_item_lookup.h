// Whether a connection on the bus exports a StatusNotifierItem yet, found as a bus browser finds it: by
// walking its objects with introspection. A panel that brings its watcher up only once the item is
// exported meets an indicator that already has its own connection. Shared by the services tests' fake
// desktop and the end-to-end tests' panel.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace test_desktop {

struct StatusItemLookup {
    bool found = false;
    // The first introspection that did not parse, as text; empty when every answer parsed. A call that
    // failed is not a problem: the owner may have gone, or not yet be serving an object it listed.
    std::string problem;
};

// Walks the objects that owner exports below root, asking over connection, and calls done once with
// whether one of them has the interface org.kde.StatusNotifierItem. The calls are asynchronous and done
// runs on the caller's thread-default main context, so the owner may answer on that very context (the
// services tests run the application in the test's own process); the caller iterates it until then.
// An owner that is not a bus name, a root that is not an object path or a null connection is answered
// at once, before the call returns, as not found with the problem said.
void look_up_status_item(GDBusConnection* connection, const std::string& owner, const std::string& root,
                         std::function<void(const StatusItemLookup&)> done);

} // namespace test_desktop
