// Menus of the GTK back end: GTK widgets built from the core's menus (each window's menu bar, each
// status-bar icon's menu), the accelerator notation as GDK names it, the standard items' texts and
// actions. The core makes the records and keeps their check marks; a widget's mark follows its record.
//
// Standard items on this desktop:
// - About: a GtkAboutDialog with the About metadata's name and version (the website is not shown).
// - Hide: hides every visible window of the application. Show All shows again the windows that Hide hid
//   and that are still hidden (windows the application hid itself stay hidden). Hide Others is shown
//   greyed out and does nothing: an application cannot hide the others here.
// - Quit: the system's quit (exit clean-up, the process ends; no exit request reaches the handler).
// - Close Window: a close request to the window whose menu was used (else the front window).
// - Undo, Redo, Cut, Copy, Paste, Select All: the editing command in that window's web view. Their
//   shortcuts are shown but not bound: the web view handles those keys itself, so that the page still
//   sees them.
// - Fullscreen and Maximize toggle; Minimize iconifies.
#include "host/gtk/gtk_services.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace host {

namespace gtk {

namespace {

constexpr char item_data_key[] = "host-menu-item";

// What an item widget needs when it is activated. Owned by the widget.
struct ItemData {
    App* app = nullptr;
    MenuItemKind kind = MenuItemKind::plain;
    std::string id;
    StandardItem standard = StandardItem::about;
    std::optional<AboutMetadata> about;
    MenuUse use = MenuUse::menu_bar;
    std::string owner; // the window label (menu bar) or the status-bar icon's id
};

std::string product_name(App& app) { return core(app).context.config.product_name.value_or(""); }

std::string with_product(std::string_view verb, App& app)
{
    const std::string name = product_name(app);
    return name.empty() ? std::string(verb) : std::string(verb) + " " + name;
}

std::string standard_text(App& app, StandardItem kind)
{
    switch (kind) {
    case StandardItem::about: return with_product("About", app);
    case StandardItem::hide: return with_product("Hide", app);
    case StandardItem::hide_others: return "Hide Others";
    case StandardItem::show_all: return "Show All";
    case StandardItem::quit: return with_product("Quit", app);
    case StandardItem::close_window: return "Close Window";
    case StandardItem::undo: return "Undo";
    case StandardItem::redo: return "Redo";
    case StandardItem::cut: return "Cut";
    case StandardItem::copy: return "Copy";
    case StandardItem::paste: return "Paste";
    case StandardItem::select_all: return "Select All";
    case StandardItem::fullscreen: return "Fullscreen";
    case StandardItem::minimize: return "Minimize";
    case StandardItem::maximize: return "Maximize";
    }
    return {};
}

enum class Binding { none, shown, connected };

struct StandardShortcut {
    const char* accelerator = "";
    Binding binding = Binding::none;
};

StandardShortcut standard_shortcut(StandardItem kind)
{
    switch (kind) {
    case StandardItem::quit: return {"Ctrl+Q", Binding::connected};
    case StandardItem::close_window: return {"Ctrl+W", Binding::connected};
    case StandardItem::fullscreen: return {"F11", Binding::connected};
    case StandardItem::undo: return {"Ctrl+Z", Binding::shown};
    case StandardItem::redo: return {"Shift+Ctrl+Z", Binding::shown};
    case StandardItem::cut: return {"Ctrl+X", Binding::shown};
    case StandardItem::copy: return {"Ctrl+C", Binding::shown};
    case StandardItem::paste: return {"Ctrl+V", Binding::shown};
    case StandardItem::select_all: return {"Ctrl+A", Binding::shown};
    default: return {};
    }
}

// --- choices ---------------------------------------------------------------------------------------

struct PendingEvent {
    App* app = nullptr;
    std::string id;
    guint source = 0;
};

gboolean deliver_pending(gpointer data)
{
    auto* pending = static_cast<PendingEvent*>(data);
    std::vector<guint>& sources = services(*pending->app).pending_events;
    sources.erase(std::remove(sources.begin(), sources.end(), pending->source), sources.end());
    choose_menu_item(*pending->app, pending->id);
    return G_SOURCE_REMOVE;
}

// The choice runs from the event loop rather than inside the activation: a handler may replace the very
// menu whose item is being activated (the status-bar menu is rebuilt on most choices). The core flips
// the record there, just before the handlers read it, and the widgets are set from the record.
void queue_choice(App& app, std::string id)
{
    auto* pending = new PendingEvent{&app, std::move(id), 0};
    pending->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_pending, pending,
                                      [](gpointer data) { delete static_cast<PendingEvent*>(data); });
    services(app).pending_events.push_back(pending->source);
}

// --- standard items -----------------------------------------------------------------------------

Window* acting_window(App& app, const ItemData& data)
{
    if (data.use == MenuUse::menu_bar) {
        if (Window* window = find_window(app, data.owner))
            return window;
    }
    return front_window(app);
}

bool has_state(Window& window, GdkWindowState state)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
    return gdk_window && (gdk_window_get_state(gdk_window) & state) != 0;
}

