/*
 * A fake desktop that serves tests over its own session-bus connection. It exports a notification
 * server that records each Notify call in `notifications`, listens for launcher-entry Update
 * signals into `badges`, and exports a StatusNotifierWatcher handed the `items` vector. It also
 * acts as a panel, reading item properties and dbusmenu layouts and sending clicks. All of this
 * goes through `call`, which waits by iterating the main context. The constructor connects,
 * subscribes, then starts the services chosen in the options; the destructor releases names,
 * registrations and the subscription before dropping the connection.
 */
#include "fake_desktop.h"

#include "status_item_lookup.h"

#include <gtest/gtest.h>

#include <memory>

namespace fake {

namespace {

// Introspection data for the exported object. GDBus checks incoming calls against it, so
// notifications_call only has to serve these three methods.
constexpr char notifications_xml[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Dispatches by method name. The final branch serves GetServerInformation, the only other method
// the XML declares.
void notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* desktop = static_cast<Desktop*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        GVariantBuilder capabilities;
        g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
        for (const std::string& capability : desktop->capabilities)
            g_variant_builder_add(&capabilities, "s", capability.c_str());
        // Passing the builder to g_variant_new ends it, so it needs no separate clear.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
    } else if (g_strcmp0(method, "Notify") == 0) {
        const gchar *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        // The &s strings are borrowed from parameters and are copied into std::string before the
        // handler returns. "as" yields a new iterator and "@a{sv}" a new reference, and both are
        // released below. Replaces id, icon and timeout are read but not kept.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        NotifyCall call{app_name, summary, body, {}};
        const gchar* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry))
            call.desktop_entry = entry;
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        desktop->notifications.push_back(std::move(call));
        // The returned id is the number of notifications recorded so far, so the first call gets 1
        // and the second gets 2.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u)", static_cast<guint32>(desktop->notifications.size())));
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "0", "1.2"));
    }
}

// Subscribed for every sender and path. It keeps the sender's unique name and the path, so a test
// can tell which connection and object sent the update. A missing "count" or "count-visible"
// leaves 0 or false, because g_variant_lookup writes nothing when the key is absent.
void on_launcher_update(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data)
{
    auto* desktop = static_cast<Desktop*>(data);
    const gchar* entry = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &entry, &properties);
    BadgeUpdate update{sender, path, entry, 0, false};
    g_variant_lookup(properties, "count", "x", &update.count);
    // A gboolean is needed because the "b" format writes a gboolean, which is not the size of a
    // bool.
    gboolean visible = FALSE;
    g_variant_lookup(properties, "count-visible", "b", &visible);
    update.count_visible = visible != FALSE;
    g_variant_unref(properties);
    desktop->badges.push_back(update);
}

// Converts one dbusmenu layout node, (i a{sv} av), recursively. A property the node does not send
// keeps the MenuNode default, for example type "standard" or toggle_state -1.
MenuNode read_node(GVariant* node)
{
    MenuNode out;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(node, "(i@a{sv}av)", &out.id, &properties, &children);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "type", "&s", &text))
        out.type = text;
    if (g_variant_lookup(properties, "label", "&s", &text))
        out.label = text;
    if (g_variant_lookup(properties, "toggle-type", "&s", &text))
        out.toggle_type = text;
    if (g_variant_lookup(properties, "children-display", "&s", &text))
        out.children_display = text;
    // The flag is reused for both keys but copied only when the lookup succeeds, so an absent key
    // keeps the default true.
    gboolean flag = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &flag))
        out.enabled = flag != FALSE;
    if (g_variant_lookup(properties, "visible", "b", &flag))
        out.visible = flag != FALSE;
    g_variant_lookup(properties, "toggle-state", "i", &out.toggle_state);
    // Returns null when the key is absent or of another type. [["Control","q"]] becomes one
    // combination {"Control","q"}.
    if (GVariant* shortcut = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"))) {
        GVariantIter* keys = nullptr;
        g_variant_get(shortcut, "aas", &keys);
        GVariantIter* parts = nullptr;
        while (g_variant_iter_next(keys, "as", &parts)) {
            std::vector<std::string> combination;
            const gchar* part = nullptr;
            while (g_variant_iter_next(parts, "&s", &part))
                combination.emplace_back(part);
            g_variant_iter_free(parts);
            out.shortcut.push_back(std::move(combination));
        }
        g_variant_iter_free(keys);
        g_variant_unref(shortcut);
    }
    g_variant_unref(properties);
    GVariant* child = nullptr;
    // Each child is a variant wrapping a node of the same shape; recursion goes as deep as the
    // menu.
    while (g_variant_iter_next(children, "v", &child)) {
        out.children.push_back(read_node(child));
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
    return out;
}

} // namespace

// The deadline is in microseconds: 5000 ms gives 5,000,000. done() is checked before the clock, so
// a condition that already holds answers true even with a zero timeout. The iteration does not
// block, and when nothing was dispatched a 2 ms sleep keeps the loop from spinning.
bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

