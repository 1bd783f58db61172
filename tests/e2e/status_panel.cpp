// A status-bar panel for the end-to-end tests: it owns org.kde.StatusNotifierWatcher on the session bus,
// so that the application's icon registers with it, and works the icon's menu over dbusmenu as a desktop
// panel would.
//
//   e2e_status_panel --watch-after-item-of PID
//
// It starts at once but owns the watcher's name only once a connection of process PID exports a
// StatusNotifierItem, as a panel that comes up after the application would. An indicator created while
// a watcher is already on the bus looks the watcher up and gets its own connection on two worker
// threads; when the lookup is answered first (a process starved of CPU as it starts) it asks for the
// watcher on no connection and never registers. A watcher that appears once the item is exported meets
// an indicator that has its connection.
//
// The test drives it through standard input, one command a line, and reads one JSON line per command
// from standard output:
//   items          {"items": [{"sender": ":1.5", "path": "/org/ayatana/NotificationItem/varnelode"}]}
//   layout         {"layout": {"id": 0, "properties": {...}, "children": [...]}} of the last registered item
//   click ID       {"ok": true}, after the menu's Event "clicked" for item ID has been answered
//   opened ID      {"ok": true}, after the Events "opened" and "closed" (a panel showing a submenu)
// Failures answer {"error": "..."}. The first line, once the name is owned, is {"ready": true, "owner":
// ":1.5"}, naming the connection whose item was found; when no item shows within a minute, or the name
// cannot be owned, it is {"error": "..."} and the panel ends. The panel ends when its standard input
// closes.
#include "status_item_lookup.h"
#include "status_watcher.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using nlohmann::json;

using Item = test_desktop::RegisteredItem;

struct Panel {
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    std::vector<Item> items;
    guint32 application = 0; // the process whose item is waited for
    gint64 deadline = 0;     // monotonic time, in microseconds
    // The process of each unique name asked about; unique names are never reused, so an answer stays.
    std::map<std::string, guint32> processes;
    std::set<std::string> looking; // the connections whose objects are being walked through now
    bool ready = false;    // the watcher's name is owned
    bool finished = false; // no more looking: ready, or failed
    int exit_status = 0;
};

void say(const json& line)
{
    std::cout << line.dump() << std::endl;
}

// Plain values as JSON; anything else in GVariant text form.
json to_json(GVariant* value)
{
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) != FALSE;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        json out = to_json(inner);
        g_variant_unref(inner);
        return out;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_ARRAY) && !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        json out = json::array();
        const gsize count = g_variant_n_children(value);
        for (gsize i = 0; i < count; ++i) {
            GVariant* child = g_variant_get_child_value(value, i);
            out.push_back(to_json(child));
            g_variant_unref(child);
        }
        return out;
    }
    gchar* text = g_variant_print(value, TRUE);
    json out = std::string(text);
    g_free(text);
    return out;
}

json read_node(GVariant* node)
{
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(node, "(i@a{sv}av)", &id, &properties, &children);
    json out{{"id", id}, {"properties", json::object()}, {"children", json::array()}};
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        out["properties"][name] = to_json(value);
        g_variant_unref(value);
    }
    g_variant_unref(properties);
    GVariant* child = nullptr;
    while (g_variant_iter_next(children, "v", &child)) {
        out["children"].push_back(read_node(child));
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
    return out;
}

// Answers the reply, or null with the error's text in `error`.
GVariant* call(Panel& panel, const Item& item, const std::string& path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply_type, std::string& error)
{
    // GLib refuses an invalid name or path with a warning and no error to report; say which it was.
    if (!g_dbus_is_name(item.sender.c_str()) || !g_variant_is_object_path(path.c_str())) {
        error = std::string(method) + ": \"" + item.sender + "\" at \"" + path +
                "\" is not a bus name and an object path";
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(panel.connection, item.sender.c_str(), path.c_str(), interface,
                                                  method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &failure);
    if (!reply) {
        error = std::string(method) + ": " + failure->message;
        g_error_free(failure);
    }
    return reply;
}

std::string menu_path(Panel& panel, const Item& item, std::string& error)
{
    GVariant* reply = call(panel, item, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
                           error);
    if (!reply)
        return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string path = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return path;
}

json event(Panel& panel, const Item& item, const std::string& path, int id, const char* kind)
{
    std::string error;
    GVariant* reply = call(panel, item, path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, kind, g_variant_new_int32(0), 0u), nullptr, error);
    if (!reply)
        return json{{"error", error}};
    g_variant_unref(reply);
    return json{{"ok", true}};
}

json run_command(Panel& panel, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "items") {
        json list = json::array();
        for (const Item& item : panel.items)
            list.push_back({{"sender", item.sender}, {"path", item.path}});
        return json{{"items", list}};
    }
    if (panel.items.empty())
        return json{{"error", "no item has registered"}};
    const Item item = panel.items.back();
    std::string error;
    const std::string path = menu_path(panel, item, error);
    if (path.empty())
        return json{{"error", error.empty() ? "the item has no menu" : error}};
    if (command == "layout") {
        const gchar* const all_properties[] = {nullptr};
        GVariant* reply = call(panel, item, path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, all_properties), G_VARIANT_TYPE("(u(ia{sv}av))"),
                               error);
        if (!reply)
            return json{{"error", error}};
        guint32 revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        json out{{"revision", revision}, {"layout", read_node(root)}};
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }
    int id = -1;
    if (!(words >> id))
        return json{{"error", "usage: " + command + " ID"}};
    if (command == "click")
        return event(panel, item, path, id, "clicked");
    if (command == "opened") {
        const json opened = event(panel, item, path, id, "opened");
        return opened.contains("error") ? opened : event(panel, item, path, id, "closed");
    }
    return json{{"error", "unknown command " + command}};
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data)
{
    auto* panel = static_cast<Panel*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(panel->loop);
        return G_SOURCE_REMOVE;
    }
    if (line) {
        std::string text(line, length);
        g_free(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty())
            say(panel->ready ? run_command(*panel, text)
                             : json{{"error", "the watcher's name is not owned yet"}});
    }
    return G_SOURCE_CONTINUE;
}

