/*
 * Walks the objects a bus owner exports, asynchronously with Introspect calls, until one shows the
 * org.kde.StatusNotifierItem interface. look_up_status_item checks its inputs, then starts a
 * shared Walk that holds a connection reference and the callback, and introspects the root. Each
 * reply in on_introspected either marks the item found, records the first parse problem, or
 * introspects every child node. Each Request holds a shared_ptr to the Walk, so the Walk lives
 * until the last reply is handled; pending counts calls in flight and reported makes done run
 * exactly once.
 */
#include "status_item_lookup.h"

#include <memory>
#include <utility>

namespace test_desktop {

namespace {

// One walk, shared by its calls in flight: the last reply, or the first that finds the item, reports.
struct Walk {
    GDBusConnection* connection = nullptr;
    std::string owner;
    std::function<void(const StatusItemLookup&)> done;
    StatusItemLookup outcome;
    int pending = 0;
    bool reported = false;

    // Drops the reference taken in look_up_status_item; this runs when the last Request releases
    // the Walk.
    ~Walk()
    {
        if (connection)
            g_object_unref(connection);
    }
};

struct Request {
    std::shared_ptr<Walk> walk;
    std::string path;
};

void introspect(const std::shared_ptr<Walk>& walk, const std::string& path);

void on_introspected(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes ownership of the Request allocated in introspect, so it is freed on every path out of
    // this callback.
    const std::unique_ptr<Request> request(static_cast<Request*>(data));
    Walk& walk = *request->walk;
    --walk.pending;
    // Errors are not collected: a failed call gives a null reply and only counts down pending.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // Once done has run, later replies are only counted and released.
    if (reply && !walk.reported) {
        const gchar* xml = nullptr;
        // "&s" borrows the string from reply, so xml is used only before reply is released below.
        g_variant_get(reply, "(&s)", &xml);
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
        if (!node) {
            if (walk.outcome.problem.empty())
                walk.outcome.problem = "the introspection of " + walk.owner + " at " + request->path +
                                       " does not parse: " + error->message;
            g_error_free(error);
        } else if (g_dbus_node_info_lookup_interface(node, "org.kde.StatusNotifierItem")) {
            walk.outcome.found = true;
        } else {
            // Without this, the children of "/" would get "//a"; with it, child "a" of "/" is "/a"
            // and of "/x" is "/x/a".
            const std::string prefix = request->path == "/" ? "" : request->path;
            for (GDBusNodeInfo** child = node->nodes; child && *child; ++child)
                introspect(request->walk, prefix + "/" + (*child)->path);
        }
        if (node)
            g_dbus_node_info_unref(node);
    }
    if (reply)
        g_variant_unref(reply);
    // Checked after the children are issued, so a reply that spawns calls does not report early;
    // if every child path was refused, pending is 0 and the outcome is reported here.
    if (!walk.reported && (walk.outcome.found || walk.pending == 0)) {
        walk.reported = true;
        walk.done(walk.outcome);
    }
}

void introspect(const std::shared_ptr<Walk>& walk, const std::string& path)
{
    // A child's name that makes no object path is the owner's fault, and answering it would be GLib's
    // warning with no reply at all.
    if (!g_variant_is_object_path(path.c_str())) {
        if (walk->outcome.problem.empty())
            walk->outcome.problem = walk->owner + " lists an object at \"" + path + "\", which is no object path";
        return;
    }
    // Counted before the call is issued, since its reply arrives later on the main context.
    ++walk->pending;
    // Each call has a 5000 ms timeout and expects a single string reply.
    g_dbus_connection_call(walk->connection, walk->owner.c_str(), path.c_str(), "org.freedesktop.DBus.Introspectable",
                           "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_introspected, new Request{walk, path});
}

} // namespace

void look_up_status_item(GDBusConnection* connection, const std::string& owner, const std::string& root,
                         std::function<void(const StatusItemLookup&)> done)
{
    // Bad input is answered before this function returns, with a problem text naming the cause.
    if (!G_IS_DBUS_CONNECTION(connection) || !g_dbus_is_name(owner.c_str()) ||
        !g_variant_is_object_path(root.c_str())) {
        done(StatusItemLookup{false, "cannot look for a StatusNotifierItem of \"" + owner + "\" below \"" + root +
                                         "\": " +
                                         (G_IS_DBUS_CONNECTION(connection) ? "not a bus name and an object path"
                                                                           : "no connection to ask on")});
        return;
    }
    auto walk = std::make_shared<Walk>();
    walk->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    walk->owner = owner;
    walk->done = std::move(done);
    introspect(walk, root);
}

} // namespace test_desktop