void settle(int ms)
{
    // The predicate never holds, so this always runs the full time while dispatching whatever
    // arrives.
    wait_until([] { return false; }, ms);
}

// "_File__Name" becomes "File_Name". A lone trailing underscore is dropped.
std::string shown_text(const std::string& label)
{
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            out += label[i];
        } else if (i + 1 < label.size() && label[i + 1] == '_') {
            out += '_';
            ++i;
        }
    }
    return out;
}

// Pre-order and depth first, and the root's own label is never compared. The pointer points into
// root and is valid while root is alive and unchanged.
const MenuNode* find_node(const MenuNode& root, const std::string& text)
{
    for (const MenuNode& child : root.children) {
        if (shown_text(child.label) == text)
            return &child;
        if (const MenuNode* found = find_node(child, text))
            return found;
    }
    return nullptr;
}

// A connection of its own, with MESSAGE_BUS_CONNECTION so it registers and gets its own unique
// name, distinct from the application's. On any failure m_connection stays null, nothing is
// started, and later calls report that.
Desktop::Desktop(DesktopOptions options)
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        ADD_FAILURE() << "no session bus: " << error->message;
        g_error_free(error);
        return;
    }
    m_connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!m_connection) {
        ADD_FAILURE() << "cannot connect to the session bus: " << error->message;
        g_error_free(error);
        return;
    }
    m_notifications_info = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
    // A null sender, path and argument match Update signals from every connection.
    m_signal_subscription = g_dbus_connection_signal_subscribe(
        m_connection, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_launcher_update, this, nullptr);

    if (options.watcher)
        start_watcher();
    if (options.notification_server)
        start_notification_server();
}

void Desktop::own_name(const char* name)
{
    // Kept until the name is unowned: the bus may answer, or take the name away, at any later time.
    struct Ownership {
        std::string name;
        bool answered = false;
        bool owned = false;
    };
    // The heap state is deleted by the destroy notify when the name is unowned. The ID is stored
    // before the wait, so the destructor unowns it even after a timeout.
    auto* ownership = new Ownership{name};
    m_owned_names.push_back(g_bus_own_name_on_connection(
        m_connection, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* state = static_cast<Ownership*>(data);
            state->answered = true;
            state->owned = true;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* state = static_cast<Ownership*>(data);
            if (state->owned)
                ADD_FAILURE() << "the fake desktop lost the name " << state->name;
            state->answered = true;
            state->owned = false;
        },
        ownership, [](gpointer data) { delete static_cast<Ownership*>(data); }));
    // ASSERT in a void function returns early. The lambda reads ownership, which stays alive
    // because nothing has unowned the name yet.
    ASSERT_TRUE(wait_until([&] { return ownership->answered; })) << "the bus answers for the name " << name;
    EXPECT_TRUE(ownership->owned) << "the fake desktop owns the name " << name;
}

void Desktop::start_notification_server()
{
    if (!m_connection) {
        ADD_FAILURE() << "the fake notification server has no connection to serve on";
        return;
    }
    // Static because GDBus keeps the vtable pointer for as long as the object is registered.
    // interfaces[0] is the single interface in the XML, and `this` reaches notifications_call as
    // its data.
    static const GDBusInterfaceVTable vtable{notifications_call, nullptr, nullptr, {}};
    GError* error = nullptr;
    const guint registration = g_dbus_connection_register_object(
        m_connection, "/org/freedesktop/Notifications", m_notifications_info->interfaces[0], &vtable, this, nullptr,
        &error);
    if (!registration) {
        ADD_FAILURE() << "cannot export the fake notification server: " << error->message;
        g_error_free(error);
        return;
    }
    m_registrations.push_back(registration);
    own_name("org.freedesktop.Notifications");
}

void Desktop::start_watcher()
{
    if (!m_connection) {
        ADD_FAILURE() << "the fake StatusNotifierWatcher has no connection to serve on";
        return;
    }
    if (m_watcher_started) {
        ADD_FAILURE() << "the fake StatusNotifierWatcher is started twice";
        return;
    }
    GError* error = nullptr;
    const guint registration = test_desktop::export_status_watcher(m_connection, items, &error);
    if (!registration) {
        ADD_FAILURE() << "cannot export the fake StatusNotifierWatcher: " << error->message;
        g_error_free(error);
        return;
    }
    // Set only after a successful export, so a failed start can be tried again.
    m_watcher_started = true;
    m_registrations.push_back(registration);
    own_name("org.kde.StatusNotifierWatcher");
}

Desktop::~Desktop()
{
    // Names are released first, then the objects and the subscription. The flush sends what is
    // still queued before the last reference is dropped. m_owned_names is only filled when a
    // connection exists.
    for (guint name : m_owned_names)
        g_bus_unown_name(name);
    if (m_connection) {
        for (guint registration : m_registrations)
            g_dbus_connection_unregister_object(m_connection, registration);
        g_dbus_connection_signal_unsubscribe(m_connection, m_signal_subscription);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_notifications_info)
        g_dbus_node_info_unref(m_notifications_info);
}