// ---- Owning the watcher's name once the application's item is on the bus ----

constexpr gint64 item_deadline_us = 60 * G_USEC_PER_SEC;
// How often the bus is asked for the application's connections, and those that have answered are asked
// again, while the item is not there: nothing on the bus tells when an application has exported an object.
constexpr guint look_again_ms = 50;

void fail(Panel& panel, const std::string& message)
{
    say(json{{"error", message}});
    panel.finished = true;
    panel.exit_status = 1;
    g_main_loop_quit(panel.loop);
}

// A call answered by the bus itself, never by the application, so it may block the main loop.
GVariant* ask_bus(Panel& panel, const char* method, GVariant* parameters, const GVariantType* reply_type,
                  std::string& error)
{
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(panel.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, reply_type,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (!reply) {
        error = std::string(method) + ": " + failure->message;
        g_error_free(failure);
    }
    return reply;
}

// The unique names of the application's connections now; empty with error set when the bus fails.
std::vector<std::string> application_connections(Panel& panel, std::string& error)
{
    GVariant* names = ask_bus(panel, "ListNames", nullptr, G_VARIANT_TYPE("(as)"), error);
    if (!names)
        return {};
    std::vector<std::string> out;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':')
            continue;
        auto known = panel.processes.find(name);
        if (known == panel.processes.end()) {
            // A connection that has left since the list was made has no process any more: 0, never ours.
            std::string gone;
            guint32 process = 0;
            if (GVariant* reply = ask_bus(panel, "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                                          G_VARIANT_TYPE("(u)"), gone)) {
                g_variant_get(reply, "(u)", &process);
                g_variant_unref(reply);
            }
            known = panel.processes.emplace(name, process).first;
        }
        if (known->second == panel.application)
            out.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return out;
}

void own_watcher_name(Panel& panel, const std::string& owner)
{
    std::string error;
    GVariant* owned = ask_bus(panel, "RequestName",
                              g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */),
                              G_VARIANT_TYPE("(u)"), error);
    guint32 answer = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &answer);
        g_variant_unref(owned);
    }
    if (answer != 1 /* PRIMARY_OWNER */) {
        fail(panel, "cannot own org.kde.StatusNotifierWatcher" + (error.empty() ? "" : ": " + error));
        return;
    }
    panel.ready = true;
    panel.finished = true;
    say(json{{"ready", true}, {"owner", owner}});
}

// Asks each connection of the application on its own, and again once it has answered: one of them may
// not answer introspection at all (on the application's first run on a bus, the connection through
// which the accessibility bridge asks for its own bus does not), and its time-out must not hold up the
// others.
gboolean look_for_item(gpointer data)
{
    Panel& panel = *static_cast<Panel*>(data);
    if (panel.finished)
        return G_SOURCE_REMOVE;
    std::string error;
    const std::vector<std::string> owners = application_connections(panel, error);
    if (!error.empty()) {
        fail(panel, error);
        return G_SOURCE_REMOVE;
    }
    if (g_get_monotonic_time() > panel.deadline) {
        fail(panel, "no connection of process " + std::to_string(panel.application) +
                        " exported a StatusNotifierItem within " + std::to_string(item_deadline_us / G_USEC_PER_SEC) +
                        " s (it has " + std::to_string(owners.size()) + " connections on the bus)");
        return G_SOURCE_REMOVE;
    }
    for (const std::string& owner : owners) {
        if (!panel.looking.insert(owner).second)
            continue;
        test_desktop::look_up_status_item(
            panel.connection, owner, "/", [&panel, owner](const test_desktop::StatusItemLookup& lookup) {
                panel.looking.erase(owner);
                if (panel.finished)
                    return;
                if (lookup.found)
                    own_watcher_name(panel, owner);
                else if (!lookup.problem.empty())
                    fail(panel, lookup.problem);
            });
        if (panel.finished)
            return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool parse_process(const char* text, guint32& process)
{
    const std::string_view digits(text);
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), process);
    return failure == std::errc() && end == digits.data() + digits.size() && process > 0;
}

} // namespace

int main(int argc, char** argv)
{
    Panel panel;
    if (argc != 3 || std::string_view(argv[1]) != "--watch-after-item-of" ||
        !parse_process(argv[2], panel.application)) {
        std::cerr << "usage: " << argv[0] << " --watch-after-item-of PID\n";
        return 2;
    }
    GError* error = nullptr;
    panel.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!panel.connection) {
        std::cerr << "no session bus: " << error->message << "\n";
        return 1;
    }
    if (!test_desktop::export_status_watcher(panel.connection, panel.items, &error)) {
        std::cerr << "cannot export the watcher: " << error->message << "\n";
        return 1;
    }

    panel.loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &panel);
    panel.deadline = g_get_monotonic_time() + item_deadline_us;
    g_timeout_add(look_again_ms, look_for_item, &panel);
    g_main_loop_run(panel.loop);
    g_io_channel_unref(input);
    g_main_loop_unref(panel.loop);
    g_object_unref(panel.connection);
    return panel.exit_status;
}
