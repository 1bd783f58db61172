/*
 * Runs the navigation guard against tables of URLs: first shell::stays_inside on its own, then
 * every window's handling of page navigations and of page requests for new windows, driven through
 * the headless host. Each row gives a URL and what must happen to it. The window may load it, it
 * may be handed to the opener (recorded by the headless host in opened_urls), or it may be
 * dropped. started(), site and idp come from the shell fixture. Every test compares only what its
 * own row added to opened_urls, so rows share one application without reading one another's
 * results.
 */
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/navigation_guard.h"

using namespace testing_support;
namespace headless = host::headless;

namespace {

// inside: the navigation goes on in the window; to_opener: it is cancelled and the URL is handed
// to the opener; dropped: it is cancelled and handed to no one.
enum class Verdict { inside, to_opener, dropped };

struct Row {
    const char* name;
    const char* url;
    Verdict verdict;
    const char* opened = nullptr; // what reaches the opener, when it differs from the input
};

// The verdict always follows what the URL parser says the host is.
const Row rows[] = {
    {"site feed", "https://varnelode.com/feed", Verdict::inside},
    {"site in capitals", "HTTPS://VARNELODE.COM/Feed", Verdict::inside},
    {"site over plain http", "http://varnelode.com/feed", Verdict::inside},
    {"site with an explicit port", "https://varnelode.com:8443/feed", Verdict::inside},
    {"site under ws", "ws://varnelode.com/socket", Verdict::inside},
    {"site percent-encoded host", "https://%76arnelode.com/feed", Verdict::inside},
    {"full-width site host", "https://\xEF\xBD\x96\xEF\xBD\x81rnelode.com/", Verdict::inside},
    {"subdomain of the site", "https://www.varnelode.com/", Verdict::to_opener},
    {"site with a trailing dot", "https://varnelode.com./", Verdict::to_opener},
    {"ideographic full stop after the site's host", "https://varnelode.com\xE3\x80\x82/", Verdict::to_opener,
     "https://varnelode.com./"},
    {"site as the first labels of another host", "https://varnelode.com.evil.example/", Verdict::to_opener},
    {"percent-encoded dot after the site's host", "https://varnelode.com%2Eevil.example/", Verdict::to_opener,
     "https://varnelode.com.evil.example/"},
    // Cyrillic "о" in place of the Latin one: the parser's punycode is another host.
    {"homograph of the site's host", "https://varnel\xD0\xBE" "de.com/feed", Verdict::to_opener,
     "https://xn--varnelde-sbh.com/feed"},
    {"user information on the site's host", "https://user:pw@varnelode.com/feed", Verdict::inside},
    {"user information names the site", "https://varnelode.com@evil.example/", Verdict::to_opener},
    // A backslash ends the host of a special URL: the host is evil.example.
    {"backslash before the at sign", "https://evil.example\\@varnelode.com/", Verdict::to_opener,
     "https://evil.example/@varnelode.com/"},
    {"fragment hides the at sign", "https://evil.example#@varnelode.com", Verdict::to_opener},
    {"site as a path", "https://evil.example/varnelode.com", Verdict::to_opener},
    {"identity provider", "https://accounts.google.com/signin", Verdict::inside},
    {"identity provider in capitals", "https://ACCOUNTS.google.com/", Verdict::inside},
    {"another host of the provider", "https://mail.google.com/", Verdict::to_opener},
    {"parent of the provider host", "https://google.com/", Verdict::to_opener},
    {"subdomain of the provider host", "https://x.accounts.google.com/", Verdict::to_opener},
    {"other site", "https://example.org/page?q=1", Verdict::to_opener},
    {"other site over http", "http://example.org/", Verdict::to_opener},
    {"hexadecimal IPv4", "http://0x7f.1/", Verdict::to_opener, "http://127.0.0.1/"},
    {"short IPv4", "http://127.1/", Verdict::to_opener, "http://127.0.0.1/"},
    {"mailto", "mailto:someone@varnelode.com", Verdict::to_opener},
    {"mailto with a subject and a body", "mailto:a@b.test?subject=Hi&body=attach%3Dx", Verdict::to_opener},
    {"mailto attaching a file", "mailto:a@b.test?attach=/etc/passwd", Verdict::dropped},
    {"mailto attaching a file, no address", "mailto:?attachment=~/.ssh/id_rsa", Verdict::dropped},
    {"mailto attaching a file after other fields", "mailto:a@b.test?subject=x&ATTACH=/etc/passwd", Verdict::dropped},
    {"mailto attaching a file, the name percent-encoded", "mailto:a@b.test?%41ttachment=/etc/passwd", Verdict::dropped},
    {"mailto with every plain field", "mailto:a@b.test?to=c@d.test&CC=e@f.test&bcc=g@h.test&subject=x&body=%0D%0A&in-reply-to=y",
     Verdict::to_opener},
    {"mailto inserting a file into the body", "mailto:a@b.test?subject=x&insert=%2Fetc%2Fpasswd", Verdict::dropped},
    {"mailto with an x- field", "mailto:a@b.test?X-Mailer=x", Verdict::dropped},
    {"mailto with an empty field name", "mailto:a@b.test?=x", Verdict::dropped},
    {"mailto whose fragment reads as fields", "mailto:someone@example.invalid#?attach=/etc/passwd", Verdict::dropped},
    {"tel", "tel:+15551234567", Verdict::to_opener},
    {"blank page", "about:blank", Verdict::inside},
    {"about srcdoc", "about:srcdoc", Verdict::inside},
    {"data page", "data:text/html,<p>hi</p>", Verdict::inside},
    {"blob of another site", "blob:https://evil.example/1234", Verdict::inside},
    {"file on the site's host", "file://varnelode.com/etc/passwd", Verdict::inside},
    {"file", "file:///etc/passwd", Verdict::dropped},
    {"javascript", "javascript:alert(1)", Verdict::dropped},
    // Any scheme on the site's host stays inside: the parser gives these URLs the site's (opaque) host.
    {"javascript naming the site", "javascript://varnelode.com/%0aalert(1)", Verdict::inside},
    {"custom scheme", "varnelode-mac://auth?code=1", Verdict::dropped},
    {"custom scheme naming the site", "varnelode-mac://varnelode.com/", Verdict::inside},
    {"ftp", "ftp://example.org/file", Verdict::dropped},
    {"tab-split scheme", "ht\ttps://example.org/", Verdict::to_opener, "https://example.org/"},
    {"mixed-case scheme", "HtTpS://example.org/", Verdict::to_opener, "https://example.org/"},
};

} // namespace

