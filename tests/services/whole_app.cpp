// A whole application on the GTK host, run by services_test as a process of its own against the fake
// desktop: its setup step opens a window, sets the badge, asks for a notification and makes the
// status-bar icon; the icon's menu ends it, by an exit request ("quit") or through the application
// menu's standard Quit ("menu-quit"). Run events go to standard output, one a line.
#include "host/gtk/gtk_services.h"

#include <cstdio>

namespace {

// Unwraps a Result that the program cannot go on without. On error it passes "whole_app: " plus
// the host's message to host::fatal with status 3; otherwise it moves the value out, so the Result
// is spent.
template <class T>
T made(host::Result<T> result)
{
    if (!result.ok())
        host::fatal("whole_app: " + result.error().message, 3);
    return std::move(result).value();
}

// The same check as made, for steps that return no value: an error goes to host::fatal with status
// 3.
void must(host::Result<void> result)
{
    if (!result.ok())
        host::fatal("whole_app: " + result.error().message, 3);
}

// The menu factory set in main. It builds one top-level submenu holding only the standard Quit
// item. choose_standard_quit relies on this layout: it takes the first title and then that title's
// first item.
host::Result<host::Menu> app_menu(host::App& app)
{
    host::Menu menu = made(host::new_menu(app));
    std::vector<host::MenuItem> product;
    product.push_back(made(host::new_standard_item(app, host::StandardItem::quit)));
    must(host::append(app, menu, made(host::new_submenu(app, "Varnelode", host::Enabled::yes, std::move(product)))));
    return menu;
}

// The application menu's Quit, chosen as a user would from the main window's menu bar.
void choose_standard_quit(host::App& app)
{
    host::gtk::Window* window = host::gtk::find_window(app, "main");
    GtkWidget* bar = window->menu_bar;
    // The bar's first child is the title built by app_menu, and its submenu's first child is the
    // standard Quit. Activating that item takes the same path a user's click on it would.
    GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles->data));
    // gtk_container_get_children returns a new list, but the container keeps the widgets, so only
    // the list is freed once the needed child has been read.
    g_list_free(titles);
    GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
    g_list_free(items);
}

void on_tray_menu(host::App& app, const host::MenuEvent& event)
{
    // The line is printed and flushed before the item acts, so the reading process sees it before
    // any exit that follows.
    std::printf("menu %s\n", event.id.c_str());
    std::fflush(stdout);
    // These ids are the ones given to new_item in setup. "open" and "pause" only print.
    if (event.id == "quit")
        host::request_exit(app, 0);
    else if (event.id == "menu-quit")
        choose_standard_quit(app);
}

host::Result<void> setup(host::App& app)
{
    host::WindowOptions settings;
    settings.label = "main";
    settings.url = host::parse_url("about:blank").value();
    settings.title = "Varnelode";
    settings.inner_size = {480, 320};
    // Each step returns the first failing Result unchanged, so no later step runs after a failure.
    if (host::Result<void> made_window = host::create_window(app, std::move(settings)); !made_window)
        return made_window;
    if (host::Result<void> badge = host::set_badge_count(app, "main", 5); !badge)
        return badge;
    // The title and body hold <, > and &, which markup would interpret.
    if (host::Result<void> shown = host::show_notification(app, {"<b>Ben</b> & Jo", "said <i>hi</i> & left"}); !shown)
        return shown;

    host::Menu menu = made(host::new_menu(app));
    // The labels "Open <b>Varnelode</b>" here and "Pause_1" below carry markup and an underscore,
    // characters with a special meaning in GTK labels.
    must(host::append(app, menu, made(host::new_item(app, "open", "Open <b>Varnelode</b>", host::Enabled::yes, ""))));
    must(host::append(app, menu,
                      made(host::new_check_item(app, "pause", "Pause_1", host::Enabled::yes, host::Checked::no, ""))));
    must(host::append(app, menu, made(host::new_separator(app))));
    must(host::append(app, menu, made(host::new_item(app, "quit", "Quit", host::Enabled::yes, ""))));
    must(host::append(app, menu, made(host::new_item(app, "menu-quit", "Quit through the application menu",
                                                      host::Enabled::yes, ""))));
    host::StatusIconOptions icon;
    icon.id = "varnelode";
    icon.image.width = 4;
    icon.image.height = 4;
    // A 4 by 4 image at four RGBA bytes per pixel needs 4 * 4 * 4 = 64 bytes. All 255 makes every
    // pixel opaque white.
    icon.image.rgba.assign(4 * 4 * 4, 255);
    icon.template_image = true;
    icon.tooltip = "Varnelode";
    icon.menu = std::move(menu);
    // The handler receives the ids of the menu built above.
    icon.on_menu_event = on_tray_menu;
    return host::create_status_icon(app, std::move(icon));
}

// Gives the word printed for each run event. "?" is reached only for a value outside the four
// listed kinds.
const char* kind_name(host::RunEventKind kind)
{
    switch (kind) {
    case host::RunEventKind::ready: return "ready";
    case host::RunEventKind::reopen: return "reopen";
    case host::RunEventKind::exit_requested: return "exit_requested";
    case host::RunEventKind::exit: return "exit";
    }
    return "?";
}

} // namespace

int main()
{
    host::Builder builder = host::make_builder();
    host::add_notification_service(builder);
    host::add_opener_service(builder, host::LinkClicks::on);
    host::set_menu_factory(builder, app_menu);
    host::set_setup(builder, setup);

    host::Context context;
    context.config.product_name = "Varnelode";
    context.config.identifier = "com.example.varnelode.whole";
    context.package.version = host::parse_version("0.2.4").value();
    // A failed build also goes through made and ends with status 3.
    host::AppHandle app = made(host::build(std::move(builder), std::move(context)));
    // Every run event is printed on its own line and flushed at once, so the test that reads this
    // output sees each event as it happens.
    host::run_event_loop(*app, [](host::App&, host::RunEvent& event) {
        std::printf("%s\n", kind_name(event.kind));
        std::fflush(stdout);
    });
}
