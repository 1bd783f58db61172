// Status-bar icons of the GTK back end: StatusNotifierItems through libayatana-appindicator3, each with
// its menu exported over dbusmenu. The panel decides how a click opens the menu (always, here: the item
// has no activation of its own), so menu_on_left_click has nothing to choose.
//
// The image goes to a PNG file in a private runtime directory that the panel reads through the item's
// icon theme path. A template image is drawn as a light shape with a dark outline: a panel gives no
// colour to tint it with, and the pair stays visible on light and dark panels alike.
#include "host/gtk/gtk_services.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace host {

namespace gtk {

namespace {

constexpr int outline_radius = 2;

struct Rgb {
    double red, green, blue;
};
constexpr Rgb fill_colour{0.96, 0.96, 0.96};
constexpr Rgb outline_colour{0.12, 0.12, 0.12};

// The id as a file-name part: letters, digits, '-', '_' and '.' only.
std::string file_part(std::string_view id)
{
    std::string out;
    for (const char c : id)
        out += g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' ? c : '_';
    return out;
}

// A directory of this process alone, so that two running instances never share icon files.
Result<std::string> runtime_dir(App& app)
{
    Services& state = services(app);
    if (state.runtime_dir.empty()) {
        std::string dir = std::string(g_get_user_runtime_dir()) + "/" +
                          file_part(core(app).context.config.identifier) + "-" + std::to_string(getpid());
        if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
            return make_error(ErrorCode::failed, "cannot make the icon directory \"" + dir + "\": " +
                                                     g_strerror(errno));
        state.runtime_dir = std::move(dir);
    }
    return state.runtime_dir;
}

std::uint8_t to_byte(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The light shape over its outline: the outline is the shape's alpha widened by outline_radius
// (a disc), so the image grows by that much on every side.
std::vector<std::uint8_t> draw_template(const Image& image, std::uint32_t& width, std::uint32_t& height)
{
    const int pad = outline_radius;
    const int in_width = static_cast<int>(image.width);
    const int in_height = static_cast<int>(image.height);
    const int out_width = in_width + 2 * pad;
    const int out_height = in_height + 2 * pad;
    const auto alpha_at = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= in_width || y >= in_height)
            return 0.0;
        return image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4 + 3] /
               255.0;
    };
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height) * 4);
    for (int y = 0; y < out_height; ++y) {
        for (int x = 0; x < out_width; ++x) {
            const double fill = alpha_at(x - pad, y - pad);
            double outline = 0.0;
            for (int dy = -pad; dy <= pad; ++dy) {
                for (int dx = -pad; dx <= pad; ++dx) {
                    if (dx * dx + dy * dy <= pad * pad)
                        outline = std::max(outline, alpha_at(x - pad + dx, y - pad + dy));
                }
            }
            const double alpha = fill + outline * (1.0 - fill);
            const auto channel = [&](double fill_value, double outline_value) {
                return alpha > 0.0 ? (fill_value * fill + outline_value * outline * (1.0 - fill)) / alpha : 0.0;
            };
            std::uint8_t* pixel = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out_width) +
                                        static_cast<std::size_t>(x)) * 4];
            pixel[0] = to_byte(channel(fill_colour.red, outline_colour.red));
            pixel[1] = to_byte(channel(fill_colour.green, outline_colour.green));
            pixel[2] = to_byte(channel(fill_colour.blue, outline_colour.blue));
            pixel[3] = to_byte(alpha);
        }
    }
    width = static_cast<std::uint32_t>(out_width);
    height = static_cast<std::uint32_t>(out_height);
    return out;
}

StatusIcon* find_status_icon(App& app, std::string_view id)
{
    auto found = services(app).status_icons.find(id);
    return found == services(app).status_icons.end() ? nullptr : found->second.get();
}