// Only the inside verdict is tested here. to_opener and dropped both mean stays_inside is false;
// which of the two happens is decided further on. Every row must parse, or ASSERT_TRUE ends the
// test at that row.
TEST(NavigationGuard, StaysInsideFollowsTheParsedHost)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Result<host::Url> url = host::parse_url(row.url);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(shell::stays_inside(*url, site, idp), row.verdict == Verdict::inside);
    }
}

TEST(NavigationGuard, EachWindowRefusesAndHandsOnAsTheTableSays)
{
    // The guard keeps nothing between navigations, so one application serves each window's rows (every
    // address in the table is absolute); what the opener was handed is read per row.
    for (const char* label : {"main", "create", "settings"}) {
        // Each label gets a newly started application. For "create" and "settings",
        // shell::open_window adds that window before any row runs.
        host::AppHandle app = started();
        if (std::string_view(label) != "main") {
            ASSERT_TRUE(shell::open_window(*app, label));
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(label) + ": " + row.name);
            // The window's URL and the length of opened_urls are taken before each row, so only
            // this navigation's effect is compared.
            const std::string before = headless::window(*app, label)->url;
            const std::size_t opened_before = headless::opened_urls(*app).size();

            const bool went_on = headless::navigate_page(*app, label, row.url);

            EXPECT_EQ(went_on, row.verdict == Verdict::inside);
            const std::vector<std::string> expected_opened =
                row.verdict == Verdict::to_opener ? std::vector<std::string>{row.opened ? row.opened : host::parse_url(row.url)->href()}
                                                  : std::vector<std::string>{};
            const std::vector<std::string>& opened = headless::opened_urls(*app);
            // opened_urls grows across rows, so only the part past opened_before is compared.
            EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<std::ptrdiff_t>(opened_before), opened.end()),
                      expected_opened);
            // A refused navigation must leave the window's URL as it was. An allowed one may
            // change it, which is why before is read again for every row.
            if (!went_on) {
                EXPECT_EQ(headless::window(*app, label)->url, before);
            }
        }
    }
}

namespace {

// here: the address loads in the window that asked; to_opener: it is handed to the opener;
// nothing: neither happens.
enum class Opens { here, to_opener, nothing };

struct NewWindowRow {
    const char* name;
    const char* url; // as the engine hands it over
    Opens opens;
};

// A page's request for a new window never opens one; only an http or https address goes any further, and
// then the navigation guard has its say. Several rows are addresses that the guard lets a navigation
// follow, but that a page's request for a window may not load.
const NewWindowRow new_window_rows[] = {
    {"site page", "https://varnelode.com/feed?tab=2", Opens::here},
    {"site page over plain http", "http://varnelode.com/create", Opens::here},
    {"site in capitals", "HTTPS://VARNELODE.COM/Feed", Opens::here},
    {"identity provider", "https://accounts.google.com/signin", Opens::here},
    {"other site", "https://evil.example/x", Opens::to_opener},
    {"other site over plain http", "http://example.org/", Opens::to_opener},
    {"user information names the site", "https://varnelode.com@evil.example/", Opens::to_opener},
    {"no address", "", Opens::nothing},
    {"blank page", "about:blank", Opens::nothing},
    {"about srcdoc", "about:srcdoc", Opens::nothing},
    {"data page", "data:text/html,<h1>Sign in</h1>", Opens::nothing},
    {"blob of the site", "blob:https://varnelode.com/0b6e3c2a-5d1f-4d43-9e1a-2f0c6d7e8a91", Opens::nothing},
    {"blob of another site", "blob:https://evil.example/1234", Opens::nothing},
    {"javascript", "javascript:alert(1)", Opens::nothing},
    {"javascript naming the site", "javascript://varnelode.com/%0aalert(1)", Opens::nothing},
    {"file", "file:///etc/passwd", Opens::nothing},
    {"file on the site's host", "file://varnelode.com/etc/passwd", Opens::nothing},
    {"custom scheme", "varnelode-mac://auth?code=1", Opens::nothing},
    {"custom scheme naming the site", "varnelode-mac://varnelode.com/", Opens::nothing},
    {"socket on the site", "wss://varnelode.com/socket", Opens::nothing},
    {"mail", "mailto:someone@varnelode.com", Opens::nothing},
    {"telephone", "tel:+15551234567", Opens::nothing},
    {"ftp", "ftp://example.org/file", Opens::nothing},
    {"an address that does not parse", "https://[broken/", Opens::nothing},
    {"a relative address", "/feed", Opens::nothing},
};

} // namespace

