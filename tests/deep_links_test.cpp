#include "shell_fixture.h"

#include "context/context.h"
#include "host/access.h"
#include "host/headless/headless.h"
#include "lib/deep_links.h"
#include "varnelode/settings.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

namespace headless = host::headless;
using Texts = std::vector<std::string>;

std::string finish(const std::string& object)
{
    return "window.varnelodeMac && window.varnelodeMac.finishGoogle(" + object + ")";
}

// The browser finishes the sign-in and the system hands its URLs to the application.
class DeepLinks : public testing_support::ShellTest {
protected:
    void browser_opens(const Texts& urls) { headless::deliver_deep_links(app(), urls); }
    void system_delivers(std::string_view payload) { headless::deliver_deep_link(app(), payload); }
    const Texts& scripts() { return main_window().scripts; }
};

} // namespace

TEST_F(DeepLinks, HandsTheQueryToTheMainWindowsPageAndBringsItForward)
{
    headless::clear_log(app());
    browser_opens({"varnelode-mac://auth?code=4%2F0Ab&scope=email+profile"});
    EXPECT_EQ(scripts(), Texts{finish(R"({"code":"4/0Ab","scope":"email profile"})")});
    EXPECT_EQ(headless::log(app()), (Texts{"evaluate main", "unminimize main", "show main", "focus main"}));
}

