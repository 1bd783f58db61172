// State of the services part of the GTK back end (menus, status-bar icons, notifications, the launcher
// badge, the opener). Internal to host/gtk.
#pragma once

#include "host/gtk/gtk_app.h"
#include "host/shortcut.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::gtk {

// One status-bar icon: a StatusNotifierItem whose menu is exported over dbusmenu by the indicator.
struct StatusIcon {
    std::string id;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr; // built from the core's record of the icon's menu; our own reference, the
                               // indicator holds another
    std::string icon_file;
};

struct Services {
    GDBusConnection* session_bus = nullptr; // null when the session has no bus
    std::string no_session_bus;             // why session_bus is null, for the errors of what needs it
    std::string runtime_dir;                // icon files; made on first use, removed at exit
    std::map<std::string, std::unique_ptr<StatusIcon>, std::less<>> status_icons;
    std::vector<GtkWidget*> menu_bars; // one per window, for keeping check marks alike across them
    GtkWidget* about_dialog = nullptr;
    std::vector<std::string> hidden_by_hide; // windows the Hide item hid, for Show All
    std::vector<guint> pending_events;       // idle sources that run the user's menu choices
    int icon_names = 0;                      // the icon images named so far
};

Services& services(App&);

// --- shared by the services files ----------------------------------------------------------------

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// A shortcut of the host's notation (host/shortcut.h) as GDK names it: CmdOrCtrl is the Control key here.
Accelerator gdk_accelerator(const Shortcut&);
// The text read by parse_shortcut(), then mapped; fails as parse_shortcut() does.
Result<Accelerator> parse_accelerator(std::string_view text);

enum class MenuUse { menu_bar, status_icon };

// Builds a GtkMenu from the records. Activating an item hands its id to the core's choose_menu_item()
// from the event loop (check items flip there); standard items run their action. owner is the label of
// the window whose menu bar it is, or the status-bar icon's id. Shortcuts are bound only through an
// accel_group, else only shown.
GtkWidget* build_menu(App&, const std::vector<MenuItem>& items, MenuUse, const std::string& owner,
                      GtkAccelGroup* accel_group);
// The first item widget with that id in a menu bar or menu, submenus included; nullptr when there is none.
GtkWidget* find_item_widget(GtkWidget* shell, std::string_view id);

// Writes RGBA pixels to a PNG file; a template image (only alpha counts) is drawn light with a dark
// outline so that it shows on light and dark panels alike. The image is one that create_status_icon()
// found to be whole (width by height RGBA pixels, within its limits).
Result<void> write_icon_png(const Image&, bool template_image, const std::string& path);

// Makes text valid UTF-8 for GTK and D-Bus, replacing invalid bytes.
std::string valid_utf8(std::string_view text);

// The body text of a notification for a server that reads markup: & < > ' " as entities.
std::string escape_markup(std::string_view text);

void destroy_status_icons(Services&);
void destroy_menus(Services&);

} // namespace host::gtk
