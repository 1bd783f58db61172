/*
 * Tests the shell's start-up on the headless host. ShellTest starts the application and runs its
 * ready event before each test. The tests check the order of the builder steps, the main window
 * and status icon made by setup, and how close and reopen treat the main window. The death tests
 * plan a failure inside the EXPECT_EXIT statement, through headless::fail_next or changed
 * StartOptions, and check the exit status and the start of the message. Failures in shell::start
 * end with status 101, and those in the setup step with status 1.
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"

#include <cstdint>
#include <vector>

using namespace testing_support;
namespace headless = host::headless;

using Startup = ShellTest;

TEST_F(Startup, AssemblesTheApplicationInOrder)
{
    const std::vector<std::string> expected{"notification", "opener",       "deep-link",    "manage",
                                            "command handler", "menu factory", "menu handler", "setup"};
    // The headless builder records each step as it is added, so the comparison fixes their order
    // as well as the set.
    EXPECT_EQ(headless::builder(app()).steps, expected);
    EXPECT_EQ(headless::builder(app()).opener_link_clicks, host::LinkClicks::on);
}

TEST_F(Startup, ReadyRunsSetupOpeningTheFeedWithTheStatusIcon)
{
    EXPECT_EQ(host::window_labels(app()), std::vector<std::string>{"main"});
    const auto& main = main_window();
    EXPECT_EQ(main.url, "https://varnelode.com/feed");
    // Only the user agent's length is pinned, not its text.
    EXPECT_EQ(main.options.user_agent.size(), 117u);
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(host::has_status_icon(app(), "varnelode"));
}

TEST_F(Startup, ClosingTheMainWindowHidesIt)
{
    // A user's close on the main window keeps it recorded but hidden, and sets no exit code.
    headless::click_close(app(), "main");
    ASSERT_NE(window("main"), nullptr);
    EXPECT_FALSE(main_window().visible);
    EXPECT_FALSE(headless::exit_code(app()));
}

TEST_F(Startup, QueuedCloseOfTheMainWindowHidesItOnceTheLoopRuns)
{
    // request_close only queues the close, so the window stays visible until run_pending drains
    // the queue.
    ASSERT_TRUE(host::request_close(app(), "main"));
    EXPECT_TRUE(main_window().visible);
    headless::run_pending(app());
    EXPECT_FALSE(main_window().visible);
}

TEST_F(Startup, ReopenBringsTheHiddenMainWindowBackWithItsPage)
{
    // The window is moved to another page, then hidden and minimized, so reopen must undo both
    // states and keep the page. The log is cleared so that it holds only the calls reopen makes.
    ASSERT_TRUE(headless::navigate_page(app(), "main", "/s/0123456789abcdef01234567"));
    headless::click_close(app(), "main");
    headless::minimize(app(), "main");
    headless::clear_log(app());

    headless::reopen(app());

    const auto& main = main_window();
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_TRUE(main.focused);
    EXPECT_EQ(main.url, "https://varnelode.com/s/0123456789abcdef01234567");
    EXPECT_EQ(headless::log(app()), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(Startup, ReopenOfAVisibleFocusedWindowChangesNothingVisible)
{
    // The load count is kept to show that reopen does not reload an already visible page.
    const int loads = main_window().loads;
    headless::reopen(app());
    EXPECT_TRUE(main_window().visible);
    EXPECT_TRUE(main_window().focused);
    EXPECT_EQ(main_window().loads, loads);
}

TEST_F(Startup, SubWindowsCloseNormallyAndLeaveTheMainWindowAlone)
{
    // A sub-window, unlike main, is removed from the host's records when closed.
    ASSERT_TRUE(shell::open_window(app(), "create"));
    headless::click_close(app(), "create");
    EXPECT_EQ(window("create"), nullptr);
    EXPECT_TRUE(main_window().visible);
}

// Every fatal failure of start-up, with its message and exit status. Failures are planned inside the
// statement, so that only the child that dies sees them.
using StartupDeathTest = ::testing::Test;

TEST_F(StartupDeathTest, ThreadThatCannotStart)
{
    shell::StartOptions options = test_options();
    // A stack this large cannot be given to any thread, so thread creation fails.
    options.stack_size = SIZE_MAX / 2; // no system gives a thread such a stack
    EXPECT_EXIT(shell::start(std::move(options)), ::testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: ");
}

TEST_F(StartupDeathTest, ContextCreationFailure)
{
    shell::StartOptions options = test_options();
    // The context factory is replaced with one that fails. The expected output has its message
    // first, followed by the shell's line about context creation.
    options.create_context = [](host::AssetTable) -> host::Result<host::Context> {
        return host::make_error(host::ErrorCode::parse, "unexpected error result: bad version");
    };
    EXPECT_EXIT(shell::start(std::move(options)), ::testing::ExitedWithCode(101),
                "unexpected error result: bad version\ncreating the application context failed");
}

TEST_F(StartupDeathTest, BuildFailure)
{
    // The comma expression runs fail_next inside the dying child, so later tests are not affected.
    EXPECT_EXIT((headless::fail_next(headless::Op::build), shell::start(test_options())), ::testing::ExitedWithCode(101), "^error while building Varnelode: ");
}

TEST_F(StartupDeathTest, AppMenuRefusedByTheHost)
{
    // The failure is planned on standard-item creation, which happens in the menu factory, and it
    // surfaces as a build error.
    EXPECT_EXIT((headless::fail_next(headless::Op::new_standard_item, 3), shell::start(test_options())), ::testing::ExitedWithCode(101), "^error while building Varnelode: ");
}

TEST_F(StartupDeathTest, SiteOriginThatDoesNotParse)
{
    shell::StartOptions options = test_options();
    options.endpoints.site_origin = "https://exa mple.com";
    // The space makes the origin fail to parse. The error comes from the ready event, not from
    // start, so it ends with status 1.
    EXPECT_EXIT(started(std::move(options)), ::testing::ExitedWithCode(1), "^site URL: ");
}

TEST_F(StartupDeathTest, MainWindowThatCannotBeMade)
{
    EXPECT_EXIT((headless::fail_next(headless::Op::create_window), started()), ::testing::ExitedWithCode(1),
                "^Failed to setup app: error encountered during setup hook: injected failure");
}

TEST_F(StartupDeathTest, StatusIconThatDoesNotDecode)
{
    // These bytes are not a PNG, so decoding the icon fails inside setup.
    static const std::uint8_t not_png[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    shell::StartOptions options = test_options();
    options.status_icon_png = not_png;
    EXPECT_EXIT(started(std::move(options)), ::testing::ExitedWithCode(1),
                "^Failed to setup app: error encountered during setup hook: ");
}

#if !defined(__SANITIZE_ADDRESS__)
// (The sanitizers replace the allocator and report this themselves.)
TEST_F(StartupDeathTest, OutOfMemoryEndsTheProcessWithTheSizeAskedFor)
{
    // The message must repeat the exact byte count that was asked for.
    const std::size_t huge = SIZE_MAX / 4;
    EXPECT_DEATH(static_cast<void>(::operator new(huge)),
                 "^memory allocation of " + std::to_string(huge) + " bytes failed");
}
#endif
