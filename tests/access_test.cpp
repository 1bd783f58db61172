/*
 * Checks the access table that context::create_context builds from an empty asset table, and the
 * decisions host::check_access makes from that table. The AccessTable fixture creates one Context
 * for the whole suite. It routes each call through check_page, which turns a page text into the
 * optional parsed URL that an AccessRequest points to. The first tests pin the table's shape: the
 * counts of keys, entries and patterns, the manifest table and the opener's global scope. The
 * later tests run tables of calls through the checker, and the AccessChecker tests use OneCommand
 * to build small tables of their own, so the rules on denial and on remote patterns can be tested
 * apart.
 */
#include "context/context.h"
#include "host/access.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace {

// One call as the host sees it: the command, the calling window and the page ("local" for the
// application's own pages, else the page's URL).
host::Access check_page(const host::AccessChecker& checker, std::string_view command, std::string_view window,
                        const std::string& page)
{
    // url stays empty for a local page, so that request carries a null URL pointer. A page text
    // that fails to parse records a failure and is then checked as a remote call with no URL.
    std::optional<host::Url> url;
    if (page != "local") {
        host::Result<host::Url> parsed = host::parse_url(page);
        EXPECT_TRUE(parsed.ok()) << page;
        if (parsed.ok())
            url = std::move(parsed).value();
    }
    // The window label fills both label fields of the request. The pointer refers to url in this
    // frame, so it stays valid only until check_access returns, which is as long as the request
    // needs it.
    const host::AccessRequest request{command, window, window, page == "local", url ? &*url : nullptr};
    return host::check_access(checker, request);
}

// The Context is created once in SetUpTestSuite, and every test of the suite reads the same
// checker through the static accessors.
class AccessTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The asset table is empty, so the tables counted below come from what create_context
        // builds itself, not from assets passed in.
        host::Result<host::Context> created = context::create_context(host::AssetTable{});
        ASSERT_TRUE(created.ok()) << created.error().message;
        // The Context is put on the heap so that it outlives this function; TearDownTestSuite
        // frees it.
        s_context = new host::Context(std::move(created).value());
    }
    static void TearDownTestSuite()
    {
        delete s_context;
        s_context = nullptr;
    }
    // The checker is held by pointer inside the Context, and both the table and the manifests are
    // read through it.
    static const host::AccessChecker& checker() { return *s_context->checker; }
    static const host::AccessTable& table() { return checker().table; }

    static host::Access decide(std::string_view command, std::string_view window, const std::string& page)
    {
        return check_page(checker(), command, window, page);
    }

private:
    // Null until SetUpTestSuite runs, and null again after TearDownTestSuite.
    static inline host::Context* s_context = nullptr;
};

