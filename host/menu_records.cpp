// The menus, kept once for every back end: the records that the shell's requests make (with the
// accelerator check and the ids the host makes up), the installed menus, and the user's choices with the
// check marks they flip. A back end supplies its own failures, its standard items' texts and the widgets.
#include "host/app_core.h"
#include "host/shortcut.h"

namespace host {

namespace {

constexpr std::string_view made_up_prefix = "host-item-";

// One counter for the whole application, so that an id stays unique across the application menu, every
// icon's menu and every menu that replaces one.
std::string made_up_id(App& app) { return std::string(made_up_prefix) + std::to_string(++core(app).made_up_ids); }

// An id of the application: never of the form that made-up ids take.
Result<void> check_id(std::string_view id)
{
    if (id.starts_with(made_up_prefix))
        return make_error(ErrorCode::invalid_argument, "the menu item id \"" + std::string(id) +
                                                           "\" begins with \"" + std::string(made_up_prefix) +
                                                           "\", which the host keeps for ids of its own");
    return {};
}

// An item's accelerator text read with parse_shortcut() (host/shortcut.h); an empty text is none.
Result<void> check_accelerator(std::string_view text)
{
    if (text.empty())
        return {};
    if (Result<Shortcut> shortcut = parse_shortcut(text); !shortcut)
        return shortcut.error();
    return {};
}

// The checks that an item with an id and an accelerator of the application's passes, in this order.
Result<void> check_item(App& app, MenuOperation operation, std::string_view id, std::string_view accelerator)
{
    if (Result<void> allowed = platform_menu_operation(app, operation); !allowed)
        return allowed;
    if (Result<void> parsed = check_accelerator(accelerator); !parsed)
        return parsed;
    return check_id(id);
}

// Flips every check item with that id among items and their submenus; calls shown(checked) for each.
template <class Shown>
void flip_checks(std::vector<MenuItem>& items, std::string_view id, Shown shown)
{
    for (MenuItem& item : items) {
        if (item.kind == MenuItemKind::submenu) {
            flip_checks(item.items, id, shown);
        } else if (item.kind == MenuItemKind::check && item.id == id) {
            item.checked = !item.checked;
            shown(item.checked);
        }
    }
}

const MenuItem* find_check_item(const std::vector<MenuItem>& items, std::string_view id)
{
    for (const MenuItem& item : items) {
        if (item.kind == MenuItemKind::submenu) {
            if (const MenuItem* found = find_check_item(item.items, id))
                return found;
        } else if (item.kind == MenuItemKind::check && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

// --- making menus ----------------------------------------------------------------------------------

Result<Menu> new_menu(App& app)
{
    if (Result<void> allowed = platform_menu_operation(app, MenuOperation::new_menu); !allowed)
        return allowed.error();
    return Menu{};
}

Result<MenuItem> new_item(App& app, std::string id, std::string text, Enabled enabled, std::string accelerator)
{
    if (Result<void> checked = check_item(app, MenuOperation::new_item, id, accelerator); !checked)
        return checked.error();
    MenuItem item;
    item.kind = MenuItemKind::plain;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

Result<MenuItem> new_check_item(App& app, std::string id, std::string text, Enabled enabled, Checked checked,
                                std::string accelerator)
{
    if (Result<void> passed = check_item(app, MenuOperation::new_check_item, id, accelerator); !passed)
        return passed.error();
    MenuItem item;
    item.kind = MenuItemKind::check;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.checked = checked == Checked::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

Result<MenuItem> new_separator(App& app)
{
    if (Result<void> allowed = platform_menu_operation(app, MenuOperation::new_separator); !allowed)
        return allowed.error();
    MenuItem item;
    item.kind = MenuItemKind::separator;
    item.id = made_up_id(app);
    return item;
}

Result<MenuItem> new_standard_item(App& app, StandardItem kind, std::optional<std::string> text,
                                   std::optional<AboutMetadata> about)
{
    if (Result<void> allowed = platform_menu_operation(app, MenuOperation::new_standard_item); !allowed)
        return allowed.error();
    MenuItem item;
    item.kind = MenuItemKind::standard;
    item.standard = kind;
    item.id = made_up_id(app);
    if (kind == StandardItem::about) {
        item.text = text ? std::move(*text) : platform_standard_item_text(app, kind);
        item.about = std::move(about);
    } else {
        item.text = platform_standard_item_text(app, kind);
    }
    return item;
}

Result<MenuItem> new_submenu(App& app, std::string title, Enabled enabled, std::vector<MenuItem> items)
{
    if (Result<void> allowed = platform_menu_operation(app, MenuOperation::new_submenu); !allowed)
        return allowed.error();
    MenuItem item;
    item.kind = MenuItemKind::submenu;
    item.id = made_up_id(app);
    item.text = std::move(title);
    item.enabled = enabled == Enabled::yes;
    item.items = std::move(items);
    return item;
}

Result<void> append(App& app, Menu& menu, MenuItem item)
{
    if (Result<void> allowed = platform_menu_operation(app, MenuOperation::append); !allowed)
        return allowed;
    menu.items.push_back(std::move(item));
    return {};
}

// --- installed menus -------------------------------------------------------------------------------

Result<void> make_app_menu(App& app)
{
    AppCore& state = core(app);
    if (!state.builder.menu_factory)
        return {};
    Result<Menu> menu = state.builder.menu_factory(app);
    if (!menu)
        return menu.error();
    state.app_menu = std::move(menu).value();
    return {};
}

Result<bool> menu_item_checked(App& app, std::string_view id)
{
    AppCore& state = core(app);
    if (state.app_menu) {
        if (const MenuItem* item = find_check_item(state.app_menu->items, id))
            return item->checked;
    }
    for (const auto& [icon_id, icon] : state.status_icons) {
        if (const MenuItem* item = find_check_item(icon.menu.items, id))
            return item->checked;
    }
    return make_error(ErrorCode::not_found, "no check item with id \"" + std::string(id) + "\" in the menus");
}

void choose_menu_item(App& app, std::string_view id_view)
{
    const std::string id(id_view); // the record that holds the text may go with a replaced menu
    AppCore& state = core(app);
    if (state.app_menu) {
        flip_checks(state.app_menu->items, id, [&](bool checked) {
            platform_show_check_mark(app, MenuPlace{MenuPlace::Kind::app_menu, {}}, id, checked);
        });
    }
    for (auto& [icon_id, icon] : state.status_icons) {
        const std::string_view place = icon_id; // a lambda may not capture a structured binding (clang 14)
        flip_checks(icon.menu.items, id, [&](bool checked) {
            platform_show_check_mark(app, MenuPlace{MenuPlace::Kind::status_icon, place}, id, checked);
        });
    }
    deliver_menu_event(app, id);
}

} // namespace host