GtkWidget* build_status_icon_menu(App& app, const StatusIcon& icon)
{
    // The panel shows an item's shortcut from the accel group its closure belongs to (dbusmenu's
    // "shortcut"); the group belongs to no window, so the keys choose nothing here.
    GtkAccelGroup* accel_group = gtk_accel_group_new();
    const StatusIconEntry* entry = status_icon_entry(app, icon.id);
    check(entry != nullptr, "a status-bar icon that the core knows");
    GtkWidget* menu = build_menu(app, entry->menu.items, MenuUse::status_icon, icon.id, accel_group);
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    g_object_set_data_full(G_OBJECT(menu), "host-accel-group", accel_group, g_object_unref);
    g_object_ref_sink(menu);
    return menu;
}

void destroy_menu(GtkWidget* menu)
{
    if (!menu)
        return;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

} // namespace

Result<void> write_icon_png(const Image& image, bool template_image, const std::string& path)
{
    std::uint32_t width = image.width;
    std::uint32_t height = image.height;
    std::vector<std::uint8_t> pixels = template_image ? draw_template(image, width, height) : image.rgba;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                 static_cast<int>(height), static_cast<int>(width * 4), nullptr,
                                                 nullptr);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = "cannot write the status-bar icon to \"" + path + "\": " + error->message;
        g_error_free(error);
        return make_error(ErrorCode::failed, std::move(message));
    }
    return {};
}

void destroy_status_icons(Services& state)
{
    for (auto& [id, icon] : state.status_icons) {
        // The indicator leaves the bus when it goes.
        g_object_unref(icon->indicator);
        destroy_menu(icon->menu);
        if (!icon->icon_file.empty())
            g_unlink(icon->icon_file.c_str());
    }
    state.status_icons.clear();
    if (!state.runtime_dir.empty()) {
        g_rmdir(state.runtime_dir.c_str());
        state.runtime_dir.clear();
    }
}

} // namespace gtk

Result<void> platform_create_status_icon(App& app, const StatusIconOptions& options)
{
    gtk::Services& state = gtk::services(app);
    if (!options.menu_on_left_click)
        return make_error(ErrorCode::unsupported, "a status-bar icon here cannot keep its menu from a left click");
    // The indicator and its menu server connect to the session bus on their own, and a panel reads the
    // item and its menu only there: without a bus they would go on with no connection that anyone reads.
    if (!state.session_bus)
        return make_error(ErrorCode::failed,
                          "cannot create the status-bar icon \"" + options.id + "\": " + state.no_session_bus);
    Result<std::string> dir = gtk::runtime_dir(app);
    if (!dir)
        return dir.error();
    // A name of its own per icon: panels cache icons by name.
    const std::string icon_name = "icon-" + gtk::file_part(options.id) + "-" +
                                  std::to_string(++state.icon_names);
    const std::string icon_file = *dir + "/" + icon_name + ".png";
    if (Result<void> written = gtk::write_icon_png(options.image, options.template_image, icon_file); !written) {
        g_unlink(icon_file.c_str());
        return written;
    }

    auto icon = std::make_unique<gtk::StatusIcon>();
    icon->id = options.id;
    icon->icon_file = icon_file;
    const std::string tooltip = gtk::valid_utf8(options.tooltip);
    // FIXME: the indicator gets its own bus connection through a worker thread while it looks the
    // panel's watcher up on another. When the lookup is answered first (a process starved of CPU as it
    // starts), it makes the watcher's proxy on no connection, never registers and is never freed, and
    // nothing it offers can tell that or mend it. A watcher that appears once it has its connection is met.
    icon->indicator =
        app_indicator_new(icon->id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(icon->indicator, dir->c_str());
    app_indicator_set_icon_full(icon->indicator, icon_name.c_str(), tooltip.c_str());
    app_indicator_set_title(icon->indicator, tooltip.c_str());
    icon->menu = gtk::build_status_icon_menu(app, *icon);
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    state.status_icons.emplace(icon->id, std::move(icon));
    return {};
}

Result<void> platform_set_status_icon_menu(App& app, std::string_view id)
{
    gtk::StatusIcon* icon = gtk::find_status_icon(app, id);
    check(icon != nullptr, "a status-bar icon that the core knows");
    GtkWidget* old_menu = icon->menu;
    icon->menu = gtk::build_status_icon_menu(app, *icon);
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    gtk::destroy_menu(old_menu);
    return {};
}

} // namespace host