// Pins the resolved grants: 117 command keys, each grant naming the same three window labels, and
// each grant repeated for three origins.
TEST_F(AccessTable, HoldsTheResolvedCapability)
{
    const host::AccessRows& allowed = table().allowed;
    EXPECT_EQ(allowed.size(), 117u);
    std::size_t entries = 0, window_patterns = 0, url_patterns = 0;
    for (const auto& [key, row] : allowed) {
        SCOPED_TRACE(key);
        entries += row.size();
        // open_url holds two grants and so six entries; every other key holds one grant of three
        // entries.
        EXPECT_EQ(row.size(), key == "host/opener/open_url" ? 6u : 3u);
        for (std::size_t i = 0; i < row.size(); ++i) {
            const host::AccessEntry& entry = row[i];
            window_patterns += entry.windows.size();
            url_patterns += entry.remote ? 1 : 0;
            // ASSERT rather than EXPECT, so the three index checks below never read past the end.
            ASSERT_EQ(entry.windows.size(), 3u);
            // The labels are expected in exactly this order.
            EXPECT_EQ(entry.windows[0].text(), "create");
            EXPECT_EQ(entry.windows[1].text(), "main");
            EXPECT_EQ(entry.windows[2].text(), "settings");
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_FALSE(entry.scope.has_value());
            // Local pages, then the site origin, then the development origin, once per grant.
            switch (i % 3) {
            // The first entry of each group of three has no remote pattern; it is the entry that
            // covers the application's local pages.
            case 0: EXPECT_FALSE(entry.remote.has_value()); break;
            case 1: ASSERT_TRUE(entry.remote); EXPECT_EQ(entry.remote->text(), "https://varnelode.com/*"); break;
            case 2: ASSERT_TRUE(entry.remote); EXPECT_EQ(entry.remote->text(), "http://localhost:3100/*"); break;
            }
        }
    }
    // 116 keys of 3 entries plus open_url's 6 entries gives 354. Each entry holds 3 window
    // patterns, so 354 × 3 = 1062. Two entries in every three carry a remote pattern, so 354 × 2 /
    // 3 = 236.
    EXPECT_EQ(entries, 354u);
    EXPECT_EQ(window_patterns, 1062u);
    EXPECT_EQ(url_patterns, 236u);

    // There are no denials and no per-command scopes. Beyond the grants themselves, only the
    // opener's global scope restricts anything.
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().command_scopes.empty());
    EXPECT_TRUE(table().app_manifest);
    ASSERT_EQ(table().global_scopes.size(), 1u);
    // The four URL rules of the opener scope, in this order; OpenerScopeAdmitsMailTelephoneAndWeb
    // tests what they admit.
    const host::Scope& opener = table().global_scopes.at("opener");
    ASSERT_EQ(opener.allow.size(), 4u);
    EXPECT_EQ(opener.allow[0].dump(), R"({"url":"mailto:*"})");
    EXPECT_EQ(opener.allow[1].dump(), R"({"url":"tel:*"})");
    EXPECT_EQ(opener.allow[2].dump(), R"({"url":"http://*"})");
    EXPECT_EQ(opener.allow[3].dump(), R"({"url":"https://*"})");
    EXPECT_TRUE(opener.deny.empty());
}

TEST_F(AccessTable, GrantsTheseKeysByGroup)
{
    std::map<std::string, std::size_t> groups;
    for (const auto& [key, row] : table().allowed)
        ++groups[key.starts_with("host/") ? key.substr(0, key.find('/', 5)) : "application"];
    // The counts add up to the 117 keys: 3 + 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 31 + 17 + 2 = 117.
    const std::map<std::string, std::size_t> expected{
        {"application", 3},        {"host/app", 8},   {"host/event", 4}, {"host/image", 5},
        {"host/menu", 22},         {"host/path", 8},  {"host/resources", 1}, {"host/tray", 12},
        {"host/webview", 4},       {"host/window", 31}, {"host/notification", 17}, {"host/opener", 2},
    };
    EXPECT_EQ(groups, expected);
}

// One expected manifest: its number of permissions, the number of distinct commands those
// permissions name, and the size of its default set, or nullopt when it has none.
struct ManifestRow {
    const char* key;
    std::size_t permissions;
    std::size_t commands;
    std::optional<std::size_t> default_members;
};

TEST_F(AccessTable, ManifestTableHoldsFourteenManifests)
{
    // Only __app__ has no default set. host names no permissions but has a default set of nine
    // members; the first and last of them are checked below.
    const ManifestRow rows[] = {
        {"__app__", 6, 3, std::nullopt},  {"deep-link", 8, 4, 1},      {"host", 0, 0, 9},
        {"host:app", 32, 16, 8},          {"host:event", 8, 4, 4},     {"host:image", 10, 5, 5},
        {"host:menu", 44, 22, 22},        {"host:path", 16, 8, 8},     {"host:resources", 2, 1, 1},
        {"host:tray", 24, 12, 12},        {"host:webview", 36, 18, 4}, {"host:window", 158, 79, 28},
        {"notification", 34, 17, 17},     {"opener", 7, 3, 3},
    };
    const host::ManifestTable& manifests = checker().manifests;
    ASSERT_EQ(manifests.size(), std::size(rows));
    std::size_t host_permissions = 0, host_commands = 0;
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.key);
        // ASSERT first, so the at() call below cannot throw.
        ASSERT_TRUE(manifests.contains(row.key));
        const host::Manifest& manifest = manifests.at(row.key);
        std::set<std::string> commands;
        for (const auto& [identifier, permission] : manifest.permissions) {
            EXPECT_EQ(identifier, permission.identifier);
            // Each permission that names commands names exactly one, by the naming rule.
            const std::size_t named = permission.allowed_commands.size() + permission.denied_commands.size();
            // The opener's URL permission names no command; instead it carries the allow scope
            // that is checked at the end of this test.
            if (identifier == "allow-default-urls") {
                EXPECT_EQ(named, 0u);
                continue;
            }
            ASSERT_EQ(named, 1u);
            // Example: allow-open-url names open_url in allowed_commands. Once the underscore
            // becomes a hyphen, the identifier must be allow- followed by open-url.
            std::string command = permission.allowed_commands.empty() ? permission.denied_commands[0]
                                                                      : permission.allowed_commands[0];
            // commands is a set, so a command's allow and deny permissions count it once. That is
            // why most rows list twice as many permissions as commands.
            commands.insert(command);
            std::replace(command.begin(), command.end(), '_', '-');
            EXPECT_EQ(identifier, (permission.allowed_commands.empty() ? "deny-" : "allow-") + command);
            EXPECT_FALSE(permission.allow_scope || permission.deny_scope);
        }
        EXPECT_EQ(manifest.permissions.size(), row.permissions);
        EXPECT_EQ(commands.size(), row.commands);
        EXPECT_TRUE(manifest.sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
        // A manifest has a default set exactly when its row gives a member count.
        ASSERT_EQ(manifest.default_set.has_value(), row.default_members.has_value());
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
            EXPECT_EQ(manifest.default_set->members.size(), *row.default_members);
        }
        // Host totals skip the application's manifest. The expected 379 permissions and 189
        // commands are the sums of every row except __app__ (385 − 6 and 192 − 3), so they hold
        // only while app_manifest_key names that row.
        if (std::string_view(row.key) != host::app_manifest_key) {
            host_permissions += manifest.permissions.size();
            host_commands += commands.size();
        }
    }
    EXPECT_EQ(host_permissions, 379u);
    EXPECT_EQ(host_commands, 189u);
    EXPECT_EQ(manifests.at("host").default_set->members[0], "host:app:default");
    EXPECT_EQ(manifests.at("host").default_set->members[8], "host:window:default");
    // The same four URL rules as the opener's global scope, here held as the allow scope of this
    // one permission.
    const host::Permission& urls = manifests.at("opener").permissions.at("allow-default-urls");
    ASSERT_TRUE(urls.allow_scope.has_value());
    ASSERT_EQ(urls.allow_scope->size(), 4u);
    EXPECT_EQ((*urls.allow_scope)[0]["url"], "mailto:*");
    EXPECT_EQ((*urls.allow_scope)[3]["url"], "https://*");
    EXPECT_FALSE(urls.deny_scope.has_value());
}

