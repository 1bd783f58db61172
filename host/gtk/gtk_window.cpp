// Windows of the GTK back end: a GtkWindow holding a box with an overlay of the web view and, over it, the
// window buttons (for the transparent full-size title bar) and the menu bar while Alt reveals it.
//
// The transparent full-size title bar becomes a client-side-decorated window whose title bar is hidden:
// the web view reaches the top edge and no title text is drawn (the title still names the window to the
// desktop). Close, minimize and maximize are three small round buttons over the page at the window-button
// position; moving the window by its top strip is the page's own doing (the start-dragging command).
//
// Closing goes one way whatever starts it (the window manager, the close button, request_close): the
// hooks see close_requested; unless one of them holds it back, they see destroyed and the window goes.
#include "host/gtk/gtk_app.h"

#include <cmath>

namespace host {

namespace gtk {

namespace {

constexpr Position default_button_position{18, 22};
constexpr int button_diameter = 12;
constexpr int button_spacing = 8;

constexpr char button_css[] = R"(
button.host-window-button {
    min-width: 12px; min-height: 12px; padding: 0; margin: 0;
    border-radius: 50%; border: 1px solid rgba(0, 0, 0, 0.18);
    background-image: none; box-shadow: none; outline: none;
}
button.host-window-button.close { background-color: #ff5f57; }
button.host-window-button.minimize { background-color: #febc2e; }
button.host-window-button.maximize { background-color: #28c840; }
window.host-full-size.solid-csd decoration { padding: 0; border-width: 0; box-shadow: none; }
)";

int pixels(double points) { return static_cast<int>(std::lround(points)); }

void disconnect(Window& window)
{
    g_signal_handlers_disconnect_by_data(window.window, &window);
    if (window.webview)
        g_signal_handlers_disconnect_by_data(window.webview, &window);
    if (window.content)
        g_signal_handlers_disconnect_by_data(window.content, &window);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    close_window_now(*window.app, std::string(window.label));
    return TRUE; // held back, or already destroyed
}

// Something other than close_window_now destroyed the window (the display went away): the hooks still learn it.
void on_destroy(GtkWidget*, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    App& app = *window.app;
    const std::string label = window.label;
    disconnect(window);
    WindowEvent destroyed{WindowEventKind::destroyed, label, false};
    deliver_window_event(app, label, destroyed);
    if (const auto found = app.windows.find(label); found != app.windows.end() && found->second.get() == &window) {
        app.windows.erase(found);
        forget_window(app, label);
    }
}

void on_active_changed(GObject*, GParamSpec*, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    if (gtk_window_is_active(window.window))
        window.activated = ++window.app->activations;
}

struct QueuedClose {
    App* app = nullptr;
    std::string label;
};

gboolean run_queued_close(gpointer data)
{
    const auto* queued = static_cast<QueuedClose*>(data);
    close_window_now(*queued->app, queued->label);
    return G_SOURCE_REMOVE;
}

void install_button_style()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, button_css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void on_close_clicked(GtkButton*, gpointer data) { gtk_window_close(static_cast<Window*>(data)->window); }
void on_minimize_clicked(GtkButton*, gpointer data) { gtk_window_iconify(static_cast<Window*>(data)->window); }
void on_maximize_clicked(GtkButton*, gpointer data)
{
    GtkWindow* window = static_cast<Window*>(data)->window;
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

GtkWidget* window_button(Window& window, const char* kind, const char* tooltip, GCallback clicked)
{
    GtkWidget* button = gtk_button_new();
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    gtk_style_context_add_class(style, "host-window-button");
    gtk_style_context_add_class(style, kind);
    gtk_widget_set_size_request(button, button_diameter, button_diameter);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_widget_set_tooltip_text(button, tooltip);
    g_signal_connect(button, "clicked", clicked, &window);
    return button;
}

GtkWidget* window_buttons(Window& window, Position at)
{
    install_button_style();
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, button_spacing);
    gtk_box_pack_start(GTK_BOX(buttons), window_button(window, "close", "Close", G_CALLBACK(on_close_clicked)), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons),
                       window_button(window, "minimize", "Minimize", G_CALLBACK(on_minimize_clicked)), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), window_button(window, "maximize", "Zoom", G_CALLBACK(on_maximize_clicked)),
                       FALSE, FALSE, 0);
    gtk_widget_set_halign(buttons, GTK_ALIGN_START);
    gtk_widget_set_valign(buttons, GTK_ALIGN_START);
    gtk_widget_set_margin_start(buttons, pixels(at.x));
    gtk_widget_set_margin_top(buttons, pixels(at.y));
    return buttons;
}

} // namespace

} // namespace gtk

Result<void> platform_create_window(App& app, const WindowOptions& options)
{
    auto record = std::make_unique<gtk::Window>();
    gtk::Window& window = *record;
    window.app = &app;
    window.label = options.label;
    window.options = options;
    const WindowOptions& wanted = window.options;

    window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window.window, wanted.title.c_str());
    gtk_window_set_default_size(window.window, gtk::pixels(wanted.inner_size.width),
                                gtk::pixels(wanted.inner_size.height));
    if (wanted.title_bar == TitleBar::transparent_full_size) {
        // A title bar of its own that is never shown: client-side decorations without a title bar.
        GtkWidget* hidden_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_no_show_all(hidden_title_bar, TRUE);
        gtk_window_set_titlebar(window.window, hidden_title_bar);
        // Without a compositor GTK frames such a window with a solid border of its own; the page keeps the
        // edges instead.
        gtk::install_button_style();
        gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window.window)), "host-full-size");
    }

    window.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    if (wanted.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(window.box), gtk::pixels(wanted.min_inner_size->width),
                                    gtk::pixels(wanted.min_inner_size->height));
    gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.box));
    GtkWidget* overlay = gtk_overlay_new();
    gtk_box_pack_start(window.box, overlay, TRUE, TRUE, 0);
    window.overlay = GTK_OVERLAY(overlay);

    window.webview = gtk::make_web_view(app, window);
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window.webview));
    if (wanted.title_bar == TitleBar::transparent_full_size)
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay),
                                gtk::window_buttons(window, wanted.button_position.value_or(gtk::default_button_position)));

    g_signal_connect(window.window, "delete-event", G_CALLBACK(gtk::on_delete), &window);
    g_signal_connect(window.window, "destroy", G_CALLBACK(gtk::on_destroy), &window);
    g_signal_connect(window.window, "notify::is-active", G_CALLBACK(gtk::on_active_changed), &window);
    gtk_application_add_window(app.application, window.window);

    const std::string label = window.label;
    app.windows.emplace(label, std::move(record));
    gtk::attach_menu_bar(app, window);
    // The first page passes the navigation hook like every other navigation. Its load starts before the
    // window is realized, so that the web process works while GTK maps the window.
    webkit_web_view_load_uri(window.webview, window.options.url.href().c_str());
    gtk_widget_show_all(GTK_WIDGET(window.window));
    gtk_window_present(window.window);
    return {};
}

