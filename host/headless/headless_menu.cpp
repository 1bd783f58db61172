// Menus of the headless host: records made on request, with ids made up for the items the
// application gives none.
#include "host/headless/headless_app.h"

namespace host {

namespace {

std::string made_up_id(App& app) { return "host-item-" + std::to_string(++app.next_id); }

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
    if (Result<void> parsed = check_accelerator(accelerator); !parsed)
        return parsed.error();
    return item_record(std::move(id), std::move(text), enabled, std::move(accelerator));
}

Result<MenuItem> new_check_item(App&, std::string id, std::string text, Enabled enabled, Checked checked,
                                std::string accelerator)
{
    if (headless::failing(headless::Op::new_check_item))
        return headless::injected_failure(headless::Op::new_check_item);
    if (Result<void> parsed = check_accelerator(accelerator); !parsed)
        return parsed.error();
    return check_item_record(std::move(id), std::move(text), enabled, checked, std::move(accelerator));
}

Result<MenuItem> new_separator(App& app)
{
    if (headless::failing(headless::Op::new_separator))
        return headless::injected_failure(headless::Op::new_separator);
    return separator_record(made_up_id(app));
}

Result<MenuItem> new_standard_item(App& app, StandardItem kind, std::optional<std::string> text,
                                   std::optional<AboutMetadata> about)
{
    if (headless::failing(headless::Op::new_standard_item))
        return headless::injected_failure(headless::Op::new_standard_item);
    return standard_item_record(made_up_id(app), kind, text.value_or(""), std::move(about));
}

Result<MenuItem> new_submenu(App& app, std::string title, Enabled enabled, std::vector<MenuItem> items)
{
    if (headless::failing(headless::Op::new_submenu))
        return headless::injected_failure(headless::Op::new_submenu);
    return submenu_record(made_up_id(app), std::move(title), enabled, std::move(items));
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
        if (MenuItem* item = find_menu_item(app.app_menu->items, id); item && item->kind == MenuItemKind::check)
            item->checked = !item->checked;
    }
    for (auto& [icon_id, icon] : app.status_icons) {
        if (MenuItem* item = find_menu_item(icon.menu.items, id); item && item->kind == MenuItemKind::check)
            item->checked = !item->checked;
    }
    deliver_menu_event(app, id);
}

} // namespace headless
} // namespace host