TEST_F(DeepLinks, OnlyTheAuthHostOfTheSchemeIsHandled)
{
    struct Row {
        const char* url;
        const char* object; // nullptr: ignored
    };
    const std::vector<Row> rows{
        {"varnelode-mac://auth?code=1", R"({"code":"1"})"},
        {"VARNELODE-MAC://auth?code=1", R"({"code":"1"})"},
        {"Varnelode-Mac://auth?code=1", R"({"code":"1"})"},
        {"varnelode-mac://auth/?code=1", R"({"code":"1"})"},
        {"varnelode-mac://auth/finish/more?code=1", R"({"code":"1"})"},
        {"varnelode-mac://auth:8080?code=1", R"({"code":"1"})"},
        {"varnelode-mac://user:pass@auth?code=1", R"({"code":"1"})"},
        {"varnelode-mac://auth?code=1#fragment", R"({"code":"1"})"},
        {"varnelode-mac://auth", "{}"},
        {"varnelode-mac://auth?", "{}"},
        {"varnelode-mac://auth#code=1", "{}"},
        {"varnelode-mac://AUTH?code=1", nullptr},
        {"varnelode-mac://Auth?code=1", nullptr},
        {"varnelode-mac://authx?code=1", nullptr},
        {"varnelode-mac:auth?code=1", nullptr},
        {"varnelode-mac:/auth?code=1", nullptr},
        {"varnelode-mac:///auth?code=1", nullptr},
        {"https://auth?code=1", nullptr},
        {"varnelode-macx://auth?code=1", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const std::size_t before = scripts().size();
        headless::clear_log(app());
        browser_opens({row.url});
        if (row.object) {
            ASSERT_EQ(scripts().size(), before + 1);
            EXPECT_EQ(scripts().back(), finish(row.object));
        } else {
            EXPECT_EQ(scripts().size(), before);
            EXPECT_EQ(headless::log(app()), Texts{});
        }
    }
}

TEST(DeepLinkQuery, MembersInByteOrderTheLastValueWinning)
{
    struct Row {
        const char* name;
        const char* query;
        const char* object;
    };
    const std::vector<Row> rows{
        {"empty", "", "{}"},
        {"later names sort after", "state=x&error=access_denied&code=c", R"({"code":"c","error":"access_denied","state":"x"})"},
        {"the last code wins", "code=first&code=second", R"({"code":"second"})"},
        {"plus and percent-escapes", "code=a+b%20c%2Bd%26e%3D", R"({"code":"a b c+d&e="})"},
        {"a name without an equals sign", "code", R"({"code":""})"},
        {"only the first equals sign splits", "code=a=b", R"({"code":"a=b"})"},
        {"empty pieces are skipped", "&&code=1&&", R"({"code":"1"})"},
        {"an empty name", "=v", R"({"":"v"})"},
        {"numbers stay strings", "code=123&n=true", R"({"code":"123","n":"true"})"},
        {"upper case sorts first", "b=1&B=2&a=3", R"({"B":"2","a":"3","b":"1"})"},
        {"non-ASCII names sort by their bytes", "%C3%A9=1&z=2", "{\"z\":\"2\",\"\xc3\xa9\":\"1\"}"},
        {"bytes that are not UTF-8", "code=%FF", "{\"code\":\"\xef\xbf\xbd\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shell::json_object_text(shell::query_object(row.query)), row.object);
    }
}

TEST(DeepLinkQuery, EscapesOnlyWhatJsonRequires)
{
    struct Row {
        const char* name;
        std::string value;
        std::string written;
    };
    const std::vector<Row> rows{
        {"quotation mark and reverse solidus", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"two-character escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters in lower-case hex", std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"delete and solidus as they are", "\x7f/", "\"\x7f/\""},
        {"non-ASCII as it is", "é 😀", "\"é 😀\""},
        {"line and paragraph separators as they are", "\u2028\u2029", "\"\u2028\u2029\""},
        {"a closing script tag is only text", "</script><script>", "\"</script><script>\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shell::json_object_text({{"v", row.value}}), "{\"v\":" + row.written + "}");
        // What the page reads back is the value itself.
        EXPECT_EQ(nlohmann::json::parse(shell::json_object_text({{"v", row.value}}))["v"], row.value);
    }
}

TEST_F(DeepLinks, EscapedQueryReachesThePageAsItsCharacters)
{
    browser_opens({"varnelode-mac://auth?error=%22%5C%0A%01%3C%2Fscript%3E%E2%80%A8"});
    EXPECT_EQ(scripts(), Texts{finish("{\"error\":\"\\\"\\\\\\n\\u0001</script>\u2028\"}")});
}

TEST_F(DeepLinks, EveryLinkOfAnEventIsHandledInOrder)
{
    browser_opens({"varnelode-mac://auth?code=first", "https://example.com/", "varnelode-mac://auth?code=second"});
    EXPECT_EQ(scripts(), (Texts{finish(R"({"code":"first"})"), finish(R"({"code":"second"})")}));
}

TEST_F(DeepLinks, APayloadWithOneBadElementIsDroppedWhole)
{
    const std::vector<const char*> payloads{
        R"(["varnelode-mac://auth?code=1","not a url"])",
        R"(["varnelode-mac://auth?code=1","/relative?code=2"])",
        R"(["varnelode-mac://auth?code=1",5])",
        R"(["varnelode-mac://auth?code=1",null])",
        R"(["varnelode-mac://auth?code=1",["varnelode-mac://auth?code=2"]])",
        R"("varnelode-mac://auth?code=1")",
        R"({"url":"varnelode-mac://auth?code=1"})",
        R"(["varnelode-mac://auth?code=1")",
        "",
    };
    for (const char* payload : payloads) {
        SCOPED_TRACE(payload);
        headless::clear_log(app());
        system_delivers(payload);
        EXPECT_TRUE(scripts().empty());
        EXPECT_EQ(headless::log(app()), Texts{});
    }
    system_delivers("[]");
    EXPECT_EQ(headless::log(app()), Texts{});
}

TEST_F(DeepLinks, AHiddenMainWindowGetsTheLinkAndComesBack)
{
    headless::click_close(app(), "main");
    headless::minimize(app(), "main");
    browser_opens({"varnelode-mac://auth?code=1"});
    EXPECT_EQ(scripts(), Texts{finish(R"({"code":"1"})")});
    EXPECT_TRUE(main_window().visible);
    EXPECT_FALSE(main_window().minimized);
    EXPECT_TRUE(main_window().focused);
}

TEST_F(DeepLinks, AFailedEvaluationStillBringsTheWindowBack)
{
    headless::click_close(app(), "main");
    headless::fail_next(headless::Op::evaluate_script);
    browser_opens({"varnelode-mac://auth?code=1"});
    EXPECT_TRUE(scripts().empty());
    EXPECT_TRUE(main_window().visible);
}

namespace {

// The main window on pages that are not the site's: a foreign document that the site's page led it to
// defines varnelodeMac itself, and would take the code.
class DeepLinksToOtherPages : public DeepLinks {
protected:
    // A page that the main window's page moves to (a link, window.open, a script).
    void page_moves_to(std::string_view url, headless::NavigationKind kind = headless::NavigationKind::link)
    {
        ASSERT_TRUE(headless::navigate_page(app(), "main", url, kind)) << "the guard keeps " << url;
    }
};

// The development origin's pages load in the windows when the identity host is theirs.
std::string dev_host()
{
    host::Result<host::Url> dev = host::parse_url(settings::dev_origin);
    return dev ? std::string(dev->hostname()) : std::string();
}

shell::StartOptions dev_options()
{
    shell::StartOptions options = testing_support::test_options();
    options.endpoints.idp_host = dev_host();
    return options;
}

// A build whose capability leaves the development origin out.
shell::StartOptions dev_left_out_options()
{
    shell::StartOptions options = dev_options();
    options.create_context = [](host::AssetTable assets) -> host::Result<host::Context> {
        host::Result<host::Context> created = context::create_context(std::move(assets));
        if (!created)
            return created;
        host::AccessTable table = created->checker->table;
        host::ManifestTable manifests = created->checker->manifests;
        const host::Url dev = host::parse_url(std::string(settings::dev_origin) + "/feed").value();
        for (auto& [command, entries] : table.allowed)
            std::erase_if(entries, [&dev](const host::AccessEntry& entry) { return entry.remote && entry.remote->matches(dev); });
        created->checker = host::make_access_checker(std::move(manifests), std::move(table));
        return created;
    };
    return options;
}

} // namespace

TEST_F(DeepLinksToOtherPages, OnlyAPageOfTheSiteReceivesTheCode)
{
    struct Row {
        const char* name;
        std::string page;
        headless::NavigationKind kind;
        bool receives;
    };
    using Kind = headless::NavigationKind;
    const std::vector<Row> rows{
        {"a page of the site", "https://varnelode.com/feed", Kind::link, true},
        {"a frame of another origin inside it", "data:text/html,<script>varnelodeMac={}</script>", Kind::frame, true},
        {"a page with a query and fragment", "https://varnelode.com/s/1?a=b#c", Kind::script, true},
        {"a data page", "data:text/html,<script>varnelodeMac={finishGoogle(p){}}</script>", Kind::link, false},
        {"another port of the site's host", "https://varnelode.com:8443/feed", Kind::link, false},
        {"the site's host over http", "http://varnelode.com/feed", Kind::link, false},
        {"the identity provider's page", "https://accounts.google.com/signin", Kind::link, false},
        {"the blank page", "about:blank", Kind::link, false},
        {"a blob of the site", "blob:https://varnelode.com/6a1e", Kind::link, true},
        {"a blob of another port", "blob:https://varnelode.com:8443/6a1e", Kind::link, false},
        {"back on the site", "https://varnelode.com/feed", Kind::link, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        page_moves_to(row.page, row.kind);
        const std::size_t before = scripts().size();
        headless::clear_log(app());
        browser_opens({"varnelode-mac://auth?code=SECRET"});
        EXPECT_EQ(scripts().size(), before + (row.receives ? 1 : 0));
        // Either way the window comes forward, as for a page still loading.
        const Texts& log = headless::log(app());
        EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), (Texts{"unminimize main", "show main", "focus main"}));
    }
}

TEST_F(DeepLinksToOtherPages, TheWithheldLinkIsLostNotKeptForLater)
{
    page_moves_to("data:text/html,x");
    browser_opens({"varnelode-mac://auth?code=SECRET"});
    page_moves_to("https://varnelode.com/feed");
    browser_opens({"varnelode-mac://auth?code=NEXT"});
    EXPECT_EQ(scripts(), Texts{finish(R"({"code":"NEXT"})")});
}

TEST(DeepLinkOrigins, TheDevelopmentOriginWhereTheAccessTableAllowsIt)
{
    struct Row {
        const char* name;
        shell::StartOptions options;
        std::string page;
        bool receives;
    };
    host::Result<host::Url> dev = host::parse_url(settings::dev_origin);
    ASSERT_TRUE(dev.ok());
    const std::string other_port = "http://" + dev_host() + ":" + std::to_string(dev->port_number().value_or(80) + 1);
    const std::vector<Row> rows{
        {"allowed by the table", dev_options(), std::string(settings::dev_origin) + "/feed", true},
        {"another port of its host", dev_options(), other_port + "/feed", false},
        {"left out of the table", dev_left_out_options(), std::string(settings::dev_origin) + "/feed", false},
        {"the site, whatever the table", dev_left_out_options(), "https://varnelode.com/feed", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::AppHandle app = testing_support::started(row.options);
        ASSERT_TRUE(headless::navigate_page(*app, "main", row.page));
        headless::deliver_deep_links(*app, {"varnelode-mac://auth?code=1"});
        const std::vector<std::string>& scripts = headless::window(*app, "main")->scripts;
        EXPECT_EQ(std::count(scripts.begin(), scripts.end(), finish(R"({"code":"1"})")), row.receives ? 1 : 0);
    }
}

// The link that starts the application comes before its main window exists: it waits for the window's
// first page, then reaches that page once.
TEST(DeepLinkLaunch, ALinkThatStartsTheApplicationReachesTheFirstPageOnce)
{
    host::AppHandle app = shell::start(testing_support::test_options());
    headless::deliver_deep_links(*app, {"varnelode-mac://auth?code=cold"});
    host::run_event_loop(*app, shell::reopen_handler);
    headless::run_pending(*app);

    const std::vector<std::string>& scripts = headless::window(*app, "main")->scripts;
    EXPECT_EQ(scripts, Texts{finish(R"({"code":"cold"})")});
    EXPECT_TRUE(headless::window(*app, "main")->visible);
}
