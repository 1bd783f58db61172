/*
 * Builds the menu bar's five submenus (application, File, Edit, View, Window) through the Items
 * collector, and answers the menu's own events. Each submenu is made and checked in turn, so the
 * first error of the host returns at once and later submenus are never made. Only when all five
 * exist is the menu made, and they are appended in that order. Events with any other id fall
 * through untouched, which leaves them to the other menu's handler.
 */
#include "lib/app_menu.h"

#include "lib/endpoints.h"
#include "lib/windows.h"

#include <initializer_list>
#include <vector>

namespace shell {

namespace {

using host::StandardItem;

// Serves both as the About item's name and as the title of the first submenu.
constexpr char product_name[] = "Varnelode";

// Collects the items of one submenu; the first refusal of the host is kept and ends the build.
class Items {
public:
    explicit Items(host::App& app) : m_app(app) {}

    // Keeps the first failed item as the error. Every later item is dropped after that, and
    // submenu answers the error in place of the items already collected.
    Items& add(host::Result<host::MenuItem> item)
    {
        if (!m_error && !item)
            m_error = item.error();
        else if (!m_error)
            m_items.push_back(std::move(item).value());
        return *this;
    }
    // After an error the host is not asked for further items.
    Items& separator() { return m_error ? *this : add(host::new_separator(m_app)); }
    Items& standard(StandardItem kind) { return m_error ? *this : add(host::new_standard_item(m_app, kind)); }
    Items& item(const char* id, const char* text, const char* accelerator)
    {
        return m_error ? *this : add(host::new_item(m_app, id, text, host::Enabled::yes, accelerator));
    }

    // The submenu holding the items, or the first error.
    host::Result<host::MenuItem> submenu(const char* title)
    {
        if (m_error)
            return *m_error;
        // Moves the collected items out, so one Items builds at most one submenu.
        return host::new_submenu(m_app, title, host::Enabled::yes, std::move(m_items));
    }

private:
    host::App& m_app;
    std::vector<host::MenuItem> m_items;
    std::optional<host::Error> m_error;
};

} // namespace

host::Result<host::Menu> app_menu(host::App& app)
{
    const host::AboutMetadata about{product_name, host::to_string(host::context(app).package.version),
                                    endpoints().site_origin};

    std::vector<host::Result<host::MenuItem>> submenus;
    // The About item is made outside the helpers because it carries a title of its own and the
    // about metadata.
    submenus.push_back(Items(app)
                           .add(host::new_standard_item(app, StandardItem::about, "About Varnelode", about))
                           .separator()
                           .item("settings", "Settings…", "CmdOrCtrl+,")
                           .separator()
                           .standard(StandardItem::hide)
                           .standard(StandardItem::hide_others)
                           .standard(StandardItem::show_all)
                           .separator()
                           .standard(StandardItem::quit)
                           .submenu(product_name));
    if (!submenus.back())
        return submenus.back().error();
    submenus.push_back(Items(app)
                           .item("new_stream", "New Stream…", "CmdOrCtrl+N")
                           .separator()
                           .standard(StandardItem::close_window)
                           .submenu("File"));
    if (!submenus.back())
        return submenus.back().error();
    submenus.push_back(Items(app)
                           .standard(StandardItem::undo)
                           .standard(StandardItem::redo)
                           .separator()
                           .standard(StandardItem::cut)
                           .standard(StandardItem::copy)
                           .standard(StandardItem::paste)
                           .standard(StandardItem::select_all)
                           .submenu("Edit"));
    if (!submenus.back())
        return submenus.back().error();
    submenus.push_back(
        Items(app).item("reload", "Reload", "CmdOrCtrl+R").separator().standard(StandardItem::fullscreen).submenu("View"));
    if (!submenus.back())
        return submenus.back().error();
    submenus.push_back(Items(app).standard(StandardItem::minimize).standard(StandardItem::maximize).submenu("Window"));
    if (!submenus.back())
        return submenus.back().error();

    host::Result<host::Menu> menu = host::new_menu(app);
    if (!menu)
        return menu;
    // Every element was checked right after its push, so value() here never meets an error.
    for (host::Result<host::MenuItem>& submenu : submenus) {
        if (host::Result<void> appended = host::append(app, *menu, std::move(submenu).value()); !appended)
            return appended.error();
    }
    return menu;
}

void handle_app_menu(host::App& app, const host::MenuEvent& event)
{
    // Window-opening results are discarded: a window that fails to open leaves the menu event
    // without effect.
    if (event.id == "settings") {
        (void)open_window(app, settings_label);
    } else if (event.id == "new_stream") {
        (void)open_window(app, create_label);
    } else if (event.id == "reload") {
        // At most one window is reloaded: the first, in the host's order, that has the key focus.
        for (const std::string& label : host::window_labels(app)) {
            // A label whose focus cannot be read counts as not focused, and the loop goes on to
            // the next one.
            host::Result<bool> focused = host::is_focused(app, label);
            if (focused && *focused) {
                (void)host::evaluate_script(app, label, "location.reload()");
                return;
            }
        }
    }
}

} // namespace shell