// One call: a name for the trace, the command key, the calling window, the page text as check_page
// reads it, and the decision expected.
struct CallRow {
    const char* name;
    const char* command;
    const char* window;
    const char* page;
    host::Access expected;
};

// Short aliases, so each row of the call table below fits on one line.
constexpr host::Access allowed = host::Access::allowed;
constexpr host::Access refused = host::Access::refused;
constexpr host::Access unknown = host::Access::unknown_command;

TEST_F(AccessTable, DecidesByWindowOriginAndCommand)
{
    // Each group varies one input, with the other two held at allowed values. The main2 row shows
    // that the window glob must match the whole label, not just its start. The port and plain-http
    // rows show that a remote pattern's scheme and port must match too. unknown_command is kept
    // apart from refused: it is the answer for a key that no manifest declares.
    const CallRow rows[] = {
        // The windows.
        {"main window", "desktop_update", "main", "https://varnelode.com/feed", allowed},
        {"new stream window", "desktop_update", "create", "https://varnelode.com/create", allowed},
        {"settings window", "desktop_update", "settings", "https://varnelode.com/settings", allowed},
        {"another window", "desktop_update", "about", "https://varnelode.com/feed", refused},
        {"a label that only starts alike", "desktop_update", "main2", "https://varnelode.com/feed", refused},
        // The origins.
        {"site with query and fragment", "desktop_update", "main", "https://varnelode.com/sign-in?error=x#top", allowed},
        {"site over plain http", "desktop_update", "main", "http://varnelode.com/feed", refused},
        {"development origin", "desktop_update", "main", "http://localhost:3100/feed", allowed},
        {"local page", "desktop_update", "main", "local", allowed},
        {"identity provider", "desktop_update", "main", "https://accounts.google.com/signin", refused},
        {"another site", "desktop_update", "main", "https://example.com/", refused},
        {"site on another port", "desktop_update", "main", "https://varnelode.com:8443/", refused},
        // The application's commands.
        {"open_subwindow", "open_subwindow", "main", "https://varnelode.com/feed", allowed},
        {"subwindow_done", "subwindow_done", "create", "https://varnelode.com/s/0", allowed},
        {"an application command nobody declared", "frobnicate", "main", "https://varnelode.com/", unknown},
        // The host's commands.
        {"start dragging", "host/window/start_dragging", "main", "https://varnelode.com/", allowed},
        {"toggle maximize", "host/window/toggle_maximize", "main", "https://varnelode.com/", allowed},
        {"close a window", "host/window/close", "settings", "local", allowed},
        {"a window query", "host/window/is_focused", "main", "http://localhost:3100/", allowed},
        {"open a URL", "host/opener/open_url", "main", "https://varnelode.com/", allowed},
        {"reveal an item", "host/opener/reveal_item_in_dir", "main", "https://varnelode.com/", allowed},
        {"notify", "host/notification/notify", "main", "https://varnelode.com/", allowed},
        {"show a window", "host/window/show", "main", "https://varnelode.com/", refused},
        {"hide a window", "host/window/hide", "main", "https://varnelode.com/", refused},
        {"move a window", "host/window/set_position", "main", "https://varnelode.com/", refused},
        {"resize a window", "host/window/set_size", "main", "https://varnelode.com/", refused},
        {"open a path", "host/opener/open_path", "main", "https://varnelode.com/", refused},
        {"deep link: current", "host/deep-link/get_current", "main", "https://varnelode.com/", refused},
        {"deep link: register", "host/deep-link/register", "main", "https://varnelode.com/", refused},
        {"deep link: unregister", "host/deep-link/unregister", "main", "https://varnelode.com/", refused},
        {"deep link: is registered", "host/deep-link/is_registered", "main", "local", refused},
        {"exit", "host/app/exit", "main", "https://varnelode.com/", refused},
        {"default window icon", "host/app/default_window_icon", "main", "https://varnelode.com/", refused},
        {"a host command of no manifest", "host/window/frobnicate", "main", "https://varnelode.com/", unknown},
        {"a module of no manifest", "host/nothing/close", "main", "https://varnelode.com/", unknown},
    };
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decide(row.command, row.window, row.page), row.expected);
    }
}

