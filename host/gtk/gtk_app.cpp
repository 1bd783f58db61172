// The GTK back end: GTK 3 windows holding WebKitGTK 4.1 web views, one GtkApplication per desktop session.
//
// Implemented: build (a later launch hands over to the running instance and ends before anything is
// built; otherwise a GtkApplication under the context's identifier, one web context whose cookies
// persist under the user's data directory, the default window icon, the services part and the
// application menu); the event loop with single instance (the primary's first activation runs the setup
// step and the ready event; a later launch without URLs is a reopen event; every launch's URLs go to the
// core's deep-link intake, and each page's finished load is reported to it); timers; exit requests and the system's quit, each ending the process with its code; windows
// (gtk_window.cpp), web views with the navigation hook and the scripts (gtk_webview.cpp), the host bridge
// and its host commands (gtk_bridge.cpp); menus, status-bar icons, notifications, the badge and the
// opener (the services part: gtk_menu.cpp, gtk_status_icon.cpp, gtk_notify.cpp).
// Missing: pages of the application's own asset table (no window opens them, so no scheme serves them and
// no caller is ever a local page); the window module's host commands other than closing, dragging,
// zooming and a few read-only queries; monitors, window positions and moving or resizing on request;
// Hide Others (no equivalent here: shown disabled); a status-bar icon whose menu_on_left_click is false (the panel
// decides what a click does: it answers unsupported).
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host {

AppCore& core(App& app) { return app.core; }

namespace gtk {

namespace {

// The shell reads no arguments; the host does, because a second launch hands its URLs to the primary.
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty())
        arguments.emplace_back("varnelode");
    return arguments;
}

// A later launch has nothing to build: it asks the session bus whether an instance runs under the
// identifier before the display, the web context or anything else exists, and if one does, hands it the
// launch's URLs (or a bare activation) and ends the process. A plain GApplication does the hand-over:
// GTK's own would open the display first. When no instance runs the process goes on to build and
// become the primary (two launches at once both get here; the later one then hands over from
// run_event_loop, as before).
void hand_over_to_running_instance(const std::string& identifier)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return; // no session bus: building reports what fails
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean running = FALSE;
    if (owned) {
        g_variant_get(owned, "(b)", &running);
        g_variant_unref(owned);
    }
    g_object_unref(bus);
    if (!running)
        return;
    GApplication* launch = g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    if (!g_application_register(launch, nullptr, nullptr) || !g_application_get_is_remote(launch)) {
        // The instance ended meanwhile; releasing the name lets this process become the primary.
        g_object_unref(launch);
        return;
    }
    std::vector<std::string> arguments = own_arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Sends Open or Activate to the primary and flushes the bus before it returns.
    const int status = g_application_run(launch, static_cast<int>(arguments.size()), argv.data());
    std::fflush(nullptr);
    std::_Exit(status);
}

void start(App& app)
{
    app.started = true;
    // Windows come and go (the main window only hides); the application ends only when asked to.
    g_application_hold(G_APPLICATION(app.application));
    start_application(app);
}

void on_activate(GApplication*, gpointer data)
{
    App& app = *static_cast<App*>(data);
    if (!app.started) {
        start(app);
        return;
    }
    RunEvent reopen{RunEventKind::reopen, std::nullopt, false};
    deliver_run_event(app, reopen);
}

// The launch's URLs (the first launch's, or those a later one passed on) go to the core's intake, which
// keeps the deep links among them and holds them until the first page has loaded.
void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data)
{
    App& app = *static_cast<App*>(data);
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        // An argument with a scheme GIO does not know keeps its text as the file's URI.
        if (gchar* uri = g_file_get_uri(files[i])) {
            urls.emplace_back(uri);
            g_free(uri);
        }
    }
    if (!app.started)
        start(app);
    receive_deep_links(app, urls);
}

struct Timer {
    App* app = nullptr;
    std::function<void(App&)> callback;
    guint source = 0;
};

gboolean on_timer(gpointer data)
{
    auto* timer = static_cast<Timer*>(data);
    std::vector<guint>& timers = timer->app->timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer->source), timers.end());
    timer->callback(*timer->app);
    return G_SOURCE_REMOVE;
}

