// Menus of the headless host: records made on request, with ids made up for the items the
// application gives none.
#include "host/headless/headless_app.h"

namespace host {

namespace {

std::string made_up_id(App& app) { return "host-item-" + std::to_string(++app.next_id); }

MenuItem* find_item(std::vector<MenuItem>& items, std::string_view id)
{
    for (MenuItem& item : items) {
        if (item.kind == MenuItemKind::submenu) {
            if (MenuItem* found = find_item(item.items, id))
                return found;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

Result<Menu> new_menu(App&)
{
    if (headless::failing(headless::Op::new_menu))
        return headless::injected_failure(headless::Op::new_menu);
    return Menu{};
}

Result<MenuItem> new_item(App&, std::string id, std::string text, Enabled enabled, std::string accelerator)
{
    if (headless::failing(headless::Op::new_item))
        return headless::injected_failure(headless::Op::new_item);
    MenuItem item;
    item.kind = MenuItemKind::plain;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

Result<MenuItem> new_check_item(App&, std::string id, std::string text, Enabled enabled, Checked checked,
                                std::string accelerator)
{
    if (headless::failing(headless::Op::new_check_item))
        return headless::injected_failure(headless::Op::new_check_item);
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
    if (headless::failing(headless::Op::new_separator))
        return headless::injected_failure(headless::Op::new_separator);
    MenuItem item;
    item.kind = MenuItemKind::separator;
    item.id = made_up_id(app);
    return item;
}

Result<MenuItem> new_standard_item(App& app, StandardItem kind, std::optional<std::string> text,
                                   std::optional<AboutMetadata> about)
{
    if (headless::failing(headless::Op::new_standard_item))
        return headless::injected_failure(headless::Op::new_standard_item);
    MenuItem item;
    item.kind = MenuItemKind::standard;
    item.standard = kind;
    item.id = made_up_id(app);
    item.text = text.value_or("");
    item.about = std::move(about);
    return item;
}

Result<MenuItem> new_submenu(App& app, std::string title, Enabled enabled, std::vector<MenuItem> items)
{
    if (headless::failing(headless::Op::new_submenu))
        return headless::injected_failure(headless::Op::new_submenu);
    MenuItem item;
    item.kind = MenuItemKind::submenu;
    item.id = made_up_id(app);
    item.text = std::move(title);
    item.enabled = enabled == Enabled::yes;
    item.items = std::move(items);
    return item;
}

Result<void> append(App&, Menu& menu, MenuItem item)
{
    if (headless::failing(headless::Op::append))
        return headless::injected_failure(headless::Op::append);
    menu.items.push_back(std::move(item));
    return {};
}

namespace headless {

void choose_menu_item(App& app, std::string_view id)
{
    // The host flips a check item's mark before it delivers the event.
    if (app.app_menu) {
        if (MenuItem* item = find_item(app.app_menu->items, id); item && item->kind == MenuItemKind::check)
            item->checked = !item->checked;
    }
    for (auto& [tray_id, tray] : app.trays) {
        if (MenuItem* item = find_item(tray.menu.items, id); item && item->kind == MenuItemKind::check)
            item->checked = !item->checked;
    }
    const MenuEvent event{std::string(id)};
    const std::vector<MenuHandler> handlers = app.core.builder.menu_handlers;
    for (const MenuHandler& handler : handlers)
        handler(app, event);
    std::vector<MenuHandler> tray_handlers;
    for (auto& [tray_id, tray] : app.trays) {
        if (tray.on_menu_event)
            tray_handlers.push_back(tray.on_menu_event);
    }
    for (const MenuHandler& handler : tray_handlers)
        handler(app, event);
}

} // namespace headless
} // namespace host
