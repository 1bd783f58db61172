// The services of the GTK back end that talk to the desktop over the session bus: notifications
// (org.freedesktop.Notifications), the launcher badge (com.canonical.Unity.LauncherEntry) and the opener
// (the default application for a URL, through GIO). Also the services part's life cycle.
//
// Nothing here waits for the desktop: every call is asynchronous and its answer, if any, is dropped.
#include "host/gtk/gtk_services.h"

namespace host {

namespace gtk {

namespace {

constexpr char notifications_name[] = "org.freedesktop.Notifications";
constexpr char notifications_path[] = "/org/freedesktop/Notifications";
constexpr char launcher_entry_interface[] = "com.canonical.Unity.LauncherEntry";

struct NotifyRequest {
    GDBusConnection* bus = nullptr; // a reference of its own: the request may outlive the application
    std::string app_name;
    std::string summary;
    std::string body;
};

void free_request(NotifyRequest* request)
{
    g_object_unref(request->bus);
    delete request;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer)
{
    // No server on the bus, or one that refused: the notification is simply not shown.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
        g_variant_unref(reply);
}

bool lists_body_markup(GVariant* reply)
{
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    bool found = false;
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
        if (g_strcmp0(capability, "body-markup") == 0)
            found = true;
    }
    g_variant_iter_free(capabilities);
    return found;
}

// Step 2 of a notification: the server's capabilities say whether it reads the body as markup. The
// summary is plain text for every server.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<NotifyRequest*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // Unknown capabilities: escaping is the safe side (at worst an entity shows).
    const bool markup = reply ? lists_body_markup(reply) : true;
    if (reply)
        g_variant_unref(reply);
    const std::string body = markup ? escape_markup(request->body) : request->body;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(request->app_name.c_str()));
    g_dbus_connection_call(request->bus, notifications_name, notifications_path, notifications_name, "Notify",
                           g_variant_new("(susssas@a{sv}i)", request->app_name.c_str(), 0u, "",
                                         request->summary.c_str(), body.c_str(), &actions,
                                         g_variant_builder_end(&hints), -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, nullptr);
    free_request(request);
}

void on_launched(GObject*, GAsyncResult* result, gpointer)
{
    // The URL was handed to its application; a failure after that has no one to report to.
    (void)g_app_info_launch_default_for_uri_finish(result, nullptr);
}

} // namespace

Services& services(App& app)
{
    check(app.services != nullptr, "the services part made by create_services() before use");
    return *app.services;
}

Services* create_services(App&)
{
    auto* state = new Services;
    // Without a session bus the application still runs; notifications, the badge and status-bar icons
    // then fail, each with this reason.
    GError* error = nullptr;
    state->session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!state->session_bus) {
        state->no_session_bus = std::string("the session has no message bus (") + error->message + ")";
        g_error_free(error);
    }
    return state;
}

void destroy_services(Services* state)
{
    if (!state)
        return;
    destroy_menus(*state);
    destroy_status_icons(*state);
    if (state->session_bus) {
        // Notifications requested just before the end still leave.
        g_dbus_connection_flush_sync(state->session_bus, nullptr, nullptr);
        g_object_unref(state->session_bus);
    }
    delete state;
}

std::string valid_utf8(std::string_view text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::string escape_markup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace gtk

Result<void> show_notification(App& app, Notification notification)
{
    require_service(app, core(app).builder.notification, "notification");
    gtk::Services& state = gtk::services(app);
    if (!state.session_bus)
        return make_error(ErrorCode::failed,
                          "cannot show the notification \"" + notification.title + "\": " + state.no_session_bus);
    auto* request = new gtk::NotifyRequest{
        G_DBUS_CONNECTION(g_object_ref(state.session_bus)), gtk::valid_utf8(core(app).context.config.identifier),
        gtk::valid_utf8(notification.title), gtk::valid_utf8(notification.body)};
    g_dbus_connection_call(state.session_bus, gtk::notifications_name, gtk::notifications_path,
                           gtk::notifications_name, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, gtk::on_capabilities, request);
    return {};
}

Result<void> platform_set_badge_count(App& app, std::string_view, std::optional<std::int64_t> count)
{
    gtk::Services& state = gtk::services(app);
    if (!state.session_bus)
        return make_error(ErrorCode::failed, "cannot set the badge: " + state.no_session_bus);

    const std::string entry = "application://" + gtk::valid_utf8(core(app).context.config.identifier) + ".desktop";
    const std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(entry.c_str()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(state.session_bus, nullptr, path.c_str(), gtk::launcher_entry_interface,
                                       "Update", g_variant_new("(sa{sv})", entry.c_str(), &properties), &error)) {
        std::string message = std::string("cannot set the badge: ") + error->message;
        g_error_free(error);
        return make_error(ErrorCode::failed, std::move(message));
    }
    return {};
}

Result<void> open_url(App& app, std::string_view url)
{
    require_service(app, core(app).builder.opener, "opener");
    const std::string text(url);
    gchar* scheme = g_uri_parse_scheme(text.c_str());
    if (!scheme)
        return make_error(ErrorCode::invalid_argument, "cannot open \"" + text + "\": not an absolute URL");
    const std::string scheme_text = scheme;
    g_free(scheme);

    // Whether an application takes the URL is known now; the launch itself runs in the background, so
    // that the event loop never waits for a browser to start. File URLs go by content type, not scheme.
    if (scheme_text != "file") {
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme_text.c_str());
        if (!handler)
            return make_error(ErrorCode::failed,
                              "cannot open \"" + text + "\": no application opens " + scheme_text + " URLs");
        g_object_unref(handler);
    }
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* launch_context =
        display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
    g_app_info_launch_default_for_uri_async(text.c_str(), launch_context, nullptr, gtk::on_launched, nullptr);
    if (launch_context)
        g_object_unref(launch_context);
    return {};
}

} // namespace host