// open_url's two grants each contribute a site-origin entry, so two entries match the page, and
// the decision is still a plain allowed.
TEST_F(AccessTable, OpenUrlMatchesBothCopiesOfItsEntries)
{
    const host::Result<host::Url> page = host::parse_url("https://varnelode.com/feed");
    ASSERT_TRUE(page.ok());
    const std::vector<host::AccessEntry>& row = table().allowed.at("host/opener/open_url");
    std::size_t matching = 0;
    // The null check skips the local-page entries, which have no remote pattern.
    for (const host::AccessEntry& entry : row)
        matching += entry.remote && entry.remote->matches(*page) ? 1 : 0;
    EXPECT_EQ(matching, 2u);
    EXPECT_EQ(decide("host/opener/open_url", "main", "https://varnelode.com/feed"), allowed);
}

// A URL text and whether the opener's global scope admits it.
struct OpenRow {
    const char* name;
    const char* url;
    bool allowed;
};

TEST_F(AccessTable, OpenerScopeAdmitsMailTelephoneAndWeb)
{
    const OpenRow rows[] = {
        {"mailto", "mailto:help@varnelode.com", true},
        {"tel", "tel:+15551234567", true},
        {"http", "http://example.com/a/b?c#d", true},
        {"https", "https://example.com/", true},
        {"file", "file:///etc/passwd", false},
        {"custom scheme", "varnelode-mac://auth?code=x", false},
        {"javascript", "javascript:alert(1)", false},
        {"https without slashes", "https:example.com", false},
        {"empty", "", false},
    };
    for (const OpenRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host::opener_url_allowed(checker(), row.url), row.allowed);
    }
}