// The exit clean-up: the exit event, windows gone from the screen, status-bar icons and the badge gone
// from the session bus, then the process ends. Windows are hidden rather than destroyed: an exit can be
// asked for from inside one of their web views' signals, and the process ends before any of it returns.
[[noreturn]] void end_process(App& app, int code)
{
    if (!app.core.exiting) {
        app.core.exiting = true;
        deliver_exit(app, code);
        for (auto& [label, window] : app.windows)
            gtk_widget_hide(GTK_WIDGET(window->window));
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_flush(display);
        app.services.reset();
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

Window* find_window(App& app, std::string_view label)
{
    const auto found = app.windows.find(label);
    return found == app.windows.end() ? nullptr : found->second.get();
}

Window& existing_window(App& app, std::string_view label)
{
    Window* window = find_window(app, label);
    check(window != nullptr, "a window that the core knows");
    return *window;
}

Window* front_window(App& app)
{
    Window* front = nullptr;
    for (auto& [label, window] : app.windows) {
        if (gtk_window_is_active(window->window))
            return window.get();
        if (!front || window->activated > front->activated)
            front = window.get();
    }
    return front;
}

void terminate(App& app) { end_process(app, 0); }

} // namespace gtk

void platform_call_after(App& app, std::chrono::milliseconds delay, std::function<void(App&)> callback)
{
    auto* timer = new gtk::Timer{&app, std::move(callback), 0};
    timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), gtk::on_timer, timer,
                                       [](gpointer data) { delete static_cast<gtk::Timer*>(data); });
    app.timers.push_back(timer->source);
}

void AppDeleter::operator()(App* app) const
{
    if (!app)
        return;
    for (auto& [label, window] : app->windows) {
        g_signal_handlers_disconnect_by_data(window->window, window.get());
        g_signal_handlers_disconnect_by_data(window->webview, window.get());
        g_signal_handlers_disconnect_by_data(window->content, window.get());
        gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    app->windows.clear();
    for (guint source : app->timers)
        g_source_remove(source);
    app->timers.clear();
    app->services.reset();
    if (app->web_context)
        g_object_unref(app->web_context);
    if (app->application)
        g_object_unref(app->application);
    delete app;
}

Result<AppHandle> build(Builder builder, Context context)
{
    const std::string identifier = context.config.identifier;
    if (!g_application_id_is_valid(identifier.c_str()))
        return make_error(ErrorCode::invalid_argument,
                          "the identifier \"" + identifier + "\" is not a valid application id");
    gtk::hand_over_to_running_instance(identifier);
    if (!gtk_init_check(nullptr, nullptr))
        return make_error(ErrorCode::failed, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");

    AppHandle app(new App);
    app->core.builder = std::move(builder);
    app->core.context = std::move(context);
    app->application = gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app->application, "activate", G_CALLBACK(gtk::on_activate), app.get());
    g_signal_connect(app->application, "open", G_CALLBACK(gtk::on_open), app.get());

    // One web context for the whole application, so that every window shares cookies and storage; the
    // cookies persist, as a browser's do, under the user's data directory.
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
    gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    app->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_mkdir_with_parents(data_dir, 0700);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
                                                 cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data_manager);
    g_free(cookie_file);
    g_free(cache_dir);
    g_free(data_dir);

    if (const std::optional<ImageView>& icon = app->core.context.default_window_icon;
        icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() >= std::size_t{icon->width} * icon->height * 4) {
        GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                      static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }

    app->services.reset(gtk::create_services(*app));
    if (Result<void> menu = make_app_menu(*app); !menu)
        return menu.error();
    return app;
}

void run_event_loop(App& app, RunHandler handler)
{
    app.core.run_handler = std::move(handler);

    std::vector<std::string> arguments = gtk::own_arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The primary instance never comes back from here (its exits end the process); a later launch hands
    // its activation or its URLs to the primary and comes back with the status to end with.
    const int status = g_application_run(G_APPLICATION(app.application), static_cast<int>(arguments.size()), argv.data());
    std::fflush(nullptr);
    std::_Exit(status);
}

void request_exit(App& app, int code)
{
    if (exit_allowed(app, code))
        gtk::end_process(app, code);
}

} // namespace host
