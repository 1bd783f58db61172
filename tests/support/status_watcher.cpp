/*
 * Serves the org.kde.StatusNotifierWatcher interface at /StatusNotifierWatcher and records
 * registered items in a vector the caller owns. export_status_watcher registers the object with
 * the parsed interface and a vtable whose user data is that vector. watcher_call appends to the
 * vector on RegisterStatusNotifierItem, and watcher_property reads it back as names.
 * RegisterStatusNotifierHost is accepted and ignored, and the host-registered property always
 * answers true.
 */
#include "status_watcher.h"

namespace test_desktop {

namespace {

constexpr char watcher_xml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    // data is the items vector passed at registration.
    auto* items = static_cast<std::vector<RegisteredItem>*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item names either its object path (on the caller's connection) or a bus name. Anything else
        // is refused here, where the item hears of it, rather than kept for a reader that cannot call it.
        if (g_variant_is_object_path(service)) {
            // A path alone is kept with the caller's unique name, since the item lives on the
            // caller's connection.
            items->push_back(RegisteredItem{sender, service});
        } else if (g_dbus_is_name(service)) {
            // A bus name alone is taken to serve its item at /StatusNotifierItem.
            items->push_back(RegisteredItem{service, "/StatusNotifierItem"});
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "\"%s\" is neither an object path nor a bus name", service);
            return;
        }
    }
    // Every accepted method, RegisterStatusNotifierHost included, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data)
{
    const auto* items = static_cast<const std::vector<RegisteredItem>*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    // Any other property name, here only RegisteredStatusNotifierItems, lists each item as sender
    // and path joined with nothing between.
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const RegisteredItem& item : *items)
        g_variant_builder_add(&names, "s", (item.sender + item.path).c_str());
    return g_variant_builder_end(&names);
}

} // namespace

guint export_status_watcher(GDBusConnection* connection, std::vector<RegisteredItem>& items, GError** error)
{
    // Parsed once and kept for the process: the registration refers to it for as long as it lasts.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    // No setter is given, matching the read-only properties.
    static const GDBusInterfaceVTable vtable{watcher_call, watcher_property, nullptr, {}};
    if (!G_IS_DBUS_CONNECTION(connection)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "no connection to export the watcher on");
        return 0;
    }
    // interfaces[0] is the only interface in watcher_xml. The vector is passed with no free
    // function, so the caller keeps ownership.
    return g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                             &items, nullptr, error);
}

} // namespace test_desktop