// With app_manifest false, a command without the host prefix is allowed for any window and any
// page. A host command that no manifest declares is still unknown_command.
TEST(AccessChecker, WithoutTheApplicationFlagLeavesApplicationCommandsAlone)
{
    host::AccessTable table;
    table.app_manifest = false;
    const auto checker = host::make_access_checker({}, std::move(table));
    // Neither request carries a URL: the first is marked as remote, the second as local.
    const host::AccessRequest application{"desktop_update", "anything", "anything", false, nullptr};
    const host::AccessRequest host_command{"host/window/close", "main", "main", true, nullptr};
    EXPECT_EQ(host::check_access(*checker, application), host::Access::allowed);
    EXPECT_EQ(host::check_access(*checker, host_command), host::Access::unknown_command);
}

// A small table of one command, with its own entries, for the checker's rules on their own.
struct OneCommand {
    // The rows stored for host/window/close; a denied row is stored only when it is not empty.
    std::vector<host::AccessEntry> allowed;
    std::vector<host::AccessEntry> denied;

    // Builds an entry with one window glob and, when remote is given, one URL pattern. A pattern
    // that fails to compile records a failure and is left out of the entry.
    static host::AccessEntry entry(std::optional<std::string_view> remote, std::string_view window)
    {
        host::AccessEntry made;
        if (remote) {
            host::Result<host::UrlPattern> pattern = host::UrlPattern::create(*remote);
            EXPECT_TRUE(pattern.ok()) << *remote;
            if (pattern.ok())
                made.remote = std::move(pattern).value();
        }
        host::Result<host::GlobPattern> glob = host::GlobPattern::create(window);
        EXPECT_TRUE(glob.ok()) << window;
        if (glob.ok())
            made.windows.push_back(std::move(glob).value());
        return made;
    }

    // Builds a fresh checker from the current rows on every call, so a test may change allowed or
    // denied between decisions. The manifest entry declares close for host:window; without it the
    // command would be unknown_command, as in the test above.
    host::Access decide(std::string_view window, const std::string& page) const
    {
        host::AccessTable table;
        table.app_manifest = true;
        table.allowed["host/window/close"] = allowed;
        if (!denied.empty())
            table.denied["host/window/close"] = denied;
        host::ManifestTable manifests;
        manifests["host:window"].permissions["allow-close"] = host::Permission{"allow-close", {"close"}, {}, {}, {}};
        const auto checker = host::make_access_checker(std::move(manifests), std::move(table));
        return check_page(*checker, "host/window/close", window, page);
    }
};