void show_about(App& app, const ItemData& data, Window* parent)
{
    Services& state = services(app);
    if (!state.about_dialog) {
        const AboutMetadata about = data.about.value_or(
            AboutMetadata{product_name(app), to_string(core(app).context.package.version), {}});
        GtkWidget* dialog = gtk_about_dialog_new();
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), valid_utf8(about.name).c_str());
        gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), valid_utf8(about.version).c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer services_data) {
                             static_cast<Services*>(services_data)->about_dialog = nullptr;
                         }),
                         &state);
        state.about_dialog = dialog;
    }
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(state.about_dialog), parent->window);
    gtk_window_present(GTK_WINDOW(state.about_dialog));
}

void hide_all(App& app)
{
    Services& state = services(app);
    for (const std::string& label : window_labels(app)) {
        Window* window = find_window(app, label);
        if (!window || !gtk_widget_get_visible(GTK_WIDGET(window->window)))
            continue;
        if (hide_window(app, label))
            state.hidden_by_hide.push_back(label);
    }
}

void show_hidden(App& app)
{
    std::vector<std::string> labels = std::move(services(app).hidden_by_hide);
    services(app).hidden_by_hide.clear();
    for (const std::string& label : labels) {
        Window* window = find_window(app, label);
        if (window && !gtk_widget_get_visible(GTK_WIDGET(window->window)))
            (void)show_window(app, label);
    }
}

void edit(Window* window, const char* command)
{
    if (window && window->webview)
        webkit_web_view_execute_editing_command(window->webview, command);
}

void run_standard(App& app, const ItemData& data)
{
    Window* window = acting_window(app, data);
    switch (data.standard) {
    case StandardItem::about: show_about(app, data, window); return;
    case StandardItem::hide: hide_all(app); return;
    case StandardItem::hide_others: return;
    case StandardItem::show_all: show_hidden(app); return;
    case StandardItem::quit: terminate(app);
    case StandardItem::close_window:
        if (window)
            (void)request_close(app, window->label);
        return;
    case StandardItem::undo: edit(window, WEBKIT_EDITING_COMMAND_UNDO); return;
    case StandardItem::redo: edit(window, WEBKIT_EDITING_COMMAND_REDO); return;
    case StandardItem::cut: edit(window, WEBKIT_EDITING_COMMAND_CUT); return;
    case StandardItem::copy: edit(window, WEBKIT_EDITING_COMMAND_COPY); return;
    case StandardItem::paste: edit(window, WEBKIT_EDITING_COMMAND_PASTE); return;
    case StandardItem::select_all: edit(window, WEBKIT_EDITING_COMMAND_SELECT_ALL); return;
    case StandardItem::fullscreen:
        if (window) {
            if (has_state(*window, GDK_WINDOW_STATE_FULLSCREEN))
                gtk_window_unfullscreen(window->window);
            else
                gtk_window_fullscreen(window->window);
        }
        return;
    case StandardItem::minimize:
        if (window)
            gtk_window_iconify(window->window);
        return;
    case StandardItem::maximize:
        if (window) {
            if (gtk_window_is_maximized(window->window))
                gtk_window_unmaximize(window->window);
            else
                gtk_window_maximize(window->window);
        }
        return;
    }
}

// --- check marks ----------------------------------------------------------------------------------

void on_item_activated(GtkMenuItem* widget, gpointer data);

