// The host contract as a table: requests on the application handle, each with the result that every back
// end must give. tests/host_contract_test.cpp runs it on the headless host, tests/services/
// host_contract_gtk.cpp on the GTK host under Xvfb; a row that a back end answers otherwise fails there.
// The steps run in order on one application, so later rows see what earlier ones made and closed.
#pragma once

#include "host/host.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace contract {

// The window whose menu bar, and the status-bar icon whose menu, the menu rows choose items in.
constexpr char menu_window[] = "one";
// The id that the "create an icon" step gives the status-bar icon; choose with MenuIn::icon looks
// in this icon's menu.
constexpr char menu_icon[] = "icon";
// Which of the two menus Runner::choose searches for the id.
enum class MenuIn { menu_bar, icon };

// What a back end's runner supplies: how to let queued work (close requests) run; how the user chooses a
// menu item: the item with that id in menu_window's menu bar or in menu_icon's menu, chosen as the back
// end's user does, returning once the choice has reached the menu handlers (false when that menu has no
// such item); how the system hands the application URLs; and how to wait for what the engine reports
// from its event loop (a page's load) until a condition holds, answering whether it came to hold.
struct Runner {
    // Runs queued work, such as the close that request_close only schedules; steps call it before
    // reading what the event loop delivers.
    std::function<void(host::App&)> settle;
    // Returns false when the named menu has no item with the id; choose() below turns that into a
    // "no item ... to choose" text.
    std::function<bool(host::App&, MenuIn, std::string_view id)> choose;
    std::function<void(host::App&, const std::vector<std::string>&)> hand_over;
    // The deep-link step ignores the answer; the events it then prints show whether the condition
    // came to hold.
    std::function<bool(host::App&, const std::function<bool()>&)> wait_until;
};

// Managed state of the contract's application: what the builder's menu handler read back, and the ids
// that the host made up for the menus that the rows installed.
struct MenuLog {
    // For example "app-mark ok true": the chosen id, then outcome() of the host's check mark for
    // it.
    std::vector<std::string> seen;    // "<id> <mark as the host's record gives it>", per event
    // contract_menu appends to this list each time it builds a menu, and nothing clears it, so the
    // count only grows, by three per menu.
    std::vector<std::string> made_up; // every made-up id, menu after menu
};

// What the steps share: events that the hooks and listeners saw.
struct Seen {
    // Each entry is "<label> close_requested" or "<label> destroyed", in the order the listener
    // got them.
    std::vector<std::string> window_events;
    // One string per deep-link event, so two links handed over together make one entry.
    std::vector<std::string> deep_links; // each event's payload
};

// request returns a text that the runner compares with expected; name labels the row when it
// differs.
struct Step {
    const char* name;
    std::function<std::string(host::App&, const Runner&, Seen&)> request;
    std::string expected;
};

// A code outside the switch gives "?".
inline const char* code_name(host::ErrorCode code)
{
    switch (code) {
    case host::ErrorCode::invalid_argument: return "invalid_argument";
    case host::ErrorCode::parse: return "parse";
    case host::ErrorCode::not_found: return "not_found";
    case host::ErrorCode::not_allowed: return "not_allowed";
    case host::ErrorCode::unsupported: return "unsupported";
    case host::ErrorCode::failed: return "failed";
    }
    return "?";
}

template <class T>
std::string outcome(const host::Result<T>& result)
{
    // A failure reads "<code>: <message>", for example "not_found: no window labelled \"two\"".
    if (!result)
        return std::string(code_name(result.error().code)) + ": " + result.error().message;
    // Only a Result<bool> shows its value, as "ok true" or "ok false"; every other type shows only
    // "ok".
    if constexpr (std::is_same_v<T, bool>)
        return *result ? "ok true" : "ok false";
    else
        return "ok";
}

inline std::string outcome(const host::Reply& reply)
{
    // A rejection wins over the value; otherwise the value is dumped as JSON, as in answered:
    // {"a":1}.
    return reply.rejection ? "rejected: " + *reply.rejection : "answered: " + reply.value.dump();
}

// A plain bool gives "true" or "false", without the "ok " that a Result<bool> carries.
inline std::string outcome(bool value) { return value ? "true" : "false"; }

