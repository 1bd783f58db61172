/*
 * Tests how the shell opens, reuses, shows and points its windows, driven through the headless
 * host and the ShellTest fixture. The fixture's app already has a main window, and window(label)
 * returns that window's record or null. Several tests call headless::clear_log just before the
 * action under test, so the asserted log holds only what that action requested. Tests that need an
 * untouched app take one from started().
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/endpoints.h"

using namespace testing_support;
namespace headless = host::headless;

using Windows = ShellTest;

TEST_F(Windows, EachWindowHasItsSettings)
{
    // Main needs no opening here, since the fixture's app already has it; create and settings are
    // opened so that every row has a record.
    ASSERT_TRUE(shell::open_window(app(), "create"));
    ASSERT_TRUE(shell::open_window(app(), "settings"));
    struct Row {
        const char* label;
        const char* url;
        const char* title;
        double width, height, min_width, min_height;
    };
    const Row rows[] = {
        {"main", "https://varnelode.com/feed", "Varnelode", 1280, 820, 1040, 640},
        {"create", "https://varnelode.com/create", "New stream", 1080, 780, 640, 520},
        {"settings", "https://varnelode.com/settings", "Settings", 720, 680, 640, 520},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto* record = window(row.label);
        ASSERT_NE(record, nullptr);
        const host::WindowOptions& options = record->options;
        EXPECT_EQ(record->url, row.url);
        EXPECT_EQ(options.title, row.title);
        EXPECT_EQ(options.inner_size.width, row.width);
        EXPECT_EQ(options.inner_size.height, row.height);
        ASSERT_TRUE(options.min_inner_size);
        EXPECT_EQ(options.min_inner_size->width, row.min_width);
        EXPECT_EQ(options.min_inner_size->height, row.min_height);
        EXPECT_EQ(options.title_bar, host::TitleBar::transparent_full_size);
        ASSERT_TRUE(options.button_position);
        EXPECT_EQ(options.button_position->x, 18);
        EXPECT_EQ(options.button_position->y, 22);
        EXPECT_EQ(options.user_agent, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                       "(KHTML, like Gecko) Version/26.0 Safari/605.1.15");
        EXPECT_EQ(options.startup_script, shell::page_script());
        EXPECT_TRUE(options.on_navigation);
    }
}

TEST_F(Windows, PageScriptCarriesTheIdentityHost)
{
    // No placeholder may be left in the script, which shows the identity host was written in.
    EXPECT_EQ(shell::page_script().find("__VARNELODE_IDP_HOST__"), std::string::npos);
}

// The line of the script that holds the identity host, as written for the current endpoints.
static std::string identity_line()
{
    const std::string script = shell::page_script();
    // If the line is absent, an empty string comes back, so the row comparison fails instead of
    // crashing.
    const std::size_t start = script.find("const IDP_HOST = ");
    if (start == std::string::npos)
        return "";
    // When no newline follows, find returns npos and the length npos - start is huge; substr
    // clamps it, so the line runs to the end of the script.
    return script.substr(start, script.find('\n', start) - start);
}

TEST_F(Windows, PageScriptWritesTheCurrentIdentityHostAsAStringLiteral)
{
    struct Row {
        const char* name;
        std::string host;
        std::string line;
    };
    const Row rows[] = {
        {"the test endpoints", idp, "const IDP_HOST = \"accounts.google.com\";"},
        {"another host", "login.example.test", "const IDP_HOST = \"login.example.test\";"},
        {"quote and code", "a\"; alert(1); \"", "const IDP_HOST = \"a\\\"; alert(1); \\\"\";"},
        {"backslash", "a\\", "const IDP_HOST = \"a\\\\\";"},
        {"line breaks", "a\nb\rc\u2028d", "const IDP_HOST = \"a\\u000ab\\u000dc\\u2028d\";"},
        {"end of a script element", "</script>", "const IDP_HOST = \"\\u003c/script>\";"},
        {"a NUL", std::string("a\0b", 3), "const IDP_HOST = \"a\\u0000b\";"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shell::replace_endpoints(shell::Endpoints{site, row.host, settings::dev_origin});
        EXPECT_EQ(identity_line(), row.line);
    }
    // A window opened now gets the script of the endpoints now.
    ASSERT_TRUE(shell::open_window(app(), "settings"));
    const auto* record = window("settings");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->options.startup_script.find("const IDP_HOST = \"a\\u0000b\";"), std::string::npos);
}

TEST_F(Windows, KindChoosesTheWindow)
{
    struct Row {
        const char* kind;
        const char* label;
    };
    // Only the exact text "settings" picks the settings window; case, a trailing space, an empty
    // kind and any other text all give create.
    const Row rows[] = {{"settings", "settings"}, {"Settings", "create"}, {"create", "create"},
                        {"", "create"},           {"settings ", "create"}, {"anything", "create"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // A fresh app per row means two labels are main plus the one just opened.
        host::AppHandle fresh = started();
        ASSERT_TRUE(shell::open_window(*fresh, row.kind));
        EXPECT_EQ(host::window_labels(*fresh).size(), 2u);
        EXPECT_NE(headless::window(*fresh, row.label), nullptr);
    }
}

TEST_F(Windows, OpenWindowReusesAnOpenOneWithoutUnminimizing)
{
    ASSERT_TRUE(shell::open_window(app(), "settings"));
    ASSERT_TRUE(headless::navigate_page(app(), "settings", "/settings/profile"));
    headless::minimize(app(), "settings");
    headless::focus(app(), "main");
    headless::clear_log(app());

    // Reopening an open window only shows and focuses it: the log has no "unminimize", and the
    // page keeps the path it was navigated to.
    ASSERT_TRUE(shell::open_window(app(), "settings"));

    EXPECT_EQ(host::window_labels(app()).size(), 2u);
    EXPECT_EQ(headless::log(app()), (std::vector<std::string>{"show settings", "focus settings"}));
    EXPECT_EQ(window("settings")->url, "https://varnelode.com/settings/profile");
}

TEST_F(Windows, ClosedSubWindowStartsAfreshAtItsAddress)
{
    ASSERT_TRUE(shell::open_window(app(), "create"));
    ASSERT_TRUE(headless::navigate_page(app(), "create", "/create?step=2"));
    headless::click_close(app(), "create");
    ASSERT_TRUE(shell::open_window(app(), "create"));
    // A closed window reopens at its own address, not at the "?step=2" page it last showed.
    EXPECT_EQ(window("create")->url, "https://varnelode.com/create");
}

TEST_F(Windows, HostErrorWhileMakingAWindowIsAnswered)
{
    // The next create_window request fails, and open_window reports false without leaving a record
    // behind.
    headless::fail_next(headless::Op::create_window);
    EXPECT_FALSE(shell::open_window(app(), "create"));
    EXPECT_EQ(window("create"), nullptr);
}

TEST_F(Windows, ShowRestoresShowsAndFocusesInOrder)
{
    headless::minimize(app(), "main");
    ASSERT_TRUE(host::hide_window(app(), "main"));
    headless::clear_log(app());
    shell::show(app());
    // The requests come in this order: unminimize, then show, then focus.
    EXPECT_EQ(headless::log(app()), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
    EXPECT_TRUE(main_window().visible && main_window().focused && !main_window().minimized);
}

TEST_F(Windows, ShowMakesEveryRequestWhateverTheOneBeforeDid)
{
    headless::fail_next(headless::Op::unminimize_window);
    headless::fail_next(headless::Op::show_window);
    ASSERT_TRUE(host::hide_window(app(), "main"));
    headless::clear_log(app());
    shell::show(app());
    // Failed requests leave no log entry, so a lone "focus main" shows that show went on to focus
    // after both earlier requests failed.
    EXPECT_EQ(headless::log(app()), std::vector<std::string>{"focus main"});
}

TEST_F(Windows, OpenPathRules)
{
    struct Row {
        const char* name;
        const char* path;
        const char* expected_url; // the main window's page afterwards
    };
    // Only paths that start with "/" are followed; relative, dot and empty paths leave main at its
    // start page, yet it is still shown and focused. "//evil.example/x" is appended to the site as
    // a path, not read as another host.
    const Row rows[] = {
        {"stream page with query and fragment", "/s/0123456789abcdef01234567?tab=new#top",
         "https://varnelode.com/s/0123456789abcdef01234567?tab=new#top"},
        {"root", "/", "https://varnelode.com/"},
        {"relative path", "s/0123456789abcdef01234567", "https://varnelode.com/feed"},
        {"dot path", "./settings", "https://varnelode.com/feed"},
        {"empty", "", "https://varnelode.com/feed"},
        {"double slash stays a path on the site", "//evil.example/x", "https://varnelode.com//evil.example/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::AppHandle fresh = started();
        // Main is hidden first, so the visible and focused checks show that open_path brings it
        // up.
        ASSERT_TRUE(host::hide_window(*fresh, "main"));
        shell::open_path(*fresh, row.path);
        const auto* main = headless::window(*fresh, "main");
        EXPECT_EQ(main->url, row.expected_url);
        EXPECT_TRUE(main->visible);
        EXPECT_TRUE(main->focused);
    }
}

TEST_F(Windows, OpenPathWithoutAMainWindowDoesNothing)
{
    // With no setup step there are no windows, so both open_path and show return without making
    // any host request.
    host::AppHandle bare = shell::start(test_options()); // built, but the setup step never ran
    shell::open_path(*bare, "/feed");
    shell::show(*bare);
    EXPECT_TRUE(host::window_labels(*bare).empty());
    EXPECT_TRUE(headless::log(*bare).empty());
}
