/*
 * Tests the application menu that the shell builds, and its menu handler, against a headless host.
 * The helpers turn a host::Menu into one text line per submenu, so a whole menu can be compared as
 * strings. They also gather ids of two kinds: those of plain and check items, which the shell
 * assigns, and those of every other item, which the host makes up. With these, tests check that
 * ids never cross between the app menu and the status-icon menu. Each test drives the app() of the
 * ShellTest fixture and reads the host's call log, where an empty log means no shell action ran.
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/app_menu.h"
#include "lib/status_icon.h"

#include <set>
#include <string>
#include <vector>

namespace {

namespace headless = host::headless;
using Texts = std::vector<std::string>;

// Gives each standard item kind the name printed inside angle brackets in an outline. Every listed
// enumerator returns inside the switch, so "?" is reached only for a value outside them.
const char* standard_name(host::StandardItem kind)
{
    switch (kind) {
    case host::StandardItem::about: return "About";
    case host::StandardItem::hide: return "Hide";
    case host::StandardItem::hide_others: return "Hide Others";
    case host::StandardItem::show_all: return "Show All";
    case host::StandardItem::quit: return "Quit";
    case host::StandardItem::close_window: return "Close Window";
    case host::StandardItem::undo: return "Undo";
    case host::StandardItem::redo: return "Redo";
    case host::StandardItem::cut: return "Cut";
    case host::StandardItem::copy: return "Copy";
    case host::StandardItem::paste: return "Paste";
    case host::StandardItem::select_all: return "Select All";
    case host::StandardItem::fullscreen: return "Fullscreen";
    case host::StandardItem::minimize: return "Minimize";
    case host::StandardItem::maximize: return "Maximize";
    }
    return "?";
}

// "Title: entry, entry, ..." per submenu; a standard item as "<Kind>", with its text when it has one.
Texts outline(const host::Menu& menu)
{
    // One line per top-level entry. A top-level entry that is not a submenu is printed as "not a
    // submenu:" rather than skipped, so a misbuilt top level breaks the expected text.
    Texts lines;
    for (const host::MenuItem& submenu : menu.items) {
        std::string line = submenu.kind == host::MenuItemKind::submenu ? submenu.text + ":" : "not a submenu:";
        if (!submenu.enabled)
            line += " (disabled)";
        // Only the children of each top-level entry are printed. Nested items fall to the default
        // branch and show as id and text, without their own children.
        for (const host::MenuItem& item : submenu.items) {
            line += " ";
            switch (item.kind) {
            case host::MenuItemKind::separator: line += "---"; break;
            case host::MenuItemKind::standard:
                line += std::string("<") + standard_name(item.standard) + ">";
                if (!item.text.empty())
                    line += "\"" + item.text + "\"";
                break;
            default:
                // Plain, check and any other kind print id, quoted text, accelerator and a
                // disabled mark run together, for example settings"Settings…"CmdOrCtrl+, as in the
                // expected outline below.
                line += item.id + "\"" + item.text + "\"" + item.accelerator + (item.enabled ? "" : "(disabled)");
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Walks every level, keeping only plain and check ids, the ones the shell sets. Into a set, so an
// id seen again in a later rebuild merges.
void collect_ids(const std::vector<host::MenuItem>& items, std::set<std::string>& ids)
{
    for (const host::MenuItem& item : items) {
        if (item.kind == host::MenuItemKind::plain || item.kind == host::MenuItemKind::check)
            ids.insert(item.id);
        collect_ids(item.items, ids);
    }
}

// The ids of the items that the shell gives none: separators, standard items, submenus.
void collect_made_up(const std::vector<host::MenuItem>& items, std::vector<std::string>& ids)
{
    // Collects into a vector rather than a set, so a repeated made-up id survives and the
    // distinctness check can count it.
    for (const host::MenuItem& item : items) {
        if (item.kind != host::MenuItemKind::plain && item.kind != host::MenuItemKind::check)
            ids.push_back(item.id);
        collect_made_up(item.items, ids);
    }
}

// Adds app-menu access and item choosing on top of the app() and window() of ShellTest.
class AppMenu : public testing_support::ShellTest {
protected:
    const host::Menu& menu()
    {
        const host::Menu* found = headless::app_menu(app());
        EXPECT_NE(found, nullptr);
        return *found;
    }
    void choose(std::string_view id) { headless::choose_menu_item(app(), id); }
    // The page-load count of a labelled window; reload tests compare it before and after a choice.
    int loads(std::string_view label) { return window(label)->loads; }
};

} // namespace

TEST_F(AppMenu, HasFiveSubmenusInOrder)
{
    // Standard items carry no id in the outline, only their kind and any custom text. That is why
    // only settings, new_stream and reload show ids.
    const Texts expected{
        "Varnelode: <About>\"About Varnelode\" --- settings\"Settings…\"CmdOrCtrl+, --- <Hide> <Hide Others> <Show All> "
        "--- <Quit>",
        "File: new_stream\"New Stream…\"CmdOrCtrl+N --- <Close Window>",
        "Edit: <Undo> <Redo> --- <Cut> <Copy> <Paste> <Select All>",
        "View: reload\"Reload\"CmdOrCtrl+R --- <Fullscreen>",
        "Window: <Minimize> <Maximize>",
    };
    EXPECT_EQ(outline(menu()), expected);
}

TEST_F(AppMenu, AboutCarriesNameVersionAndWebsite)
{
    // Per the expected outline, index 8 of the first submenu is Quit: About, ---, settings, ---,
    // Hide, Hide Others, Show All, ---, Quit. So About carries the about data and Quit carries
    // none.
    const host::MenuItem& about = menu().items.at(0).items.at(0);
    ASSERT_TRUE(about.about);
    EXPECT_EQ(about.about->name, "Varnelode");
    EXPECT_EQ(about.about->version, "0.2.4");
    EXPECT_EQ(about.about->website, "https://varnelode.com");
    EXPECT_FALSE(menu().items.at(0).items.at(8).about);
}

TEST_F(AppMenu, IdsAreDisjointFromTheStatusBarMenusAndEachHandlerIgnoresTheOthers)
{
    std::set<std::string> app_ids, tray_ids;
    collect_ids(menu().items, app_ids);
    EXPECT_EQ(app_ids, (std::set<std::string>{"settings", "new_stream", "reload"}));
    // Builds the status menu both signed out and signed in with one find, gathering the tray ids
    // of both forms.
    for (const bool signed_in : {false, true}) {
        ASSERT_FALSE(headless::call(app(), "main", "desktop_update",
                                    {{"update", {{"signed_in", signed_in},
                                                 {"latest", {{{"title", "t"}, {"stream", "s"}, {"path", "/p"}}}}}}})
                         .rejection);
        collect_ids(headless::status_icon_menu(app(), "varnelode")->items, tray_ids);
    }
    // Neither form built here has "none", which the next test shows among the shell's status-menu
    // ids, so it is added by hand.
    tray_ids.insert("none");
    for (const std::string& id : app_ids)
        EXPECT_EQ(tray_ids.count(id), 0u) << id;

    // Each handler is fed the other menu's ids and must make no host call, so an id routed to the
    // wrong handler is inert.
    for (const std::string& id : tray_ids) {
        SCOPED_TRACE(id);
        headless::clear_log(app());
        shell::handle_app_menu(app(), host::MenuEvent{id});
        EXPECT_EQ(headless::log(app()), Texts{});
    }
    for (const std::string& id : app_ids) {
        SCOPED_TRACE(id);
        headless::clear_log(app());
        shell::handle_tray_menu(app(), host::MenuEvent{id});
        EXPECT_EQ(headless::log(app()), Texts{});
    }
}

// The host's ids stay apart from the shell's in every menu the shell installs, and from one another
// across menus and rebuilds: choosing one reaches no shell action.
TEST_F(AppMenu, IdsTheHostMakesUpAreDistinctAndNeverTheShells)
{
    std::vector<std::string> made_up;
    std::set<std::string> shell_ids;
    // Records both the host-made ids and the shell ids of one menu. It is used for the app menu
    // and again after each update.
    const auto take = [&](const host::Menu& from) {
        collect_made_up(from.items, made_up);
        collect_ids(from.items, shell_ids);
    };
    take(menu());
    struct Form {
        const char* name;
        bool signed_in;
        int finds;
    };
    // Signed out, signed in with zero and two finds, then signed out again. The repeat shows that
    // a rebuild of an earlier form gets fresh host-made ids rather than reusing the first ones.
    for (const Form& form : {Form{"signed out", false, 0}, Form{"no finds", true, 0}, Form{"two finds", true, 2},
                             Form{"signed out again", false, 0}}) {
        SCOPED_TRACE(form.name);
        nlohmann::json latest = nlohmann::json::array();
        for (int n = 0; n < form.finds; ++n)
            latest.push_back({{"title", "t"}, {"stream", "s"}, {"path", "/p" + std::to_string(n)}});
        ASSERT_FALSE(
            headless::call(app(), "main", "desktop_update", {{"update", {{"signed_in", form.signed_in}, {"latest", latest}}}})
                .rejection);
        take(*headless::status_icon_menu(app(), "varnelode"));
    }
    EXPECT_EQ(shell_ids, (std::set<std::string>{"settings", "new_stream", "reload", "signin", "none", "head", "find:0",
                                                "find:1", "pause", "open", "quit"}));
    // The set drops duplicates, so equal sizes mean no made-up id repeats across all five menus.
    const std::set<std::string> distinct(made_up.begin(), made_up.end());
    EXPECT_EQ(distinct.size(), made_up.size());
    for (const std::string& id : made_up) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shell_ids.count(id), 0u);
        headless::clear_log(app());
        // Goes through the host's menu dispatch, so a made-up id must reach no shell action.
        choose(id);
        EXPECT_EQ(headless::log(app()), Texts{});
    }
}

TEST_F(AppMenu, SettingsAndNewStreamOpenTheirWindowsOnce)
{
    choose("settings");
    choose("new_stream");
    ASSERT_NE(window("settings"), nullptr);
    ASSERT_NE(window("create"), nullptr);
    EXPECT_EQ(window("settings")->url, "https://varnelode.com/settings");
    EXPECT_EQ(window("create")->url, "https://varnelode.com/create");

    // The second choice of settings only shows and focuses the open window. The three labels are
    // main, settings and create.
    headless::clear_log(app());
    choose("settings");
    EXPECT_EQ(headless::log(app()), (Texts{"show settings", "focus settings"}));
    EXPECT_TRUE(window("settings")->focused);
    EXPECT_EQ(host::window_labels(app()).size(), 3u);
}

TEST_F(AppMenu, ReloadReloadsTheFocusedWindowOnly)
{
    choose("settings");
    choose("new_stream");
    headless::focus(app(), "settings");
    // Counts are taken after both windows exist, so only the reload's own effect is measured.
    const int main_loads = loads("main"), create_loads = loads("create"), settings_loads = loads("settings");

    choose("reload");

    EXPECT_EQ(loads("settings"), settings_loads + 1);
    // The reload runs location.reload() in the focused page alone; main and create keep their
    // counts and run no script.
    EXPECT_EQ(window("settings")->scripts, Texts{"location.reload()"});
    EXPECT_EQ(loads("main"), main_loads);
    EXPECT_EQ(loads("create"), create_loads);
    EXPECT_TRUE(window("main")->scripts.empty());
}

TEST_F(AppMenu, ReloadWithNoWindowFocusedDoesNothing)
{
    choose("settings");
    // With nothing focused, reload has no target. The same holds below once settings is closed and
    // main is only hidden.
    headless::unfocus_all(app());
    headless::clear_log(app());
    choose("reload");
    EXPECT_EQ(headless::log(app()), Texts{});

    headless::click_close(app(), "settings");
    headless::click_close(app(), "main"); // hidden
    headless::clear_log(app());
    choose("reload");
    EXPECT_EQ(headless::log(app()), Texts{});
}

TEST_F(AppMenu, ReloadSkipsAWindowWhoseFocusQueryFails)
{
    // create is listed first, so the injected is_focused failure hits create's query. Reload skips
    // that window and still finds the focused main.
    choose("new_stream"); // "create" comes before "main" in the host's list
    headless::focus(app(), "main");
    headless::fail_next(headless::Op::is_focused);
    choose("reload");
    EXPECT_EQ(window("main")->scripts, Texts{"location.reload()"});
}

TEST_F(AppMenu, IdsThatDifferInCaseOrBlanksDoNothing)
{
    // Ids are matched exactly, so a case change, a surrounding space, a hyphen, a dropped
    // underscore or the empty id all fall through.
    for (const char* id : {"Reload", "reload ", " settings", "SETTINGS", "new-stream", "newstream", ""}) {
        SCOPED_TRACE(id);
        headless::clear_log(app());
        shell::handle_app_menu(app(), host::MenuEvent{id});
        EXPECT_EQ(headless::log(app()), Texts{});
    }
}

TEST_F(AppMenu, AnItemTheHostRefusesFailsTheWholeMenu)
{
    struct Row {
        const char* name;
        headless::Op op;
        int skip;
    };
    // skip is how many calls of op succeed before the failing one. For new_submenu, 4 hits the
    // fifth submenu, Window. For new_separator, 4 hits Edit's separator, after the first submenu's
    // three and File's one.
    const std::vector<Row> rows{
        {"About", headless::Op::new_standard_item, 0},
        {"Settings…", headless::Op::new_item, 0},
        {"the Window submenu", headless::Op::new_submenu, 4},
        {"a separator of Edit", headless::Op::new_separator, 4},
        {"the menu", headless::Op::new_menu, 0},
        {"the last append", headless::Op::append, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::fail_next(row.op, row.skip);
        // The build stops at the refused item and returns that error.
        const host::Result<host::Menu> made = shell::app_menu(app());
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().message.starts_with("injected failure")) << made.error().message;
        // The planned failure was used up by this build, not left for the next.
        EXPECT_TRUE(shell::app_menu(app()));
    }
}