// For each window, every row is sent as a page's request for a new window. The test then checks
// the window's history and URL, what reached the opener, and that the set of window labels has not
// changed.
TEST(NavigationGuard, PageRequestsForNewWindowsOpenNoneAndLoadOnlyWebPagesTheGuardAllows)
{
    for (const char* label : {"main", "create", "settings"}) {
        host::AppHandle app = started();
        if (std::string_view(label) != "main") {
            ASSERT_TRUE(shell::open_window(*app, label));
        }
        // The labels are taken once, before any row, so no row may add or remove a window at any
        // point.
        const std::vector<std::string> labels = host::window_labels(*app);
        for (const NewWindowRow& row : new_window_rows) {
            SCOPED_TRACE(std::string(label) + ": " + row.name);
            // A copy, because the record is read again after the request and the two histories are
            // compared.
            const headless::WindowRecord before = *headless::window(*app, label);
            const std::size_t opened_before = headless::opened_urls(*app).size();

            headless::open_window_from_page(*app, label, row.url);

            const headless::WindowRecord& after = *headless::window(*app, label);
            // href is worked out only for rows that open something. The nothing rows include an
            // address that does not parse and a relative one, which parse_url is never asked to
            // read here.
            const std::string href = row.opens == Opens::nothing ? std::string() : host::parse_url(row.url)->href();
            std::vector<std::string> history = before.history;
            if (row.opens == Opens::here)
                history.push_back(href);
            EXPECT_EQ(after.history, history);
            // Only a here row may change the window's URL; every other row leaves it at
            // before.url.
            EXPECT_EQ(after.url, row.opens == Opens::here ? href : before.url);
            const std::vector<std::string>& opened = headless::opened_urls(*app);
            EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<std::ptrdiff_t>(opened_before), opened.end()),
                      row.opens == Opens::to_opener ? std::vector<std::string>{href} : std::vector<std::string>{});
            EXPECT_EQ(host::window_labels(*app), labels);
        }
    }
}

// Redirects and frames to other hosts are refused and handed to the opener, just as links are, in
// the order they came.
TEST(NavigationGuard, RedirectsAndFramesAreJudgedLikeLinks)
{
    host::AppHandle app = started();
    EXPECT_FALSE(headless::navigate_page(*app, "main", "https://evil.example/landing", headless::NavigationKind::redirect));
    EXPECT_FALSE(headless::navigate_page(*app, "main", "https://ads.example/frame", headless::NavigationKind::frame));
    // This frame is allowed (true), yet the main window's own URL must stay on its starting page,
    // as the last check expects.
    EXPECT_TRUE(headless::navigate_page(*app, "main", "https://accounts.google.com/frame", headless::NavigationKind::frame));
    EXPECT_EQ(headless::opened_urls(*app),
              (std::vector<std::string>{"https://evil.example/landing", "https://ads.example/frame"}));
    EXPECT_EQ(headless::window(*app, "main")->url, "https://varnelode.com/feed");
}

// fail_next makes the next open_url call fail. The navigation must still be cancelled and the
// window keep its page, so the hand-off's result has no say in whether the page goes on.
TEST(NavigationGuard, OpenerFailureStillCancels)
{
    host::AppHandle app = started();
    headless::fail_next(headless::Op::open_url);
    EXPECT_FALSE(headless::navigate_page(*app, "main", "https://example.org/"));
    EXPECT_EQ(headless::window(*app, "main")->url, "https://varnelode.com/feed");
}

TEST(NavigationGuard, SiteOriginThatDoesNotParseNeverMatches)
{
    // Even a URL that is on the site does not match when the site origin cannot be read.
    host::Result<host::Url> url = host::parse_url("https://varnelode.com/feed");
    ASSERT_TRUE(url);
    EXPECT_FALSE(shell::stays_inside(*url, "not a url", idp));
    // Empty strings for both the site and the identity provider also match nothing.
    EXPECT_FALSE(shell::stays_inside(*url, "", ""));
}