// The application answers on the same main context, so the call must be asynchronous while we iterate.
GVariant* Desktop::call(const std::string& destination, const std::string& path, const char* interface,
                        const char* method, GVariant* parameters, const GVariantType* reply_type, bool quiet)
{
    // GLib answers an unusable destination or path with a warning and no reply at all; a reader that
    // got either from an item must fail here, saying which.
    if (!m_connection || !g_dbus_is_name(destination.c_str()) || !g_variant_is_object_path(path.c_str())) {
        ADD_FAILURE() << "cannot call " << method << " on \"" << destination << "\" at \"" << path << "\": "
                      << (m_connection ? "not a bus name and an object path" : "the fake desktop has no connection");
        // The parameters may be floating. Sinking and then unreffing frees them, as the call would
        // have consumed them.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    struct Outcome {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } outcome;
    // The 5000 ms call timeout is shorter than the 6000 ms wait, so an unanswered call ends with a
    // timeout error inside the wait.
    g_dbus_connection_call(
        m_connection, destination.c_str(), path.c_str(), interface, method, parameters, reply_type,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                out->error = error->message;
                g_error_free(error);
            }
            out->done = true;
        },
        &outcome);
    EXPECT_TRUE(wait_until([&] { return outcome.done; }, 6000)) << method << " answered";
    if (!quiet) {
        EXPECT_EQ(outcome.error, "") << method;
    }
    // The caller owns the reply and must unref it; it is null on any error.
    return outcome.reply;
}

// Only string and object-path values are kept, such as the Menu path; other types are dropped. A
// failed call gives an empty map.
std::map<std::string, std::string> Desktop::item_properties(const RegisteredItem& item)
{
    std::map<std::string, std::string> out;
    GVariant* reply = call(item.sender, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
    if (!reply)
        return out;
    GVariantIter* properties = nullptr;
    g_variant_get(reply, "(a{sv})", &properties);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // The name is borrowed from the reply, while each value is a new reference released in the
    // loop.
    while (g_variant_iter_next(properties, "{&sv}", &name, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            out[name] = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
    }
    g_variant_iter_free(properties);
    g_variant_unref(reply);
    return out;
}

std::string Desktop::menu_path(const RegisteredItem& item)
{
    // operator[] yields an empty string when the item has no Menu property.
    return item_properties(item)["Menu"];
}

std::optional<MenuNode> Desktop::menu_layout(const RegisteredItem& item)
{
    const std::string path = menu_path(item);
    if (path.empty())
        return std::nullopt;
    // An empty null-terminated list for ^as asks for all properties. Parent 0 is the root, and
    // depth -1 means every level.
    const gchar* const all_properties[] = {nullptr};
    GVariant* reply = call(item.sender, path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, all_properties), G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!reply)
        return std::nullopt;
    guint32 revision = 0;
    GVariant* root = nullptr;
    // The layout revision is not used.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    MenuNode out = read_node(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
}

bool Desktop::menu_exported(const RegisteredItem& item)
{
    const std::string path = menu_path(item);
    if (path.empty())
        return false;
    // An empty ID list and an empty property list make a cheap probe. The call is quiet because an
    // error here only means the menu is not exported yet.
    const gchar* const no_properties[] = {nullptr};
    GVariant* reply = call(item.sender, path, "com.canonical.dbusmenu", "GetGroupProperties",
                           g_variant_new("(@ai^as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                         no_properties),
                           G_VARIANT_TYPE("(a(ia{sv}))"), true);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr;
}

bool Desktop::exports_status_item(const std::string& owner, const std::string& path)
{
    // Shared with the lookup, which may report after a wait here has given up.
    auto outcome = std::make_shared<std::optional<test_desktop::StatusItemLookup>>();
    test_desktop::look_up_status_item(m_connection, owner, path,
                                      [outcome](const test_desktop::StatusItemLookup& found) { *outcome = found; });
    if (!wait_until([&] { return outcome->has_value(); }, 30000)) {
        ADD_FAILURE() << "the objects of " << owner << " at " << path << " were not walked through";
        return false;
    }
    // A reported problem fails the test, but the found flag is still returned.
    if (!(*outcome)->problem.empty())
        ADD_FAILURE() << (*outcome)->problem;
    return (*outcome)->found;
}

void Desktop::click(const RegisteredItem& item, int item_id)
{
    const std::string path = menu_path(item);
    // The event data is an int32 0 and the timestamp is 0. A null reply type accepts any reply. An
    // item without a Menu gives an empty path, which call reports as a failure.
    GVariant* reply = call(item.sender, path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", item_id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (reply)
        g_variant_unref(reply);
}

} // namespace fake