// Whether items or their submenus hold an item with that id.
inline bool has_item(const std::vector<host::MenuItem>& items, std::string_view id)
{
    for (const host::MenuItem& item : items) {
        // Depth first: an item's submenu is searched before the items after it.
        if (item.id == id || has_item(item.items, id))
            return true;
    }
    return false;
}

// The ids of the items that the application gives none (separators, standard items, submenus).
inline void collect_made_up(const std::vector<host::MenuItem>& items, std::vector<std::string>& ids)
{
    for (const host::MenuItem& item : items) {
        // Every kind but plain and check counts as made up; in contract_menu that is the submenu,
        // the separator and the standard item, three per menu.
        if (item.kind != host::MenuItemKind::plain && item.kind != host::MenuItemKind::check)
            ids.push_back(item.id);
        // Recurses into every item's children, whatever its kind.
        collect_made_up(item.items, ids);
    }
}

// A menu of one submenu: the check item mark_id (checked as given), a separator, a standard item and the
// plain item plain_id; its made-up ids go to the log.
inline host::Result<host::Menu> contract_menu(host::App& app, std::string mark_id, host::Checked checked,
                                              std::string plain_id)
{
    // Every item is made first and the results checked afterwards, in order, so the first failure
    // is the one reported.
    std::vector<host::Result<host::MenuItem>> made;
    made.push_back(host::new_check_item(app, std::move(mark_id), "Mark", host::Enabled::yes, checked, ""));
    made.push_back(host::new_separator(app));
    made.push_back(host::new_standard_item(app, host::StandardItem::minimize));
    made.push_back(host::new_item(app, std::move(plain_id), "Plain", host::Enabled::yes, ""));
    std::vector<host::MenuItem> items;
    for (host::Result<host::MenuItem>& item : made) {
        // On the first failed item its error is returned and the items made before it are dropped.
        if (!item)
            return item.error();
        items.push_back(std::move(item).value());
    }
    host::Result<host::MenuItem> submenu = host::new_submenu(app, "Contract", host::Enabled::yes, std::move(items));
    if (!submenu)
        return submenu.error();
    host::Result<host::Menu> menu = host::new_menu(app);
    // Already a Result<Menu>, so the failure is passed on as it is.
    if (!menu)
        return menu;
    if (host::Result<void> appended = host::append(app, *menu, std::move(submenu).value()); !appended)
        return appended.error();
    // Read after append, from the finished menu, so the submenu's own id is logged first, then the
    // separator's and the standard item's.
    collect_made_up(menu->items, host::state<MenuLog>(app).made_up);
    return menu;
}

// The builder and context that both runners build the application from: a command handler that
// answers "echo" with its arguments, no access checker (page calls meet every other check), an
// application menu (contract_menu) and a menu handler that reads each event's mark back from the host.
inline host::Builder builder()
{
    // Both runners build their applications from this; deep_link_builder starts from it too.
    host::Builder builder = host::make_builder();
    host::add_notification_service(builder);
    host::add_opener_service(builder, host::LinkClicks::off);
    // The MenuLog shared here is what host::state<MenuLog>(app) reads in the menu handler and the
    // steps.
    host::manage(builder, std::make_shared<MenuLog>());
    host::set_menu_factory(builder, [](host::App& app) {
        // The application menu: app-mark starts unchecked, so its first choice reads true.
        return contract_menu(app, "app-mark", host::Checked::no, "app-plain");
    });
    host::add_menu_handler(builder, [](host::App& app, const host::MenuEvent& event) {
        // Reads the mark as the host keeps it once the choice has reached the handler, so a check
        // item shows its flipped value and a plain item shows not_found.
        host::state<MenuLog>(app).seen.push_back(event.id + " " + outcome(host::menu_item_checked(app, event.id)));
    });
    host::set_command_handler(builder, [](host::App&, const host::Call& call) -> std::optional<host::Reply> {
        // Any other command is left unanswered, which the host reports as "command ... not found".
        if (call.command != "echo")
            return std::nullopt;
        // echo answers with its arguments unchanged and no rejection.
        return host::Reply{call.args, std::nullopt};
    });
    return builder;
}

inline host::WindowOptions window_options(std::string label)
{
    host::WindowOptions settings;
    settings.label = std::move(label);
    // value() assumes "about:blank" parses; every window starts on that blank page.
    settings.url = host::parse_url("about:blank").value();
    settings.title = "Contract " + settings.label;
    settings.inner_size = {320, 240};
    return settings;
}