// Calls found(widget, data) for every item widget with that id in a menu shell and its submenus.
template <class Found>
void for_each_item_widget(GtkWidget* widget, std::string_view id, Found found)
{
    if (auto* data = static_cast<ItemData*>(g_object_get_data(G_OBJECT(widget), item_data_key)); data && data->id == id)
        found(widget, data);
    if (GTK_IS_MENU_ITEM(widget)) {
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            for_each_item_widget(submenu, id, found);
    }
    if (GTK_IS_MENU_SHELL(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            for_each_item_widget(GTK_WIDGET(child->data), id, found);
        g_list_free(children);
    }
}

void set_checks(GtkWidget* shell, std::string_view id, bool checked)
{
    for_each_item_widget(shell, id, [&](GtkWidget* widget, ItemData* data) {
        if (!GTK_IS_CHECK_MENU_ITEM(widget))
            return;
        GtkCheckMenuItem* check_item = GTK_CHECK_MENU_ITEM(widget);
        if (gtk_check_menu_item_get_active(check_item) == (checked ? TRUE : FALSE))
            return; // showing it already, as the widget the user chose does: GTK flipped that one itself
        // Setting the mark activates the item; that must not count as a choice.
        g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(on_item_activated), data);
        gtk_check_menu_item_set_active(check_item, checked);
        g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(on_item_activated), data);
    });
}

void on_item_activated(GtkMenuItem*, gpointer user_data)
{
    const ItemData& data = *static_cast<const ItemData*>(user_data);
    App& app = *data.app;
    if (data.kind == MenuItemKind::standard) {
        run_standard(app, data);
        return;
    }
    // A check item's widget shows its new mark already (GTK flips it before "activate" reaches us); the
    // record flips when the choice runs, and the widget is set from it then.
    queue_choice(app, data.id);
}

// --- widgets --------------------------------------------------------------------------------------

void attach_data(GtkWidget* widget, ItemData* data)
{
    g_object_set_data_full(G_OBJECT(widget), item_data_key, data,
                           [](gpointer pointer) { delete static_cast<ItemData*>(pointer); });
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), data);
}

// GTK lets an item's accelerator work only while the item could be seen; the menu bar is hidden most of
// the time, and its shortcuts work all the same, as long as the item is enabled.
gboolean can_activate_while_hidden(GtkWidget* widget, guint, gpointer)
{
    return gtk_widget_is_sensitive(widget);
}

void add_accelerator(GtkWidget* widget, std::string_view text, Binding binding, GtkAccelGroup* accel_group)
{
    if (text.empty() || binding == Binding::none)
        return;
    Result<Accelerator> accelerator = parse_accelerator(text);
    check(accelerator.ok(), "an accelerator that was checked when the item was made");
    if (binding == Binding::connected && accel_group) {
        gtk_widget_add_accelerator(widget, "activate", accel_group, accelerator->key, accelerator->modifiers,
                                   GTK_ACCEL_VISIBLE);
        g_signal_connect(widget, "can-activate-accel", G_CALLBACK(can_activate_while_hidden), nullptr);
    } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator->key, accelerator->modifiers);
    }
}

void fill_shell(App& app, GtkMenuShell* shell, const std::vector<MenuItem>& items, MenuUse use,
                const std::string& owner, GtkAccelGroup* accel_group);

GtkWidget* build_item(App& app, const MenuItem& item, MenuUse use, const std::string& owner,
                      GtkAccelGroup* accel_group)
{
    const std::string text = valid_utf8(item.text);
    const auto data = [&] { return new ItemData{&app, item.kind, item.id, item.standard, item.about, use, owner}; };
    GtkWidget* widget = nullptr;
    switch (item.kind) {
    case MenuItemKind::separator:
        return gtk_separator_menu_item_new();
    case MenuItemKind::submenu: {
        // A label, never a mnemonic: gtk_menu_item_new_with_label shows the text as it is.
        widget = gtk_menu_item_new_with_label(text.c_str());
        GtkWidget* submenu = gtk_menu_new();
        if (accel_group)
            gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group);
        fill_shell(app, GTK_MENU_SHELL(submenu), item.items, use, owner, accel_group);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        break;
    }
    case MenuItemKind::plain:
        widget = gtk_menu_item_new_with_label(text.c_str());
        attach_data(widget, data());
        add_accelerator(widget, item.accelerator, Binding::connected, accel_group);
        break;
    case MenuItemKind::check:
        widget = gtk_check_menu_item_new_with_label(text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        attach_data(widget, data());
        add_accelerator(widget, item.accelerator, Binding::connected, accel_group);
        break;
    case MenuItemKind::standard: {
        widget = gtk_menu_item_new_with_label(text.c_str());
        attach_data(widget, data());
        const StandardShortcut shortcut = standard_shortcut(item.standard);
        add_accelerator(widget, shortcut.accelerator, shortcut.binding, accel_group);
        break;
    }
    }
    // Hide Others has nothing to act on here; greyed out, it says so.
    const bool has_action = item.kind != MenuItemKind::standard || item.standard != StandardItem::hide_others;
    gtk_widget_set_sensitive(widget, item.enabled && has_action);
    return widget;
}

