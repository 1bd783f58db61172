/*
 * Tests the page commands the shell dispatches: desktop_update, open_subwindow and subwindow_done.
 * Each command is called through a headless host as it would come from a labelled window. The
 * PageCommands fixture starts the app with its own Desk, whose clock reads m_now, so wait() moves
 * time for the notification pause without sleeping. The helpers wrap each call and read back
 * notifications, the badge, the status-icon menu and windows. Tests use the host's call log to see
 * whether a command ran, and fail_next to make one host operation fail.
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/commands.h"
#include "lib/desk.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace headless = host::headless;

// The application as started, with its Desk on a clock that the test moves, and the page calls a
// user's open pages would make.
class PageCommands : public ::testing::Test {
protected:
    // The Desk is made before start so its clock can be replaced. The lambda captures this, so the
    // app's Desk reads this fixture's m_now for as long as the app lives.
    PageCommands()
    {
        auto desk = std::make_shared<shell::Desk>();
        desk->now = [this] { return m_now; };
        shell::StartOptions options = testing_support::test_options();
        options.desk = desk;
        m_app = testing_support::started(std::move(options));
    }

    host::App& app() { return *m_app; }
    const headless::WindowRecord* window(std::string_view label) { return headless::window(app(), label); }

    // The page in window polled the site and hands over what it got.
    host::Reply update_from(std::string_view window_label, json update)
    {
        // Nests the update under the "update" key, the one desktop_update reads; its missing-key
        // rejection names update.
        return headless::call(app(), window_label, "desktop_update", json{{"update", std::move(update)}});
    }
    host::Reply update(json value) { return update_from("main", std::move(value)); }

    // A signed-in update carrying notices with these ids, titled "title <id>".
    static json with_notices(const std::vector<std::string>& ids)
    {
        json notices = json::array();
        for (const std::string& id : ids)
            notices.push_back({{"id", id}, {"title", "title " + id}, {"body", "body " + id}});
        // Sets only signed_in and notifications, so unread_total is left absent.
        return json{{"signed_in", true}, {"notifications", notices}};
    }

    std::vector<std::string> notified_titles()
    {
        std::vector<std::string> titles;
        for (const host::Notification& notification : headless::notifications(app()))
            titles.push_back(notification.title);
        return titles;
    }

    std::string first_menu_entry()
    {
        const host::Menu* menu = headless::status_icon_menu(app(), "varnelode");
        // Gives an empty string when there is no icon menu or it has no items, so comparisons fail
        // readably instead of dereferencing null.
        return menu && !menu->items.empty() ? menu->items.front().id : std::string();
    }

    void pause_notifications() { headless::choose_menu_item(app(), "pause"); }
    // Only the fixture's clock moves; the Desk sees it through its now lambda.
    void wait(std::chrono::nanoseconds time) { m_now += time; }

    host::Reply open_subwindow(json kind, std::string_view from = "main")
    {
        return headless::call(app(), from, "open_subwindow", json{{"kind", std::move(kind)}});
    }
    host::Reply subwindow_done(std::string_view from, std::string_view label, std::string_view path)
    {
        return headless::call(app(), from, "subwindow_done", json{{"label", label}, {"path", path}});
    }

    // A fixed start point, so time changes only when a test calls wait.
    shell::Instant m_now = shell::Instant{} + 1000h;
    host::AppHandle m_app;
};

// A null value with no rejection is the success answer of every command. Later tests show it also
// comes back when a host operation fails.
void expect_null_answer(const host::Reply& reply)
{
    EXPECT_FALSE(reply.rejection) << *reply.rejection;
    EXPECT_TRUE(reply.value.is_null());
}

using Texts = std::vector<std::string>;

} // namespace

// --- the dispatcher ----------------------------------------------------------------------------------

TEST_F(PageCommands, NamesThatAreNotExactlyACommandAreLeftToTheHost)
{
    // dispatch returns false for a case change, one letter short or extra, a hyphen or an empty
    // name, leaving the call to the host.
    for (const char* name : {"Desktop_update", "DESKTOP_UPDATE", "desktop_updat", "desktop_updates", "open_subwindoW",
                             "fourteen_bytes", "subwindow-done", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(shell::dispatch(app(), host::Call{name, json{{"kind", "settings"}}, "main"}));
    }
    const host::Reply reply = headless::call(app(), "main", "Desktop_update", json{{"update", {{"signed_in", true}}}});
    // The host answers with its own not-found text, and the badge stays unset, showing no update
    // ran.
    EXPECT_EQ(reply.rejection, host::not_found_text("Desktop_update"));
    EXPECT_EQ(headless::badge(app()), std::nullopt);
}

TEST_F(PageCommands, UnreadableArgumentsAreRejectedAndTheCommandDoesNotRun)
{
    struct Row {
        const char* name;
        const char* command;
        json args;
        const char* key;
        const char* error;
    };
    // Each row gives the exact rejection text. In the label row both keys are bad, to show label
    // is read, and rejected, before path.
    const std::vector<Row> rows{
        {"update absent", "desktop_update", json::object(), "update", "missing required key `update`"},
        {"update null", "desktop_update", {{"update", nullptr}}, "update", "invalid type: null, expected struct Update"},
        {"update with a text total", "desktop_update",
         {{"update", {{"signed_in", true}, {"unread_total", "3"}, {"notifications", json::array({{{"id", "x"}, {"title", "x"}}})}}}},
         "update", R"(invalid type: string "3", expected i64)"},
        {"kind absent", "open_subwindow", json::object(), "kind", "missing required key `kind`"},
        {"kind a number", "open_subwindow", {{"kind", 5}}, "kind", "invalid type: integer `5`, expected a string"},
        {"kind null", "open_subwindow", {{"kind", nullptr}}, "kind", "invalid type: null, expected a string"},
        {"label read before path", "subwindow_done", {{"label", 1}, {"path", 2}}, "label",
         "invalid type: integer `1`, expected a string"},
        {"path absent", "subwindow_done", {{"label", "main"}}, "path", "missing required key `path`"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::clear_log(app());
        const host::Reply reply = headless::call(app(), "main", row.command, row.args);
        EXPECT_EQ(reply.rejection, host::invalid_argument_text(row.command, row.key, row.error));
        // An empty log means the command made no host call before rejecting.
        EXPECT_EQ(headless::log(app()), std::vector<std::string>{}) << "the command ran";
    }
    // The rejected update recorded nothing: the first readable one still only records.
    expect_null_answer(update(with_notices({"x"})));
    EXPECT_TRUE(notified_titles().empty());
    EXPECT_EQ(window("settings"), nullptr);
    EXPECT_EQ(window("create"), nullptr);
}

TEST_F(PageCommands, TheApplicationHandleIsNeverReadFromTheArguments)
{
    // The extra "app" key is ignored; the command acts on the app it was dispatched in.
    expect_null_answer(headless::call(app(), "main", "open_subwindow", json{{"app", 1}, {"kind", "settings"}}));
    EXPECT_NE(window("settings"), nullptr);
}

// --- desktop_update: notices -------------------------------------------------------------------------

TEST_F(PageCommands, FirstUpdateOfTheRunOnlyRecords)
{
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("n" + std::to_string(i));
    // The ten notices of the first update are recorded silently. The next update adds n10, the
    // only unseen id, so exactly one notification shows, with its title and body.
    expect_null_answer(update(with_notices(ten)));
    EXPECT_TRUE(notified_titles().empty());

    ten.push_back("n10");
    expect_null_answer(update(with_notices(ten)));
    ASSERT_EQ(notified_titles(), Texts({"title n10"}));
    EXPECT_EQ(headless::notifications(app()).front().body, "body n10");
}

TEST_F(PageCommands, SignedOutFirstUpdateEndsTheRecordingOnlyStart)
{
    // A signed-out first update still counts as the first, so the next update's three new notices
    // all notify, in order.
    expect_null_answer(update(json{{"signed_in", false}}));
    expect_null_answer(update(with_notices({"a", "b", "c"})));
    EXPECT_EQ(notified_titles(), Texts({"title a", "title b", "title c"}));
}

TEST_F(PageCommands, TheSameNoticeFromTwoWindowsNotifiesOnce)
{
    // Seen ids are shared across windows. The settings window's empty first update ends the
    // recording-only start, main then notifies "shared", and the same id from settings is already
    // known.
    ASSERT_FALSE(open_subwindow("settings").rejection);
    expect_null_answer(update_from("settings", with_notices({})));
    expect_null_answer(update_from("main", with_notices({"shared"})));
    expect_null_answer(update_from("settings", with_notices({"shared"})));
    EXPECT_EQ(notified_titles(), Texts({"title shared"}));
}

TEST_F(PageCommands, RepeatedIdInOneUpdateNotifiesOnceWithTheFirstTexts)
{
    update(with_notices({}));
    json twice = with_notices({"d"});
    // A second copy of id "d" with other texts in the same update is dropped; the first copy's
    // texts are shown.
    twice["notifications"].push_back({{"id", "d"}, {"title", "second"}, {"body", "second body"}});
    update(twice);
    ASSERT_EQ(headless::notifications(app()).size(), 1u);
    EXPECT_EQ(headless::notifications(app())[0].title, "title d");
    EXPECT_EQ(headless::notifications(app())[0].body, "body d");
}

TEST_F(PageCommands, NoticesThatArriveWhilePausedNeverNotify)
{
    // An empty first update, so later updates can notify. The pause comes from the status menu's
    // "pause" item.
    update(with_notices({}));
    pause_notifications();
    // "quiet" arrives during the pause and is recorded, so after the pause only "loud" is new.
    update(with_notices({"quiet"}));
    wait(shell::pause_length);
    update(with_notices({"quiet", "loud"}));
    EXPECT_EQ(notified_titles(), Texts({"title loud"}));
}

TEST_F(PageCommands, ThePauseEndsExactlyAtItsEnd)
{
    update(with_notices({}));
    pause_notifications();
    // The pause counts from the choice. One nanosecond before pause_length it still holds; at
    // exactly pause_length it is over.
    wait(shell::pause_length - 1ns);
    update(with_notices({"just before"}));
    wait(1ns);
    update(with_notices({"at the end"}));
    EXPECT_EQ(notified_titles(), Texts({"title at the end"}));
}

TEST_F(PageCommands, ARestartBeginsWithARecordingOnlyUpdate)
{
    update(with_notices({}));
    update(with_notices({"a"}));
    ASSERT_EQ(notified_titles().size(), 1u);

    // The old app is destroyed before a new one starts. The new app begins recording-only, so even
    // the unseen "b" shows nothing.
    m_app.reset();
    m_app = testing_support::started();
    update(with_notices({"a", "b"}));
    EXPECT_TRUE(notified_titles().empty());
}

TEST_F(PageCommands, FailedNotificationsAreIgnored)
{
    update(with_notices({}));
    // The failure hits "lost", the first show; "kept" still notifies. "lost" counts as seen, so
    // the next update does not retry it.
    headless::fail_next(headless::Op::show_notification);
    expect_null_answer(update(with_notices({"lost", "kept"})));
    EXPECT_EQ(notified_titles(), Texts({"title kept"}));
    // The lost one was recorded all the same.
    update(with_notices({"lost"}));
    EXPECT_EQ(notified_titles(), Texts({"title kept"}));
}

// --- desktop_update: badge and menu ------------------------------------------------------------------

TEST_F(PageCommands, BadgeShowsThePositiveTotalOfASignedInUser)
{
    struct Row {
        const char* name;
        bool signed_in;
        std::int64_t total;
        std::optional<std::int64_t> badge;
        const char* log;
    };
    const std::vector<Row> rows{
        {"signed in with 7", true, 7, 7, "badge 7"},
        {"signed out with 5", false, 5, std::nullopt, "badge none"},
        {"signed in with 0", true, 0, std::nullopt, "badge none"},
        {"signed in with a negative total", true, -2, std::nullopt, "badge none"},
        {"signed in with the largest total", true, INT64_MAX, INT64_MAX, "badge 9223372036854775807"},
    };
    // Each row begins from a badge of 3 with the log cleared, so every row is a change. The badge
    // is set only when signed in with a total above zero. The first log entry is the badge call,
    // printing even INT64_MAX in full.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        update(json{{"signed_in", true}, {"unread_total", 3}});
        headless::clear_log(app());
        expect_null_answer(update(json{{"signed_in", row.signed_in}, {"unread_total", row.total}}));
        EXPECT_EQ(headless::badge(app()), row.badge);
        ASSERT_FALSE(headless::log(app()).empty());
        EXPECT_EQ(headless::log(app()).front(), row.log);
    }
}

TEST_F(PageCommands, UnreadableUpdateChangesNothingAtAll)
{
    update(json{{"signed_in", true}, {"unread_total", 7}, {"latest", {{{"title", "t"}, {"stream", "s"}, {"path", "/p"}}}}});
    headless::clear_log(app());
    // 2.0 is a float, not the expected i64, so the whole update is rejected before any part
    // applies. The badge stays 7, the menu still starts with the earlier find's "head", and no
    // host call is logged.
    const host::Reply reply = update(json{{"signed_in", true}, {"unread_total", 2.0}, {"latest", json::array()}});
    EXPECT_TRUE(reply.rejection);
    EXPECT_EQ(headless::badge(app()), 7);
    EXPECT_EQ(first_menu_entry(), "head");
    EXPECT_TRUE(headless::log(app()).empty());
}

TEST_F(PageCommands, EveryUpdateRebuildsTheStatusBarMenu)
{
    // Before any update the icon menu starts with "none". A signed-out update starts it with
    // "signin", and a signed-in update with a find starts it with "head". Setting the icon menu is
    // the last host call an update makes.
    EXPECT_EQ(first_menu_entry(), "none");
    update(json{{"signed_in", false}});
    EXPECT_EQ(first_menu_entry(), "signin");
    update(json{{"signed_in", true}, {"latest", {{{"title", "t"}, {"stream", "s"}, {"path", "/p"}}}}});
    EXPECT_EQ(first_menu_entry(), "head");
    EXPECT_EQ(headless::log(app()).back(), "status icon menu varnelode");
}

TEST_F(PageCommands, FailuresOfTheHostNeverRejectAnUpdate)
{
    update(with_notices({}));
    headless::fail_next(headless::Op::set_badge_count);
    // The failed badge call still gives a null answer, and the badge stays unset.
    expect_null_answer(update(json{{"signed_in", true}, {"unread_total", 4}}));
    EXPECT_EQ(headless::badge(app()), std::nullopt);

    // A menu that cannot be built or set leaves the icon with the menu it had.
    for (const headless::Op op : {headless::Op::new_menu, headless::Op::append, headless::Op::new_check_item,
                                  headless::Op::set_status_icon_menu}) {
        SCOPED_TRACE(static_cast<int>(op));
        headless::fail_next(op);
        expect_null_answer(update(json{{"signed_in", false}}));
        EXPECT_EQ(first_menu_entry(), "none");
    }
}

// Before the setup step the application has neither its main window nor its status-bar icon: an update
// then has no menu to replace, yet the find items' paths still follow the update, so a later choice of
// a find opens the page that the menu showed.
TEST(PageCommandsWithoutIcon, UpdateStillRefillsTheFindPaths)
{
    // Started without the setup step, so no status icon exists.
    host::AppHandle app = shell::start(testing_support::test_options());
    ASSERT_FALSE(host::has_status_icon(*app, "varnelode"));

    shell::Update update;
    update.signed_in = true;
    // Each find gives title, stream, path and a flag. find_paths keeps the paths in the update's
    // order.
    update.latest = {{"First", "Night sky", "/s/0123456789abcdef01234567", true},
                     {"Second", "Garden", "/feed?find=2", false}};
    shell::desktop_update(*app, update);

    const shell::Desk& desk = host::state<shell::Desk>(*app);
    EXPECT_EQ(desk.find_paths, Texts({"/s/0123456789abcdef01234567", "/feed?find=2"}));
    EXPECT_FALSE(host::has_status_icon(*app, "varnelode"));
    EXPECT_EQ(headless::status_icon_menu(*app, "varnelode"), nullptr);
}

// --- open_subwindow ----------------------------------------------------------------------------------

TEST_F(PageCommands, OpenSubwindowChoosesSettingsOnlyForItsExactName)
{
    struct Row {
        const char* kind;
        const char* label;
        const char* url;
    };
    // Only the exact string "settings" opens settings. Any other kind, including empty, a case
    // change or a trailing space, opens create. Each row closes its window, so the next starts
    // with main alone.
    const std::vector<Row> rows{
        {"settings", "settings", "https://varnelode.com/settings"},
        {"Settings", "create", "https://varnelode.com/create"},
        {"create", "create", "https://varnelode.com/create"},
        {"", "create", "https://varnelode.com/create"},
        {"settings ", "create", "https://varnelode.com/create"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        expect_null_answer(open_subwindow(row.kind));
        ASSERT_NE(window(row.label), nullptr);
        EXPECT_EQ(window(row.label)->url, row.url);
        EXPECT_EQ(host::window_labels(app()).size(), 2u);
        headless::click_close(app(), row.label);
    }
}

TEST_F(PageCommands, OpenSubwindowTwiceBringsTheOpenOneForward)
{
    // The second open finds settings already open, so it only shows and focuses it; no third label
    // appears.
    open_subwindow("settings");
    headless::focus(app(), "main");
    headless::clear_log(app());
    expect_null_answer(open_subwindow("settings"));
    EXPECT_EQ(host::window_labels(app()), (std::vector<std::string>{"main", "settings"}));
    EXPECT_EQ(headless::log(app()), (std::vector<std::string>{"show settings", "focus settings"}));
    EXPECT_TRUE(window("settings")->focused);
}

TEST_F(PageCommands, OpenSubwindowAnswersNullWhenTheWindowCannotBeMade)
{
    // The failed window creation still answers null and leaves no window.
    headless::fail_next(headless::Op::create_window);
    expect_null_answer(open_subwindow("create"));
    EXPECT_EQ(window("create"), nullptr);
}

// --- subwindow_done ----------------------------------------------------------------------------------

TEST_F(PageCommands, SubwindowDoneMovesTheMainWindowAndClosesOnlyTheCallersOwnLabel)
{
    struct Row {
        const char* name;
        const char* caller;
        const char* label;
        const char* closed; // nullptr: nothing closes
    };
    // A caller can close only its own label; naming another window closes nothing. In every row
    // main loads the path and is shown and focused.
    const std::vector<Row> rows{
        {"New stream window with its label", "create", "create", "create"},
        {"New stream window naming settings", "create", "settings", nullptr},
        {"New stream window naming main", "create", "main", nullptr},
        {"Settings window with its label", "settings", "settings", "settings"},
        {"main window with its label", "main", "main", "main"},
        {"main window naming create", "main", "create", nullptr},
    };
    const std::string path = "/s/0123456789abcdef01234567?from=create";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open_subwindow("create");
        open_subwindow("settings");
        // main is hidden first, to show that subwindow_done brings it back.
        headless::click_close(app(), "main"); // hidden, as the user left it
        headless::clear_log(app());

        expect_null_answer(subwindow_done(row.caller, row.label, path));

        EXPECT_EQ(window("main")->url, "https://varnelode.com" + path);
        EXPECT_TRUE(window("main")->visible);
        EXPECT_TRUE(window("main")->focused);
        // The close waits for the event loop.
        EXPECT_EQ(host::window_labels(app()).size(), 3u);
        headless::run_pending(app());
        for (const char* label : {"create", "settings"})
            EXPECT_EQ(window(label) != nullptr, row.closed == nullptr || std::string(row.closed) != label) << label;
        ASSERT_NE(window("main"), nullptr);
        EXPECT_EQ(window("main")->visible, row.closed == nullptr || std::string(row.closed) != "main");
        headless::reopen(app());
    }
}

TEST_F(PageCommands, SubwindowDoneWithAPathOutsideTheSiteOnlyBringsTheMainWindowBack)
{
    open_subwindow("create");
    const std::string before = window("main")->url;
    // A path with no leading slash is not loaded; main keeps its URL but is still brought forward
    // and focused.
    expect_null_answer(subwindow_done("create", "create", "s/relative"));
    EXPECT_EQ(window("main")->url, before);
    EXPECT_TRUE(window("main")->focused);
}