void platform_destroy_window(App& app, std::string_view label)
{
    const auto found = app.windows.find(label);
    if (found == app.windows.end())
        return;
    std::unique_ptr<gtk::Window> window = std::move(found->second);
    app.windows.erase(found);
    gtk::disconnect(*window);
    gtk_widget_destroy(GTK_WIDGET(window->window));
}

Result<void> platform_show_window(App& app, std::string_view label)
{
    gtk_widget_show(GTK_WIDGET(gtk::existing_window(app, label).window));
    return {};
}

Result<void> platform_hide_window(App& app, std::string_view label)
{
    gtk_widget_hide(GTK_WIDGET(gtk::existing_window(app, label).window));
    return {};
}

Result<void> platform_unminimize_window(App& app, std::string_view label)
{
    gtk_window_deiconify(gtk::existing_window(app, label).window);
    return {};
}

Result<void> platform_focus_window(App& app, std::string_view label)
{
    GtkWindow* window = gtk::existing_window(app, label).window;
    // Presenting a hidden window would show it; focusing one leaves it hidden.
    if (gtk_widget_get_visible(GTK_WIDGET(window)))
        gtk_window_present(window);
    return {};
}

Result<bool> platform_is_focused(App& app, std::string_view label)
{
    return static_cast<bool>(gtk_window_is_active(gtk::existing_window(app, label).window));
}

Result<void> platform_request_close(App& app, std::string_view label)
{
    // By label, not by window: the window may be gone, or made anew, when the close runs.
    g_idle_add_full(G_PRIORITY_DEFAULT, gtk::run_queued_close, new gtk::QueuedClose{&app, std::string(label)},
                    [](gpointer data) { delete static_cast<gtk::QueuedClose*>(data); });
    return {};
}

} // namespace host