// The denied entries name a window that only the third row calls from, yet they refuse in main
// too. The rows show that a denial goes by its origin rule alone and ignores window labels.
TEST(AccessChecker, DeniedEntriesRefuseOnTheirOriginRuleAlone)
{
    using host::Access;
    OneCommand command;
    // Allowed for any window on local pages and on both test sites.
    command.allowed = {OneCommand::entry(std::nullopt, "*"), OneCommand::entry("https://site.test/*", "*"),
                       OneCommand::entry("https://other.test/*", "*")};
    // Denied for windows that never call: the labels play no part in a denial.
    command.denied = {OneCommand::entry(std::nullopt, "nowhere"), OneCommand::entry("https://site.test/*", "nowhere")};
    struct Row {
        const char* name;
        const char* window;
        const char* page;
        Access expected;
    };
    // The last row is allowed only because no denied entry names the other site.
    const Row rows[] = {
        {"local page, denied in another window", "main", "local", Access::refused},
        {"site page, denied in another window", "main", "https://site.test/feed", Access::refused},
        {"site page in the denied entry's own window", "nowhere", "https://site.test/feed", Access::refused},
        {"a page that no denied rule names", "main", "https://other.test/feed", Access::allowed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(command.decide(row.window, row.page), row.expected);
    }
}

// A remote rule with no path, or with only the root path, admits every path with the same scheme,
// host and port. A rule with a longer path must match that path exactly, unless the rule ends in a
// wildcard.
TEST(AccessChecker, RemoteRuleWithoutAPathAcceptsEveryPath)
{
    using host::Access;
    struct Row {
        const char* pattern;
        const char* page;
        Access expected;
    };
    const Row rows[] = {
        {"https://site.test", "https://site.test/", Access::allowed},
        {"https://site.test", "https://site.test/feed/deeper?x=1#top", Access::allowed},
        {"https://site.test/", "https://site.test/", Access::allowed},
        {"https://site.test/", "https://site.test/sign-in?error=x", Access::allowed},
        {"https://site.test/", "https://site.test/s/0123", Access::allowed},
        {"https://site.test:8443/", "https://site.test:8443/feed", Access::allowed},
        // The path goes; the rest of the rule stays.
        {"https://site.test/", "http://site.test/feed", Access::refused},
        {"https://site.test/", "https://site.test:8443/feed", Access::refused},
        {"https://site.test/", "https://other.test/feed", Access::refused},
        {"https://site.test/", "https://site.test.other.test/feed", Access::refused},
        // A rule with a path of its own keeps it.
        {"https://site.test/feed", "https://site.test/feed", Access::allowed},
        {"https://site.test/feed", "https://site.test/feed/more", Access::refused},
        {"https://site.test/feed", "https://site.test/", Access::refused},
        {"https://site.test/*", "https://site.test/anything", Access::allowed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " on " + row.page);
        OneCommand command;
        // One allowed entry in window main for each row, so only the remote rule decides.
        command.allowed = {OneCommand::entry(row.pattern, "main")};
        EXPECT_EQ(command.decide("main", row.page), row.expected);
    }
}

// The same entry sits in both rows and the denial wins, so even a local page in an allowed window
// is refused.
TEST(AccessChecker, DeniedEntriesWin)
{
    const auto glob = host::GlobPattern::create("*");
    ASSERT_TRUE(glob.ok());
    host::AccessEntry everywhere;
    everywhere.windows.push_back(*glob);
    host::AccessTable table;
    table.app_manifest = true;
    table.allowed["host/window/close"].push_back(everywhere);
    table.denied["host/window/close"].push_back(everywhere);
    host::ManifestTable manifests;
    manifests["host:window"].permissions["allow-close"] = host::Permission{"allow-close", {"close"}, {}, {}, {}};
    const auto checker = host::make_access_checker(std::move(manifests), std::move(table));
    // A local request with no URL: the entry has no remote rule, which is what makes it match
    // local pages.
    const host::AccessRequest request{"host/window/close", "main", "main", true, nullptr};
    EXPECT_EQ(host::check_access(*checker, request), host::Access::refused);
}

} // namespace