inline host::Image image(std::uint32_t width, std::uint32_t height)
{
    host::Image image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel, each 0xff; image(16, 16) holds 1024 bytes, and the width is widened to
    // size_t before multiplying.
    image.rgba.assign(std::size_t{width} * height * 4, 0xff);
    return image;
}

// By default a valid 16 by 16 image; steps pass image(0, 0) or a short buffer to provoke the
// errors.
inline host::StatusIconOptions icon_settings(std::string id, host::Image picture = image(16, 16))
{
    host::StatusIconOptions settings;
    settings.id = std::move(id);
    settings.image = std::move(picture);
    settings.tooltip = "Contract";
    return settings;
}

inline std::string call(host::App& app, std::string_view document, std::string_view committed, std::string_view command,
                        std::string_view args)
{
    // Every call comes from window "one": document is the calling document's URL, committed the
    // one last committed there, and rows with mismatched URLs expect a rejection.
    return outcome(host::run_page_call(app, host::PageCall{"one", document, committed, command, args}));
}

constexpr std::string_view page = "https://site.test/feed";

// What the menu handler read back for one choice.
inline std::string choose(host::App& app, const Runner& runner, MenuIn where, std::string_view id)
{
    MenuLog& log = host::state<MenuLog>(app);
    // Cleared first, so the text holds only the events of this choice.
    log.seen.clear();
    if (!runner.choose(app, where, id))
        return "no item " + std::string(id) + " to choose";
    std::string all;
    for (const std::string& seen : log.seen)
        all += seen + "; ";
    // Each entry ends in "; ", as in "app-mark ok true; "; nothing seen gives an empty text.
    return all;
}

// The icon's menu replaced by a contract_menu with the check item "icon-mark", checked.
inline std::string replace_icon_menu(host::App& app)
{
    // Unlike the application menu, icon-mark starts checked; each call adds three more made-up ids
    // to the log.
    host::Result<host::Menu> menu = contract_menu(app, "icon-mark", host::Checked::yes, "icon-plain");
    if (!menu)
        return outcome(menu);
    // A failure to build the menu is reported through outcome(menu) and the icon keeps its menu.
    return outcome(host::set_status_icon_menu(app, menu_icon, std::move(menu).value()));
}

// How many ids the host made up so far, and whether they are all distinct and unlike the application's.
inline std::string made_up_ids(host::App& app)
{
    const std::vector<std::string>& ids = host::state<MenuLog>(app).made_up;
    std::set<std::string> distinct(ids.begin(), ids.end());
    // Any made-up id equal to one the application chose is reported at once, before the counts.
    for (const char* given : {"app-mark", "app-plain", "icon-mark", "icon-plain"}) {
        if (distinct.count(given))
            return std::string("an application's id made up: ") + given;
    }
    // After the application menu and one icon menu this gives "6 made up, 6 distinct"; a second
    // icon menu makes it 9 and 9.
    return std::to_string(ids.size()) + " made up, " + std::to_string(distinct.size()) + " distinct";
}

