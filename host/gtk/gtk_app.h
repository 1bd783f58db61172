// The GTK back end's application record and the functions its files share. Internal to host/gtk.
//
// File split: gtk_app.cpp (build, event loop, single instance, exit), gtk_window.cpp (windows),
// gtk_webview.cpp (web views, navigation hook, scripts), gtk_bridge.cpp (the host bridge, page calls and
// the host's own commands), gtk_menu.cpp (application menu bar and standard items), gtk_status_icon.cpp
// (StatusNotifierItem), gtk_notify.cpp (notifications, launcher badge, opener).
#pragma once

#include "host/app_core.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

namespace gtk {

// Menus, status-bar icons, notifications and the badge: defined in gtk_services.h.
struct Services;
void destroy_services(Services*);
struct ServicesDeleter {
    void operator()(Services* services) const { destroy_services(services); }
};

struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    GtkBox* box = nullptr; // the window's vertical box, holding the overlay
    // The web view and what floats over it: the window buttons, and the menu bar while it is revealed.
    GtkOverlay* overlay = nullptr;
    GtkWidget* menu_bar = nullptr;
    bool alt_alone = false; // Alt is down and no other key came since: its release reveals the bar
    WindowOptions options;

    App* app = nullptr;
    // The view's own content manager (the view holds it): its scripts carry this window's label, and its
    // bridge handler answers only this window's top-level documents.
    WebKitUserContentManager* content = nullptr;
    // The main frame's address as of its last commit, as the UI process saw it; empty before the first.
    std::string committed_uri;
    guint32 last_press_time = 0;  // the last button press in the web view, for window dragging
    std::uint64_t activated = 0;  // when the window last became active (App::activations), for front_window
};

} // namespace gtk

struct App {
    AppCore core;
    GtkApplication* application = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<gtk::Window>, std::less<>> windows; // the platform side of each window
    std::unique_ptr<gtk::Services, gtk::ServicesDeleter> services;

    bool started = false;        // the setup step has run (the primary instance's first activation)
    std::vector<guint> timers;   // the sources of platform_call_after() that have not run yet
    std::uint64_t activations = 0;
};

namespace gtk {

// --- provided by the windows part (gtk_app.cpp, gtk_window.cpp, gtk_webview.cpp, gtk_bridge.cpp) -----
Window* find_window(App&, std::string_view label);
// The platform window of a label that the core knows.
Window& existing_window(App&, std::string_view label);
// The window with the keyboard focus, else the most recently active one; nullptr when there is none.
Window* front_window(App&);
// Ends the application as the system's quit does: exit clean-up, then the process ends (no exit request
// reaches the shell).
[[noreturn]] void terminate(App&);

// Makes the window's web view in the application's one web process, with the window's scripts, user
// agent, navigation hook and bridge; the view is floating until the window packs it.
WebKitWebView* make_web_view(App&, Window&);
// Puts the host bridge into the content manager: window.__hostBridge in the page's world, its relay in
// the host's own world and the handler that runs the calls. Called first, so that the bridge exists
// before every other script of the page.
void add_bridge(App&, Window&, WebKitUserContentManager*);

// --- provided by the services part (gtk_menu.cpp, gtk_status_icon.cpp, gtk_notify.cpp) ------------
Services* create_services(App&);
// Called for each new window: puts the application menu bar over the top of the web view, hidden until
// Alt (or F10) reveals it and again once it is done with, and connects its accelerators to the window,
// where they work whether the bar shows or not.
void attach_menu_bar(App&, Window&);

} // namespace gtk
} // namespace host