void fill_shell(App& app, GtkMenuShell* shell, const std::vector<MenuItem>& items, MenuUse use,
                const std::string& owner, GtkAccelGroup* accel_group)
{
    for (const MenuItem& item : items)
        gtk_menu_shell_append(shell, build_item(app, item, use, owner, accel_group));
}

// --- the menu bar, revealed by Alt ---------------------------------------------------------------
//
// The page runs up to the window's top edge, so the menu bar stays hidden, as in other windows here that
// draw their own title area: a press and release of Alt alone (or F10) reveals it over the top of the
// page with its first menu open; choosing an item, Escape or a click elsewhere hides it again.

bool is_alt(guint key)
{
    return key == GDK_KEY_Alt_L || key == GDK_KEY_Alt_R || key == GDK_KEY_Meta_L || key == GDK_KEY_Meta_R;
}

constexpr GdkModifierType other_modifiers = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);

// A menu bar takes the window's background; over the page it needs one of its own.
void style_menu_bar(GtkWidget* bar)
{
    static GtkCssProvider* provider = [] {
        GtkCssProvider* made = gtk_css_provider_new();
        gtk_css_provider_load_from_data(made, "menubar.host-menu-bar { background-color: @theme_bg_color; }", -1,
                                        nullptr);
        return made;
    }();
    GtkStyleContext* style = gtk_widget_get_style_context(bar);
    gtk_style_context_add_class(style, "host-menu-bar");
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void reveal_menu_bar(Window& window)
{
    GtkWidget* bar = window.menu_bar;
    if (!bar || gtk_widget_get_visible(bar))
        return;
    gtk_widget_show(bar);
    // The first menu opens from the key event itself (a popup wants the event that asked for it), so the
    // bar gets its place now rather than at the next frame: a menu opened before would be placed at nothing.
    gtk_container_check_resize(GTK_CONTAINER(window.window));
    gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), TRUE);
    // Nothing opened (the window is not on screen): no deactivate will come to hide the bar.
    if (!gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar)))
        gtk_widget_hide(bar);
}

void on_bar_done(GtkMenuShell* bar, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    const bool alone = (event->state & other_modifiers) == 0;
    window.alt_alone = is_alt(event->keyval) && alone && !(event->state & GDK_MOD1_MASK);
    if (event->keyval == GDK_KEY_F10 && alone && !(event->state & GDK_MOD1_MASK) && window.menu_bar &&
        !gtk_widget_get_visible(window.menu_bar)) {
        reveal_menu_bar(window);
        return TRUE;
    }
    return FALSE; // the page sees the key too
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    if (is_alt(event->keyval) && window.alt_alone)
        reveal_menu_bar(window);
    window.alt_alone = false;
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data)
{
    static_cast<Window*>(data)->alt_alone = false;
    return FALSE;
}

} // namespace

Accelerator gdk_accelerator(const Shortcut& shortcut)
{
    Accelerator accelerator;
    if (shortcut.modifiers & (modifier_command_or_control | modifier_control))
        accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_CONTROL_MASK);
    if (shortcut.modifiers & modifier_alt)
        accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_MOD1_MASK);
    if (shortcut.modifiers & modifier_shift)
        accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_SHIFT_MASK);
    if (shortcut.modifiers & modifier_super)
        accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_SUPER_MASK);
    if (shortcut.character) {
        accelerator.key = gdk_unicode_to_keyval(static_cast<guint32>(shortcut.character));
    } else if (shortcut.function_key) {
        accelerator.key = static_cast<guint>(GDK_KEY_F1 + shortcut.function_key - 1);
    } else {
        switch (shortcut.named) {
        case NamedKey::none: break;
        case NamedKey::plus: accelerator.key = GDK_KEY_plus; break;
        case NamedKey::minus: accelerator.key = GDK_KEY_minus; break;
        case NamedKey::space: accelerator.key = GDK_KEY_space; break;
        case NamedKey::tab: accelerator.key = GDK_KEY_Tab; break;
        case NamedKey::enter: accelerator.key = GDK_KEY_Return; break;
        case NamedKey::escape: accelerator.key = GDK_KEY_Escape; break;
        case NamedKey::backspace: accelerator.key = GDK_KEY_BackSpace; break;
        case NamedKey::delete_key: accelerator.key = GDK_KEY_Delete; break;
        case NamedKey::insert: accelerator.key = GDK_KEY_Insert; break;
        case NamedKey::home: accelerator.key = GDK_KEY_Home; break;
        case NamedKey::end: accelerator.key = GDK_KEY_End; break;
        case NamedKey::page_up: accelerator.key = GDK_KEY_Page_Up; break;
        case NamedKey::page_down: accelerator.key = GDK_KEY_Page_Down; break;
        case NamedKey::up: accelerator.key = GDK_KEY_Up; break;
        case NamedKey::down: accelerator.key = GDK_KEY_Down; break;
        case NamedKey::left: accelerator.key = GDK_KEY_Left; break;
        case NamedKey::right: accelerator.key = GDK_KEY_Right; break;
        }
    }
    return accelerator;
}

