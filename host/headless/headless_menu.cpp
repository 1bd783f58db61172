// Menus of the headless host: the core makes and keeps them; this host only fails the operation that a
// test planned to fail, and has no widgets to show a mark in.
#include "host/headless/headless_app.h"

namespace host {

namespace {

headless::Op test_op(MenuOperation operation)
{
    switch (operation) {
    case MenuOperation::new_menu: return headless::Op::new_menu;
    case MenuOperation::new_item: return headless::Op::new_item;
    case MenuOperation::new_check_item: return headless::Op::new_check_item;
    case MenuOperation::new_separator: return headless::Op::new_separator;
    case MenuOperation::new_standard_item: return headless::Op::new_standard_item;
    case MenuOperation::new_submenu: return headless::Op::new_submenu;
    case MenuOperation::append: return headless::Op::append;
    }
    check(false, "a menu operation");
    return headless::Op::new_menu;
}

} // namespace

Result<void> platform_menu_operation(App&, MenuOperation operation)
{
    const headless::Op op = test_op(operation);
    if (headless::failing(op))
        return headless::injected_failure(op);
    return {};
}

// Standard items keep no text here: the records a test reads carry only what the application gave.
std::string platform_standard_item_text(App&, StandardItem) { return {}; }

void platform_show_check_mark(App&, MenuPlace, std::string_view, bool) {}

namespace headless {

void choose_menu_item(App& app, std::string_view id) { host::choose_menu_item(app, id); }

} // namespace headless
} // namespace host
