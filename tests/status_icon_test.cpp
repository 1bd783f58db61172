/*
 * Tests the status-bar icon and its tray menu by driving the started application through the
 * headless host. The StatusBarMenu fixture gives the app a Desk whose clock reads m_now, so wait()
 * moves time without sleeping. page_update() plays the main page's "desktop_update" call, which
 * rebuilds the menu; menu() flattens the current tray menu with entry(), and with_fixed() appends
 * the tail the tests expect after the part that varies. Tests cover the signed-out, no-finds and
 * finds forms, how item ids are parsed and acted on, the one-hour pause and its check mark, failed
 * builds and failed setup. Separate tests call shorten, find_text and find_index directly.
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/desk.h"
#include "lib/embedded.h"
#include "lib/status_icon.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace headless = host::headless;
using Texts = std::vector<std::string>;

// One line per entry of a menu: "id \"text\"", with " disabled", the check mark and the accelerator.
std::string entry(const host::MenuItem& item)
{
    // A separator prints as "---" with no id, so any two separators compare equal whatever their
    // ids.
    if (item.kind == host::MenuItemKind::separator)
        return "---";
    std::string line = item.id;
    // The check state comes right after the id, before the quoted text, giving for example "pause
    // [x] \"Pause notifications for 1 hour\"".
    if (item.kind == host::MenuItemKind::check)
        line += item.checked ? " [x]" : " [ ]";
    line += " \"" + item.text + "\"";
    if (!item.enabled)
        line += " disabled";
    if (!item.accelerator.empty())
        line += " " + item.accelerator;
    return line;
}

// A null menu gives an empty list, so a missing icon compares as a menu with no entries instead of
// dereferencing null.
Texts entries(const host::Menu* menu)
{
    Texts lines;
    if (menu) {
        for (const host::MenuItem& item : menu->items)
            lines.push_back(entry(item));
    }
    return lines;
}

// The pause item is fourth from the end of this tail, which CheckMarkIsSetFromThePauseAtEachBuild
// reads as size() - 4. Its size is also counted in EveryFindGetsAnItem.
const Texts fixed_entries{
    "---",
    "pause [ ] \"Pause notifications for 1 hour\"",
    "open \"Open Varnelode\" CmdOrCtrl+O",
    "---",
    "quit \"Quit Varnelode\" CmdOrCtrl+Q",
};

// The vector is taken by value, so the caller's braced list is extended in place and returned.
Texts with_fixed(Texts first)
{
    first.insert(first.end(), fixed_entries.begin(), fixed_entries.end());
    return first;
}

// The application as started, its Desk on a clock that the test moves; the user works the status-bar
// menu while pages hand over updates.
class StatusBarMenu : public ::testing::Test {
protected:
    // The Desk's clock lambda captures this and reads m_now, so the Desk must not outlive the
    // fixture. The Desk goes into the options before started(), so the app is built around it from
    // the start.
    StatusBarMenu()
    {
        auto desk = std::make_shared<shell::Desk>();
        desk->now = [this] { return m_now; };
        shell::StartOptions options = testing_support::test_options();
        options.desk = desk;
        m_app = testing_support::started(std::move(options));
    }

    host::App& app() { return *m_app; }
    shell::Desk& desk() { return host::state<shell::Desk>(app()); }
    const headless::WindowRecord& main_window() { return *headless::window(app(), "main"); }
    // Rebuilt from the host's current tray menu on each call, so comparing two calls shows whether
    // a build replaced the menu.
    Texts menu() { return entries(headless::status_icon_menu(app(), "varnelode")); }

    // n finds, "Find <i>" in "Stream", at "/s/<prefix><i>".
    static json finds(int n, const std::string& prefix = "")
    {
        // For example, finds(2, "new") gives "Find 0" at "/s/new0" and "Find 1" at "/s/new1", and
        // paths(2, "new") gives the same two paths to compare with desk().find_paths.
        json list = json::array();
        for (int i = 0; i < n; ++i)
            list.push_back({{"title", "Find " + std::to_string(i)}, {"stream", "Stream"},
                            {"path", "/s/" + prefix + std::to_string(i)}});
        return list;
    }
    static Texts paths(int n, const std::string& prefix = "")
    {
        Texts list;
        for (int i = 0; i < n; ++i)
            list.push_back("/s/" + prefix + std::to_string(i));
        return list;
    }

    host::Reply page_update(bool signed_in, json latest = json::array())
    {
        // Called on the main window as the page would call it; latest defaults to an empty array,
        // which is the no-finds case. The reply is returned so tests can check that it was not
        // rejected.
        return headless::call(app(), "main", "desktop_update",
                              json{{"update", {{"signed_in", signed_in}, {"latest", std::move(latest)}}}});
    }
    // Goes through the host's menu choice. OtherIdsDoNothingHere calls handle_tray_menu directly
    // instead.
    void choose(std::string_view id) { headless::choose_menu_item(app(), id); }
    // Only moves the fake clock and runs nothing, so anything built from the time changes only
    // when it is read again or at the next build.
    void wait(std::chrono::nanoseconds time) { m_now += time; }

    shell::Instant m_now = shell::Instant{} + 1000h;
    host::AppHandle m_app;
};

} // namespace

// --- the icon ----------------------------------------------------------------------------------------

TEST_F(StatusBarMenu, IconIsCreatedAtStartUpAsATemplateWithTheNoFindsMenu)
{
    const host::StatusIconOptions* icon = headless::status_icon(app(), "varnelode");
    // The icon exists straight after start-up, and its menu is the no-finds form before any page
    // has sent an update.
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->template_image);
    EXPECT_EQ(icon->tooltip, "Varnelode");
    EXPECT_TRUE(icon->menu_on_left_click);
    EXPECT_TRUE(icon->on_menu_event);
    EXPECT_EQ(icon->image.width, 44u);
    EXPECT_EQ(icon->image.height, 44u);
    EXPECT_EQ(menu(), with_fixed({"none \"No finds yet\" disabled"}));
}

TEST(StatusIconImage, IsTheCreatureInBlackDrawnInAlpha)
{
    const std::span<const std::uint8_t> png = embedded::status_icon_png;
    // Makes the header bytes read below, up to index 28, lie inside the data.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    EXPECT_EQ(png[28], 0) << "not interlaced";

    const host::Result<host::Image> image = host::decode_png(png);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 44u);
    ASSERT_EQ(image->height, 44u);
    // Pixels are 4 bytes in rows of 44, and alpha is the fourth byte. For example, (16, 25) reads
    // byte (25 * 44 + 16) * 4 + 3 = 4467.
    auto alpha = [&](int column, int row) { return image->rgba[static_cast<std::size_t>((row * 44 + column) * 4 + 3)]; };

    // The box starts inverted (left 44, right -1), so the first visible pixel sets all four edges;
    // partial counts pixels with alpha strictly between 0 and 255.
    int left = 44, right = -1, top = 44, bottom = -1, partial = 0;
    for (int row = 0; row < 44; ++row) {
        for (int column = 0; column < 44; ++column) {
            const std::size_t at = static_cast<std::size_t>((row * 44 + column) * 4);
            // RGB must be zero for every pixel, transparent ones included, so the shape is carried
            // by alpha alone.
            ASSERT_EQ(image->rgba[at] | image->rgba[at + 1] | image->rgba[at + 2], 0) << column << "," << row;
            if (alpha(column, row) == 0)
                continue;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            partial += alpha(column, row) < 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 38);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 42);
    EXPECT_GT(partial, 100) << "anti-aliased edges";
    // Eyes: an opaque pupil inside a transparent ring, side by side.
    for (const int pupil : {16, 29}) {
        SCOPED_TRACE(pupil);
        EXPECT_EQ(alpha(pupil, 25), 255);
        EXPECT_EQ(alpha(pupil, 21), 0);
        EXPECT_EQ(alpha(pupil, 28), 0);
    }
    EXPECT_EQ(alpha(12, 25), 0);
    EXPECT_EQ(alpha(22, 25), 255); // between the eyes
    EXPECT_EQ(alpha(22, 2), 0);    // between the ears
    EXPECT_EQ(alpha(6, 4), 255);   // an ear
}

// --- the menu's forms --------------------------------------------------------------------------------

TEST_F(StatusBarMenu, SignedOutShowsSignInWhateverTheFindsAndKeepsTheOldPaths)
{
    // The first update stores three paths. The signed-out update shows sign-in and leaves
    // find_paths at those three instead of "/s/new0" and "/s/new1".
    page_update(true, finds(3));
    page_update(false, finds(2, "new"));
    EXPECT_EQ(menu(), with_fixed({"signin \"Sign in to Varnelode…\""}));
    EXPECT_EQ(desk().find_paths, paths(3));
}

TEST_F(StatusBarMenu, NoFindsFormHasNoHeadingAndKeepsTheOldPaths)
{
    // An empty list shows the disabled "none" item and likewise leaves the three earlier paths in
    // place.
    page_update(true, finds(3));
    page_update(true);
    EXPECT_EQ(menu(), with_fixed({"none \"No finds yet\" disabled"}));
    EXPECT_EQ(desk().find_paths, paths(3));
}

TEST_F(StatusBarMenu, OneFindUnderTheHeading)
{
    page_update(true, finds(1));
    // The heading is disabled and each find gets the id "find:<index>". These finds give no unread
    // flag, and the text carries no mark.
    EXPECT_EQ(menu(), with_fixed({"head \"Latest finds\" disabled", "find:0 \"Find 0 — Stream\""}));
    EXPECT_EQ(desk().find_paths, paths(1));
}

TEST_F(StatusBarMenu, EveryFindGetsAnItem)
{
    // No cap applies: the menu holds the heading, all 150 finds and the fixed tail, with find i at
    // index i + 1 because the heading comes first.
    page_update(true, finds(150));
    const host::Menu* tray = headless::status_icon_menu(app(), "varnelode");
    ASSERT_NE(tray, nullptr);
    ASSERT_EQ(tray->items.size(), 1u + 150u + fixed_entries.size());
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(tray->items[static_cast<std::size_t>(i) + 1].id, "find:" + std::to_string(i));
    EXPECT_EQ(desk().find_paths, paths(150));
}

TEST_F(StatusBarMenu, FindTexts)
{
    // Each Find is built as title, stream, path and unread flag; an unread find gets a "● "
    // prefix. The "longest" row shows the title cut at 60 code points and the stream at 28, joined
    // by " — ".
    struct Row {
        const char* name;
        shell::Find find;
        std::string text;
    };
    const std::string title60(60, 't'), title61(61, 't'), stream28(28, 's'), stream29(29, 's');
    // Only leading and trailing white space is trimmed, and U+3000 counts as white space, so a
    // title of only white space leaves an empty title and two spaces after the mark.
    const std::vector<Row> rows{
        {"read", {"A find", "Birds", "/p", false}, "A find — Birds"},
        {"unread", {"A find", "Birds", "/p", true}, "● A find — Birds"},
        {"longest", {title61, stream29, "/p", true},
         "● " + std::string(59, 't') + "… — " + std::string(27, 's') + "…"},
        {"white space around words", {"  Spaced  title\t", "\n Birds ", "/p", false}, "Spaced  title — Birds"},
        {"white space inside stays", {"line\nbreak", "a\tb", "/p", false}, "line\nbreak — a\tb"},
        {"title of white space only", {" \u3000\t", "Birds", "/p", true}, "●  — Birds"},
        {"exact lengths", {title60, stream28, "/p", false}, title60 + " — " + stream28},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shell::find_text(row.find), row.text);
    }
}

TEST(Shorten, CountsCodePointsAndTrimsUnicodeWhiteSpace)
{
    struct Row {
        const char* name;
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const std::string x59(59, 'x');
    // Text is trimmed first, then counted in code points. Past max, max - 1 points are kept,
    // trailing white space is dropped, and "…" is added. For example, 58 a, a space and bbbbb is
    // 64 points; the first 59 end in the space, which is dropped. Likewise 50 a and 20 spaces keep
    // 50 a. A modifier pair after 59 x is cut after the x, and with max 1 only "…" remains.
    const std::vector<Row> rows{
        {"short", "abc", 60, "abc"},
        {"60 fits", std::string(60, 'a'), 60, std::string(60, 'a')},
        {"61 is cut to 59 and an ellipsis", std::string(61, 'a'), 60, std::string(59, 'a') + "…"},
        {"29 of 28", std::string(29, 'b'), 28, std::string(27, 'b') + "…"},
        {"trimmed before counting", "   " + std::string(60, 'a') + "  \n", 60, std::string(60, 'a')},
        {"white space at the cut is dropped", std::string(58, 'a') + " " + "bbbbb", 60, std::string(58, 'a') + "…"},
        {"several spaces at the cut", std::string(50, 'a') + std::string(20, ' ') + "b", 60, std::string(50, 'a') + "…"},
        {"only white space", " \t\n\u00a0\u2003\u3000\u2028\u2029\u202f\u205f\u1680\u0085\v\f\r", 60, ""},
        {"zero width space and BOM are not white space", "\u200bword\ufeff", 60, "\u200bword\ufeff"},
        {"astral characters count once", std::string() + "\U0001F600" + std::string(59, 'a'), 60,
         "\U0001F600" + std::string(59, 'a')},
        {"astral characters are never split", std::string(58, 'a') + "\U0001F600\U0001F600\U0001F600", 60,
         std::string(58, 'a') + "\U0001F600…"},
        {"a modifier sequence may be cut between its code points", x59 + "\U0001F44B\U0001F3FD", 60,
         x59 + "…"},
        {"two-byte letters count once", std::string(59, 'a') + "é", 60, std::string(59, 'a') + "é"},
        {"bytes that are not UTF-8 stand alone", std::string(61, '\xff'), 60, std::string(59, '\xff') + "…"},
        {"max of one", "ab", 1, "…"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shell::shorten(row.text, row.max), row.expected);
    }
}

// --- choosing items ----------------------------------------------------------------------------------

TEST(FindIndex, AcceptsAnOptionalPlusAndDigitsUpToTheLargestUnsigned)
{
    struct Row {
        const char* digits;
        std::optional<std::uint64_t> index;
    };
    // One optional leading plus and then ASCII digits are accepted, leading zeros included, up to
    // UINT64_MAX. One more than that, any sign other than a single plus, white space, hex prefixes
    // and non-ASCII bytes all give nullopt.
    const std::vector<Row> rows{
        {"0", 0}, {"2", 2}, {"+2", 2}, {"002", 2}, {"+0002", 2},
        {"18446744073709551615", UINT64_MAX}, {"000018446744073709551615", UINT64_MAX},
        {"", std::nullopt}, {"+", std::nullopt}, {"++2", std::nullopt}, {"-1", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt}, {"0x1", std::nullopt},
        {"18446744073709551616", std::nullopt}, {"99999999999999999999", std::nullopt}, {"\xd9\xa1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.digits);
        EXPECT_EQ(shell::find_index(row.digits), row.index);
    }
}

TEST_F(StatusBarMenu, ChoosingAFindOpensItsPageInTheMainWindow)
{
    page_update(true, finds(3));
    for (const char* id : {"find:2", "find:+2", "find:002"}) {
        SCOPED_TRACE(id);
        // Closing the window hides it first, so each choice must show it again. "+2" and "002"
        // reach find 2 just as "2" does.
        headless::click_close(app(), "main");
        choose(id);
        EXPECT_EQ(main_window().url, "https://varnelode.com/s/2");
        EXPECT_TRUE(main_window().visible);
        EXPECT_TRUE(main_window().focused);
    }
}

TEST_F(StatusBarMenu, FindIdsThatChooseNothingDoNothing)
{
    page_update(true, finds(3));
    headless::click_close(app(), "main");
    headless::clear_log(app());
    // Ids whose index does not parse, or parses past the three finds (3 and UINT64_MAX), and ids
    // without the exact "find:" prefix run no host operation at all, as the empty log shows.
    for (const char* id : {"find:", "find:+", "find:-1", "find: 1", "find:1a", "find:3", "find:18446744073709551615",
                           "find:18446744073709551616", "Find:1", "find1"}) {
        SCOPED_TRACE(id);
        choose(id);
        EXPECT_EQ(headless::log(app()), Texts{});
        EXPECT_FALSE(main_window().visible);
    }
}

TEST_F(StatusBarMenu, AFindWhosePathIsNotASitePathOnlyBringsTheMainWindowBack)
{
    // The path lacks a leading "/", so no page is loaded; the window is only unminimized, shown
    // and focused, in that order.
    page_update(true, json::array({{{"title", "t"}, {"stream", "s"}, {"path", "s/relative"}}}));
    headless::clear_log(app());
    choose("find:0");
    EXPECT_EQ(headless::log(app()), (Texts{"unminimize main", "show main", "focus main"}));
}

TEST_F(StatusBarMenu, SignInOpenAndQuit)
{
    headless::click_close(app(), "main");
    choose("signin");
    EXPECT_EQ(main_window().url, "https://varnelode.com/sign-in");
    EXPECT_TRUE(main_window().visible);

    headless::minimize(app(), "main");
    choose("open");
    EXPECT_FALSE(main_window().minimized);
    EXPECT_TRUE(main_window().focused);

    // exit_code is empty while running and becomes 0 once quit is chosen.
    EXPECT_FALSE(headless::exit_code(app()));
    choose("quit");
    EXPECT_EQ(headless::exit_code(app()), 0);
}

TEST_F(StatusBarMenu, OtherIdsDoNothingHere)
{
    // Other menus' ids, the disabled "none" and "head" items, and ids that differ in case or by a
    // trailing space or are empty neither log a host operation nor set a pause.
    for (const char* id : {"settings", "new_stream", "reload", "none", "head", "Pause", "quit ", "OPEN", ""}) {
        SCOPED_TRACE(id);
        headless::clear_log(app());
        shell::handle_tray_menu(app(), host::MenuEvent{id});
        EXPECT_EQ(headless::log(app()), Texts{});
        EXPECT_FALSE(desk().paused_until);
    }
}

// --- the pause ---------------------------------------------------------------------------------------

TEST_F(StatusBarMenu, PauseTogglesByTheClock)
{
    choose("pause");
    // The same item starts and ends a pause.
    EXPECT_TRUE(desk().paused());
    choose("pause");
    EXPECT_FALSE(desk().paused());

    choose("pause");
    // One nanosecond before the end the pause still holds; at exactly pause_length it has ended.
    wait(shell::pause_length - 1ns);
    EXPECT_TRUE(desk().paused());
    wait(1ns);
    EXPECT_FALSE(desk().paused());
    // The expired pause is still stored; choosing the item now starts a new hour instead of clearing it.
    ASSERT_TRUE(desk().paused_until);
    choose("pause");
    EXPECT_TRUE(desk().paused());
    EXPECT_EQ(desk().paused_until, m_now + shell::pause_length);
}

TEST_F(StatusBarMenu, CheckMarkIsSetFromThePauseAtEachBuild)
{
    // Picks the pause item from its fixed place in the tail, size() - 4.
    auto mark = [this] { return menu().at(menu().size() - 4); };
    choose("pause"); // the host flips the mark itself; nothing rebuilds the menu
    EXPECT_EQ(mark(), "pause [x] \"Pause notifications for 1 hour\"");
    page_update(true);
    EXPECT_EQ(mark(), "pause [x] \"Pause notifications for 1 hour\"");
    // By the clock the pause ends here, but nothing rebuilds the menu yet.
    wait(shell::pause_length);
    EXPECT_EQ(mark(), "pause [x] \"Pause notifications for 1 hour\""); // until the next build
    // The next build reads the ended pause and clears the mark.
    page_update(true);
    EXPECT_EQ(mark(), "pause [ ] \"Pause notifications for 1 hour\"");
}

// --- failures ----------------------------------------------------------------------------------------

TEST_F(StatusBarMenu, ABuildThatFailsKeepsTheOldMenuAndThePathsMadeBeforeTheFailure)
{
    struct Row {
        const char* name;
        headless::Op op;
        int skip;
        Texts paths;
    };
    // A failure before the lock keeps the three old paths. A failure at the first find item leaves
    // none, and a failure at the third find's append leaves the two before it. Failures after the
    // finds leave all five new paths. In every row the reply is not a rejection and the old menu
    // stays.
    const std::vector<Row> rows{
        {"the heading's append, before the lock", headless::Op::append, 0, paths(3)},
        {"the first find item", headless::Op::new_item, 1, {}},
        {"the third find's append", headless::Op::append, 3, paths(2, "new")},
        {"the pause item, after the finds", headless::Op::new_check_item, 0, paths(5, "new")},
        {"the last separator", headless::Op::new_separator, 1, paths(5, "new")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh three-find menu, so before holds that menu.
        page_update(true, finds(3));
        const Texts before = menu();
        headless::fail_next(row.op, row.skip);
        const host::Reply reply = page_update(true, finds(5, "new"));
        EXPECT_FALSE(reply.rejection);
        EXPECT_EQ(menu(), before);
        EXPECT_EQ(desk().find_paths, row.paths);
    }
}

using StatusIconDeathTest = ::testing::Test;

TEST_F(StatusIconDeathTest, ImageThatDoesNotDecodeFailsSetup)
{
    // These bytes do not decode as an image, and setup must exit with code 1 and the message
    // below.
    static const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    shell::StartOptions options = testing_support::test_options();
    options.status_icon_png = garbage;
    EXPECT_EXIT(testing_support::started(std::move(options)), ::testing::ExitedWithCode(1),
                "^Failed to setup app: error encountered during setup hook: status-bar icon image: cannot decode PNG");
}

TEST_F(StatusIconDeathTest, MenuOrIconThatTheHostRefusesFailsSetup)
{
    struct Row {
        const char* name;
        headless::Op op;
        int skip;
    };
    // The application menu takes the first new_menu, while the application is built.
    for (const Row& row : {Row{"menu", headless::Op::new_menu, 1}, Row{"icon", headless::Op::create_status_icon, 0}}) {
        SCOPED_TRACE(row.name);
        // EXPECT_EXIT runs the block in a child process, so the failure armed by fail_next there
        // does not reach other tests.
        EXPECT_EXIT(
            {
                headless::fail_next(row.op, row.skip);
                testing_support::started();
            },
            ::testing::ExitedWithCode(1), "^Failed to setup app: error encountered during setup hook: injected failure");
    }
}