// The rows depend on their order: later rows find the window, icon and menus that earlier rows
// made or closed.
inline std::vector<Step> steps()
{
    using host::App;
    return {
        // Windows: create, find, close and make again.
        {"a window with an empty label", [](App& app, const Runner&, Seen&) { return outcome(host::create_window(app, window_options(""))); },
         "invalid_argument: a window needs a label"},
        {"create a window", [](App& app, const Runner&, Seen&) { return outcome(host::create_window(app, window_options("one"))); }, "ok"},
        {"the same label again", [](App& app, const Runner&, Seen&) { return outcome(host::create_window(app, window_options("one"))); },
         "failed: a window labelled \"one\" already exists"},
        {"find it", [](App& app, const Runner&, Seen&) { return outcome(host::has_window(app, "one")); }, "true"},
        {"a label differs in letter case", [](App& app, const Runner&, Seen&) { return outcome(host::has_window(app, "One")); }, "false"},
        {"listen to its events", [](App& app, const Runner&, Seen& seen) {
             // The listener holds seen by reference, so the Seen passed in must outlive every
             // event the window can still send.
             return outcome(host::on_window_event(app, "one", [&seen](App&, host::WindowEvent& event) {
                 seen.window_events.push_back(event.label + (event.kind == host::WindowEventKind::close_requested ? " close_requested" : " destroyed"));
             }));
         }, "ok"},
        {"show", [](App& app, const Runner&, Seen&) { return outcome(host::show_window(app, "one")); }, "ok"},
        {"hide", [](App& app, const Runner&, Seen&) { return outcome(host::hide_window(app, "one")); }, "ok"},
        {"unminimize", [](App& app, const Runner&, Seen&) { return outcome(host::unminimize_window(app, "one")); }, "ok"},
        {"focus", [](App& app, const Runner&, Seen&) { return outcome(host::focus_window(app, "one")); }, "ok"},
        {"navigate", [](App& app, const Runner&, Seen&) { return outcome(host::navigate(app, "one", host::parse_url("about:blank").value())); }, "ok"},
        {"evaluate a script", [](App& app, const Runner&, Seen&) { return outcome(host::evaluate_script(app, "one", "1 + 1")); }, "ok"},
        {"set the badge through it", [](App& app, const Runner&, Seen&) { return outcome(host::set_badge_count(app, "one", 3)); }, "ok"},
        {"every request on a window that is not there", [](App& app, const Runner&, Seen&) {
             // Ten requests, each on window "two", which no row creates; the expected text has one
             // line per request, in this order.
             const host::Url url = host::parse_url("about:blank").value();
             std::string all;
             for (const std::string& result :
                  {outcome(host::show_window(app, "two")), outcome(host::hide_window(app, "two")),
                   outcome(host::unminimize_window(app, "two")), outcome(host::focus_window(app, "two")),
                   outcome(host::is_focused(app, "two")), outcome(host::navigate(app, "two", url)),
                   outcome(host::evaluate_script(app, "two", "1")), outcome(host::request_close(app, "two")),
                   outcome(host::on_window_event(app, "two", {})), outcome(host::set_badge_count(app, "two", 1))})
                 all += result + "\n";
             return all;
         }, [] {
             std::string all;
             // Ten lines, one for each request in the row above.
             for (int i = 0; i < 10; ++i)
                 all += "not_found: no window labelled \"two\"\n";
             return all;
         }()},
        {"a close request is queued", [](App& app, const Runner&, Seen& seen) {
             // The close is only queued: right after the request the window is still there and no
             // event has come.
             const std::string result = outcome(host::request_close(app, "one"));
             return result + (host::has_window(app, "one") ? ", still there" : ", gone") + " " +
                    std::to_string(seen.window_events.size()) + " events";
         }, "ok, still there 0 events"},
        {"and takes effect from the event loop", [](App& app, const Runner& runner, Seen& seen) {
             // Running the queued work delivers close_requested and then destroyed, and the window
             // is gone.
             runner.settle(app);
             std::string events;
             for (const std::string& event : seen.window_events)
                 events += event + "; ";
             return outcome(host::has_window(app, "one")) + ": " + events;
         }, "false: one close_requested; one destroyed; "},
        {"requests on the closed window", [](App& app, const Runner&, Seen&) { return outcome(host::show_window(app, "one")); },
         "not_found: no window labelled \"one\""},
        {"the label is free again", [](App& app, const Runner&, Seen&) { return outcome(host::create_window(app, window_options("one"))); }, "ok"},
        {"labels", [](App& app, const Runner&, Seen&) {
             std::string all;
             for (const std::string& label : host::window_labels(app))
                 all += label + ";";
             return all;
         }, "one;"},

        // Status-bar icons.
        {"an icon with an empty id", [](App& app, const Runner&, Seen&) { return outcome(host::create_status_icon(app, icon_settings(""))); },
         "invalid_argument: a status-bar icon needs an id"},
        {"an icon without an image", [](App& app, const Runner&, Seen&) { return outcome(host::create_status_icon(app, icon_settings("icon", image(0, 0)))); },
         "invalid_argument: the status-bar icon's image is not 0 by 0 RGBA pixels"},
        {"an icon whose pixels do not fill its size", [](App& app, const Runner&, Seen&) {
             // One byte short of 1024, yet the message still names the 16 by 16 that the image
             // claims.
             host::Image picture = image(16, 16);
             picture.rgba.pop_back();
             return outcome(host::create_status_icon(app, icon_settings("icon", picture)));
         }, "invalid_argument: the status-bar icon's image is not 16 by 16 RGBA pixels"},
        {"create an icon", [](App& app, const Runner&, Seen&) { return outcome(host::create_status_icon(app, icon_settings("icon"))); }, "ok"},
        {"the same id again", [](App& app, const Runner&, Seen&) { return outcome(host::create_status_icon(app, icon_settings("icon"))); },
         "failed: a status-bar icon with id \"icon\" already exists"},
        {"find it", [](App& app, const Runner&, Seen&) { return outcome(host::has_status_icon(app, "icon")) + outcome(host::has_status_icon(app, "Icon")); },
         "truefalse"},
        {"replace its menu", [](App& app, const Runner&, Seen&) { return outcome(host::set_status_icon_menu(app, "icon", host::Menu{})); }, "ok"},
        {"a menu for an icon that is not there", [](App& app, const Runner&, Seen&) { return outcome(host::set_status_icon_menu(app, "other", host::Menu{})); },
         "not_found: no status-bar icon with id \"other\""},

        // Menus and their accelerators.
        {"an item with a good accelerator", [](App& app, const Runner&, Seen&) {
             return outcome(host::new_item(app, "a", "A", host::Enabled::yes, "CmdOrCtrl+Shift+R"));
         }, "ok"},
        {"an item with no accelerator", [](App& app, const Runner&, Seen&) { return outcome(host::new_item(app, "a", "A", host::Enabled::yes, "")); }, "ok"},
        {"an unknown key", [](App& app, const Runner&, Seen&) { return outcome(host::new_item(app, "a", "A", host::Enabled::yes, "CmdOrCtrl+Nope")); },
         "invalid_argument: cannot parse accelerator \"CmdOrCtrl+Nope\": unknown key \"Nope\""},
        {"a bare letter", [](App& app, const Runner&, Seen&) {
             // A check item's accelerator is checked by the same rules as a plain item's.
             return outcome(host::new_check_item(app, "a", "A", host::Enabled::yes, host::Checked::no, "R"));
         }, "invalid_argument: cannot parse accelerator \"R\": only a function key may go without CmdOrCtrl, Control, Alt or Super"},
        {"an unknown modifier", [](App& app, const Runner&, Seen&) { return outcome(host::new_item(app, "a", "A", host::Enabled::yes, "Hyper+R")); },
         "invalid_argument: cannot parse accelerator \"Hyper+R\": unknown modifier \"Hyper\""},

        // Menus: ids and check marks.
        {"a check item's mark as made", [](App& app, const Runner&, Seen&) { return outcome(host::menu_item_checked(app, "app-mark")); },
         "ok false"},
        {"a plain item has no mark", [](App& app, const Runner&, Seen&) { return outcome(host::menu_item_checked(app, "app-plain")); },
         "not_found: no check item with id \"app-plain\" in the menus"},
        {"choose a check item in the menu bar: the handler reads the mark flipped", [](App& app, const Runner& runner, Seen&) {
             // app-mark was made unchecked, so the first choice reads it as true.
             return choose(app, runner, MenuIn::menu_bar, "app-mark");
         }, "app-mark ok true; "},
        {"chosen again, the mark comes back", [](App& app, const Runner& runner, Seen&) {
             // The second choice flips it back, and reading it afterwards gives the same false.
             const std::string read = choose(app, runner, MenuIn::menu_bar, "app-mark");
             return read + outcome(host::menu_item_checked(app, "app-mark"));
         }, "app-mark ok false; ok false"},
        {"choose a plain item", [](App& app, const Runner& runner, Seen&) { return choose(app, runner, MenuIn::menu_bar, "app-plain"); },
         "app-plain not_found: no check item with id \"app-plain\" in the menus; "},
        {"give the icon a menu with a check item", [](App& app, const Runner&, Seen&) { return replace_icon_menu(app); }, "ok"},
        {"choose it in the icon's menu", [](App& app, const Runner& runner, Seen&) { return choose(app, runner, MenuIn::icon, "icon-mark"); },
         "icon-mark ok false; "},
        {"and again", [](App& app, const Runner& runner, Seen&) {
             // icon-mark was made checked, so here the order is reversed: false on the first
             // choice, true on the second.
             const std::string read = choose(app, runner, MenuIn::icon, "icon-mark");
             return read + outcome(host::menu_item_checked(app, "icon-mark"));
         }, "icon-mark ok true; ok true"},
        {"ids made up across the application menu and the icon's", [](App& app, const Runner&, Seen&) { return made_up_ids(app); },
         "6 made up, 6 distinct"},
        {"replace the icon's menu with one made the same way", [](App& app, const Runner&, Seen&) { return replace_icon_menu(app); }, "ok"},
        {"the new menu's ids are new", [](App& app, const Runner&, Seen&) { return made_up_ids(app); }, "9 made up, 9 distinct"},
        {"the new menu's mark is the one chosen", [](App& app, const Runner& runner, Seen&) { return choose(app, runner, MenuIn::icon, "icon-mark"); },
         "icon-mark ok false; "},
        {"an id of the application in the form of the host's own", [](App& app, const Runner&, Seen&) {
             // The prefix alone is enough to be refused, even with nothing after it.
             return outcome(host::new_item(app, "host-item-1", "A", host::Enabled::yes, "")) + "\n" +
                    outcome(host::new_check_item(app, "host-item-", "A", host::Enabled::yes, host::Checked::no, ""));
         }, "invalid_argument: the menu item id \"host-item-1\" begins with \"host-item-\", which the host keeps for ids of its own\n"
            "invalid_argument: the menu item id \"host-item-\" begins with \"host-item-\", which the host keeps for ids of its own"},

        // Page calls.
        {"a call from the committed document", [](App& app, const Runner&, Seen&) { return call(app, page, page, "echo", R"({"a":1})"); },
         R"(answered: {"a":1})"},
        {"a call from a document of another origin", [](App& app, const Runner&, Seen&) {
             // The committed document is the page, but the caller's document is of another origin,
             // whose name the rejection gives.
             return call(app, "https://other.test/", page, "echo", "{}");
         }, "rejected: echo not allowed on window \"one\" from origin https://other.test"},
        {"a call of a document that a navigation replaced", [](App& app, const Runner&, Seen&) {
             // The navigation committed elsewhere, so the call of the replaced document is
             // rejected, naming that document's origin.
             return call(app, page, "https://other.test/next", "echo", "{}");
         }, "rejected: echo not allowed on window \"one\" from origin https://site.test"},
        {"a call before the first commit", [](App& app, const Runner&, Seen&) { return call(app, page, "", "echo", "{}"); },
         "rejected: echo not allowed on window \"one\" from origin https://site.test"},
        {"a NUL in the command name", [](App& app, const Runner&, Seen&) { return call(app, page, page, std::string("echo\0x", 6), "{}"); },
         std::string("rejected: command echo\0x not found", 34)},
        {"a lone surrogate in the command name", [](App& app, const Runner&, Seen&) { return call(app, page, page, "echo\xed\xa0\x80", "{}"); },
         "rejected: command echo\xed\xa0\x80 not found"},
        {"a NUL after the arguments", [](App& app, const Runner&, Seen&) { return call(app, page, page, "echo", std::string("{}\0 not json {{{", 16)); },
         "rejected: invalid args for command `echo`: the call's arguments hold a NUL byte"},
        {"arguments that are not an object", [](App& app, const Runner&, Seen&) { return call(app, page, page, "echo", "[]"); },
         "rejected: invalid args for command `echo`: expected an object"},
        {"a command no one takes", [](App& app, const Runner&, Seen&) { return call(app, page, page, "nothing", "{}"); },
         "rejected: command nothing not found"},
        {"a host command this host lacks", [](App& app, const Runner&, Seen&) { return call(app, page, page, "host/nothing/at_all", "{}"); },
         "rejected: host/nothing/at_all is not available on this host"},
        {"a mail link that attaches a file", [](App& app, const Runner&, Seen&) {
             return call(app, page, page, "host/opener/open_url", R"({"url":"mailto:a@b.test?attach=/etc/passwd"})");
         }, "rejected: not allowed to open url mailto:a@b.test?attach=/etc/passwd: it is outside the opener's scope"},
        {"a mail link that inserts a file into the body", [](App& app, const Runner&, Seen&) {
             return call(app, page, page, "host/opener/open_url", R"({"url":"mailto:a@b.test?subject=x&insert=%2Fetc%2Fpasswd"})");
         }, "rejected: not allowed to open url mailto:a@b.test?subject=x&insert=%2Fetc%2Fpasswd: it is outside the opener's scope"},
        {"a mail link whose fragment reads as a field", [](App& app, const Runner&, Seen&) {
             return call(app, page, page, "host/opener/open_url", R"({"url":"mailto:a@b.test#?attach=/etc/passwd"})");
         }, "rejected: not allowed to open url mailto:a@b.test#?attach=/etc/passwd: it is outside the opener's scope"},
    };
}

// --- deep links --------------------------------------------------------------------------------
// A second application, for links that come before any page has loaded: built from deep_link_builder()
// and deep_link_context(), with no window until the table opens one.

inline constexpr char link_scheme[] = "contract-link";

inline host::Builder deep_link_builder()
{
    // The same application as builder(), with the deep-link service added.
    host::Builder made = builder();
    host::add_deep_link_service(made);
    return made;
}

inline host::Context deep_link_context()
{
    host::Context context;
    // Declares the one scheme, contract-link, under the deep-link plugin's desktop settings.
    context.config.plugins["deep-link"] = {{"desktop", {{"schemes", {link_scheme}}}}};
    return context;
}

inline std::string events(const Seen& seen)
{
    // For example "1 events" and then one payload per line.
    std::string all = std::to_string(seen.deep_links.size()) + " events";
    for (const std::string& payload : seen.deep_links)
        all += "\n" + payload;
    return all;
}

inline std::vector<Step> deep_link_steps()
{
    using host::App;
    return {
        {"listen for deep links", [](App& app, const Runner&, Seen& seen) {
             // The registration's result is not checked; the row answers "ok" itself.
             host::on_deep_link(app, [&seen](App&, std::string_view payload) { seen.deep_links.emplace_back(payload); });
             return std::string("ok");
         }, "ok"},
        {"links before any page has loaded wait", [](App& app, const Runner& runner, Seen& seen) {
             // Handed over before any window exists, so the links are held back, and settling the
             // queue still gives no event.
             runner.hand_over(app, {"contract-link://auth?code=cold", "https://example.test/"});
             runner.settle(app);
             return events(seen);
         }, "0 events"},
        {"a list with no link of the scheme is no event", [](App& app, const Runner& runner, Seen& seen) {
             // None of these has the scheme: contract-linked is a longer scheme, and the bare word
             // has no colon.
             runner.hand_over(app, {"https://example.test/", "mailto:a@b.test", "contract-linked://auth", "contract-link"});
             runner.settle(app);
             return events(seen);
         }, "0 events"},
        {"open a window", [](App& app, const Runner&, Seen&) { return outcome(host::create_window(app, window_options("one"))); }, "ok"},
        {"once its page has loaded the waiting links arrive, once, without the other schemes", [](App& app, const Runner& runner, Seen& seen) {
             // Waits for the first event, then settles once more so that a second event, if any,
             // would show in the count.
             runner.wait_until(app, [&seen] { return !seen.deep_links.empty(); });
             runner.settle(app);
             return events(seen);
         }, "1 events\n[\"contract-link://auth?code=cold\"]"},
        {"a link after that arrives at once, its scheme in any case", [](App& app, const Runner& runner, Seen& seen) {
             seen.deep_links.clear();
             // Matched without regard to case; the ftp link is dropped, and with no settle the
             // event has already come by the time hand_over returns.
             runner.hand_over(app, {"CONTRACT-LINK://auth?code=warm", "ftp://example.test/"});
             return events(seen);
         }, "1 events\n[\"CONTRACT-LINK://auth?code=warm\"]"},
        {"invalid bytes arrive as U+FFFD", [](App& app, const Runner& runner, Seen& seen) {
             seen.deep_links.clear();
             // The percent escape stays as text, while each raw byte that is not valid UTF-8
             // becomes one U+FFFD.
             runner.hand_over(app, {"contract-link://auth?code=%FF\xff\xc3"});
             return events(seen);
         }, "1 events\n[\"contract-link://auth?code=%FF\xef\xbf\xbd\xef\xbf\xbd\"]"},
        {"two links of one hand-over are one event, in their order", [](App& app, const Runner& runner, Seen& seen) {
             seen.deep_links.clear();
             // One hand-over gives one event, and its payload lists the links in the order given,
             // not sorted.
             runner.hand_over(app, {"contract-link://auth?code=2", "contract-link://auth?code=1"});
             runner.settle(app);
             return events(seen);
         }, "1 events\n[\"contract-link://auth?code=2\",\"contract-link://auth?code=1\"]"},
    };
}

} // namespace contract