Result<Accelerator> parse_accelerator(std::string_view text)
{
    Result<Shortcut> shortcut = parse_shortcut(text);
    if (!shortcut)
        return shortcut.error();
    return gdk_accelerator(*shortcut);
}

GtkWidget* build_menu(App& app, const std::vector<MenuItem>& items, MenuUse use, const std::string& owner,
                      GtkAccelGroup* accel_group)
{
    GtkWidget* menu = gtk_menu_new();
    fill_shell(app, GTK_MENU_SHELL(menu), items, use, owner, accel_group);
    gtk_widget_show_all(menu);
    return menu;
}

void attach_menu_bar(App& app, Window& window)
{
    Services& state = services(app);
    const std::optional<Menu>& app_menu = core(app).app_menu;
    if (!app_menu || !window.box)
        return;
    GtkAccelGroup* accel_group = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, accel_group);
    g_object_unref(accel_group);

    GtkWidget* bar = gtk_menu_bar_new();
    fill_shell(app, GTK_MENU_SHELL(bar), app_menu->items, MenuUse::menu_bar, window.label, accel_group);
    if (window.overlay) {
        style_menu_bar(bar);
        gtk_widget_set_valign(bar, GTK_ALIGN_START);
        gtk_overlay_add_overlay(window.overlay, bar);
    } else {
        gtk_box_pack_start(window.box, bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(window.box, bar, 0);
    }
    gtk_widget_show_all(bar);
    gtk_widget_hide(bar);
    gtk_widget_set_no_show_all(bar, TRUE); // the window's show_all leaves it hidden
    window.menu_bar = bar;
    g_signal_connect(bar, "deactivate", G_CALLBACK(on_bar_done), nullptr);
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), &window);
    g_signal_connect(window.window, "key-release-event", G_CALLBACK(on_key_release), &window);
    g_signal_connect(window.window, "focus-out-event", G_CALLBACK(on_focus_out), &window);

    state.menu_bars.push_back(bar);
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         std::vector<GtkWidget*>& bars = static_cast<Services*>(data)->menu_bars;
                         bars.erase(std::remove(bars.begin(), bars.end(), widget), bars.end());
                     }),
                     &state);
}

void destroy_menus(Services& state)
{
    for (guint source : state.pending_events)
        g_source_remove(source);
    state.pending_events.clear();
    for (GtkWidget* bar : state.menu_bars)
        g_signal_handlers_disconnect_by_data(bar, &state);
    state.menu_bars.clear();
    if (state.about_dialog) {
        g_signal_handlers_disconnect_by_data(state.about_dialog, &state);
        gtk_widget_destroy(state.about_dialog);
        state.about_dialog = nullptr;
    }
}

GtkWidget* find_item_widget(GtkWidget* shell, std::string_view id)
{
    GtkWidget* first = nullptr;
    for_each_item_widget(shell, id, [&](GtkWidget* widget, ItemData*) {
        if (!first)
            first = widget;
    });
    return first;
}

} // namespace gtk

Result<void> platform_menu_operation(App&, MenuOperation) { return {}; }

std::string platform_standard_item_text(App& app, StandardItem kind) { return gtk::standard_text(app, kind); }

void platform_show_check_mark(App& app, MenuPlace place, std::string_view item_id, bool checked)
{
    gtk::Services& state = gtk::services(app);
    if (place.kind == MenuPlace::Kind::app_menu) {
        // Every window has its own menu bar; the mark is the application's.
        for (GtkWidget* bar : state.menu_bars)
            gtk::set_checks(bar, item_id, checked);
    } else if (const auto icon = state.status_icons.find(place.status_icon_id); icon != state.status_icons.end()) {
        if (icon->second->menu)
            gtk::set_checks(icon->second->menu, item_id, checked);
    }
}

} // namespace host
