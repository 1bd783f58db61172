// Menu item records as both back ends make them, and the accelerator check they share.
#include "host/app_core.h"
#include "host/shortcut.h"

namespace host {

Result<void> check_accelerator(std::string_view text)
{
    if (text.empty())
        return {};
    if (Result<Shortcut> shortcut = parse_shortcut(text); !shortcut)
        return shortcut.error();
    return {};
}

MenuItem item_record(std::string id, std::string text, Enabled enabled, std::string accelerator)
{
    MenuItem item;
    item.kind = MenuItemKind::plain;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem check_item_record(std::string id, std::string text, Enabled enabled, Checked checked, std::string accelerator)
{
    MenuItem item;
    item.kind = MenuItemKind::check;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.checked = checked == Checked::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem separator_record(std::string id)
{
    MenuItem item;
    item.kind = MenuItemKind::separator;
    item.id = std::move(id);
    return item;
}

MenuItem standard_item_record(std::string id, StandardItem kind, std::string text, std::optional<AboutMetadata> about)
{
    MenuItem item;
    item.kind = MenuItemKind::standard;
    item.standard = kind;
    item.id = std::move(id);
    item.text = std::move(text);
    item.about = std::move(about);
    return item;
}

MenuItem submenu_record(std::string id, std::string title, Enabled enabled, std::vector<MenuItem> items)
{
    MenuItem item;
    item.kind = MenuItemKind::submenu;
    item.id = std::move(id);
    item.text = std::move(title);
    item.enabled = enabled == Enabled::yes;
    item.items = std::move(items);
    return item;
}

MenuItem* find_menu_item(std::vector<MenuItem>& items, std::string_view id)
{
    for (MenuItem& item : items) {
        if (item.kind == MenuItemKind::submenu) {
            if (MenuItem* found = find_menu_item(item.items, id))
                return found;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace host
