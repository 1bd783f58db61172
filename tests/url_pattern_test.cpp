/*
 * Tests host::UrlPattern: matching rows that include the origin rules, the components and groups a
 * pattern reports, the errors it rejects with, linear behaviour on very long URLs, and the
 * web-platform-tests data file. For the data file, lone surrogates are replaced before JSON
 * parsing. Each case with a single string pattern is then constructed, its listed components
 * compared, and its inputs matched component by component, with passes and skips tallied. The
 * totals are printed and recorded as test properties.
 */
#include "host/web/url_pattern.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

host::Url url(const std::string& text)
{
    // A URL that does not parse fails the test with its text but yields a default Url, so the
    // remaining rows still run.
    host::Result<host::Url> parsed = host::parse_url(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(parsed).value() : host::Url();
}

struct MatchRow {
    const char* name;
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(UrlPattern, MatchesTheOriginRulesOfTheAccessTable)
{
    // The default port counts as no port, credentials do not affect the origin, and an upper-case
    // pattern host still matches. A path-only pattern accepts any query because an unspecified
    // search becomes "*".
    const MatchRow rows[] = {
        {"site page", "https://varnelode.com/*", "https://varnelode.com/feed", true},
        {"site root", "https://varnelode.com/*", "https://varnelode.com", true},
        {"site with query and fragment", "https://varnelode.com/*", "https://varnelode.com/sign-in?error=x#top", true},
        {"site with credentials", "https://varnelode.com/*", "https://a:b@varnelode.com/", true},
        {"site over http", "https://varnelode.com/*", "http://varnelode.com/feed", false},
        {"site on another port", "https://varnelode.com/*", "https://varnelode.com:8443/feed", false},
        {"site's default port", "https://varnelode.com/*", "https://varnelode.com:443/feed", true},
        {"look-alike suffix", "https://varnelode.com/*", "https://varnelode.com.example.net/", false},
        {"subdomain", "https://varnelode.com/*", "https://www.varnelode.com/", false},
        {"identity provider", "https://varnelode.com/*", "https://accounts.google.com/o/oauth2", false},
        {"upper-case host in the pattern", "https://VARNELODE.com/*", "https://varnelode.com/", true},
        {"development origin", "http://localhost:3100/*", "http://localhost:3100/feed", true},
        {"development host on another port", "http://localhost:3100/*", "http://localhost/feed", false},
        {"development by address", "http://localhost:3100/*", "http://127.0.0.1:3100/feed", false},
        {"named group", "https://example.com/:category/*", "https://example.com/products/x", true},
        {"named group needs a segment", "https://example.com/:category/*", "https://example.com/", false},
        {"optional protocol part", "http{s}?://example.com/*", "http://example.com/", true},
        {"regexp group", "https://example.com/:id(\\d+)", "https://example.com/42", true},
        {"regexp group miss", "https://example.com/:id(\\d+)", "https://example.com/4a", false},
        {"alternation", "https://example.com/(a|bc)x", "https://example.com/bcx", true},
        {"exact path", "https://example.com/foo", "https://example.com/foo/", false},
        {"path with wildcard search", "https://example.com/foo", "https://example.com/foo?x", true},
        {"mailto", "mailto\\:*", "mailto:someone@example.com", true},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::UrlPattern> pattern = host::UrlPattern::create(row.pattern);
        ASSERT_TRUE(pattern.ok()) << pattern.error().message;
        // matches and exec must agree on every row.
        EXPECT_EQ(pattern->matches(url(row.url)), row.matches);
        EXPECT_EQ(pattern->exec(url(row.url)).has_value(), row.matches);
    }
}

TEST(UrlPattern, ReportsGroupsAndComponents)
{
    // Unspecified username and search become "*", and an unspecified port stays empty.
    const host::Result<host::UrlPattern> pattern = host::UrlPattern::create("https://:sub.example.com/:category/*");
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(pattern->component(host::UrlComponent::protocol), "https");
    EXPECT_EQ(pattern->component(host::UrlComponent::username), "*");
    EXPECT_EQ(pattern->component(host::UrlComponent::hostname), ":sub.example.com");
    EXPECT_EQ(pattern->component(host::UrlComponent::port), "");
    EXPECT_EQ(pattern->component(host::UrlComponent::pathname), "/:category/*");
    EXPECT_EQ(pattern->component(host::UrlComponent::search), "*");
    EXPECT_FALSE(pattern->has_regexp_groups());

    const std::optional<host::UrlPatternMatch> match = pattern->exec(url("https://shop.example.com/books/a/b?q"));
    ASSERT_TRUE(match.has_value());
    const host::ComponentMatch& hostname = (*match)[static_cast<std::size_t>(host::UrlComponent::hostname)];
    EXPECT_EQ(hostname.input, "shop.example.com");
    ASSERT_EQ(hostname.groups.size(), 1u);
    EXPECT_EQ(hostname.groups[0].second, "shop");
    const host::ComponentMatch& pathname = (*match)[static_cast<std::size_t>(host::UrlComponent::pathname)];
    ASSERT_EQ(pathname.groups.size(), 2u);
    // Named groups keep their names; the trailing wildcard is reported as group "0" and spans
    // slashes.
    EXPECT_EQ(pathname.groups[0], (std::pair<std::string, std::optional<std::string>>("category", "books")));
    EXPECT_EQ(pathname.groups[1], (std::pair<std::string, std::optional<std::string>>("0", "a/b")));
}

struct ErrorRow {
    const char* name;
    const char* pattern;
    host::ErrorCode code;
};

TEST(UrlPattern, RejectsWhatDoesNotParse)
{
    const ErrorRow rows[] = {
        {"relative", "/feed", host::ErrorCode::parse},
        {"no protocol", "example.com/foo", host::ErrorCode::parse},
        {"space in the host", "https://exa mple.com/*", host::ErrorCode::parse},
        {"unclosed group", "https://example.com/{foo", host::ErrorCode::parse},
        {"duplicate name", "https://example.com/:a/:a", host::ErrorCode::parse},
        {"non-ASCII regexp", "(caf\xc3\xa9)://foo", host::ErrorCode::parse},
        {"bad port", "https://example.com:99999/", host::ErrorCode::parse},
        {"invalid regexp", "https://example.com/(a{2,1})", host::ErrorCode::parse},
        {"lookahead", "https://example.com/((?=a).)", host::ErrorCode::unsupported},
        {"back reference", "https://example.com/(a\\1)", host::ErrorCode::unsupported},
        {"not UTF-8", "https://\xff/", host::ErrorCode::parse},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::UrlPattern> pattern = host::UrlPattern::create(row.pattern);
        ASSERT_FALSE(pattern.ok());
        EXPECT_EQ(pattern.error().code, row.code) << pattern.error().message;
        // Every rejection, parse error or unsupported feature, begins with the same prefix quoting
        // the pattern.
        EXPECT_TRUE(pattern.error().message.starts_with("cannot parse URL pattern \"" + std::string(row.pattern) + "\": "))
            << pattern.error().message;
    }
}

TEST(UrlPattern, LongUrlsMatchInLinearTime)
{
    // A page controls its own URL; a megabyte of query or path must neither take long nor recurse.
    const host::Result<host::UrlPattern> site = host::UrlPattern::create("https://varnelode.com/*");
    // ":a*" and "(.*)x" over 50000 segments with no final x is the input that would be costly if
    // matching backtracked.
    const host::Result<host::UrlPattern> groups = host::UrlPattern::create("https://varnelode.com/:a*/(.*)x");
    ASSERT_TRUE(site.ok() && groups.ok());
    // 1 << 20 is 1,048,576 bytes of query.
    const std::string query(1 << 20, 'a');
    EXPECT_TRUE(site->matches(url("https://varnelode.com/feed?" + query)));
    std::string path;
    for (int i = 0; i < 50000; ++i)
        path += "/seg";
    EXPECT_FALSE(groups->matches(url("https://varnelode.com" + path)));
    EXPECT_TRUE(groups->matches(url("https://varnelode.com" + path + "/x")));
}

// --- web-platform-tests ----------------------------------------------------------------------------

// The data holds lone surrogates (as JavaScript strings may); a USVString turns each into U+FFFD, and
// so does this before the JSON reader sees them.
std::string replace_lone_surrogates(const std::string& text)
{
    const auto hex_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return -1;
        return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const long unit = hex_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = hex_at(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += text.substr(i, 12);
                i += 11;
            } else {
                out += "\\ufffd";
                i += 5;
            }
            continue;
        }
        // A low surrogate reached here had no high one before it, since pairs are consumed above.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 5;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The loops cast each index into host::UrlComponent, so this order must match that enum's values.
constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

struct Tally {
    int constructor_passed = 0;
    int match_passed = 0;
    int skipped = 0;
    std::map<std::string, int> skip_reasons;
    // Counts each skip in total and under its reason, for the summary line.
    void skip(const std::string& reason)
    {
        ++skipped;
        ++skip_reasons[reason];
    }
};

TEST(UrlPattern, WebPlatformTests)
{
    std::ifstream in(std::string(VARNELODE_TESTDATA) + "/wpt-url/urlpatterntestdata.json", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const nlohmann::json cases = nlohmann::json::parse(replace_lone_surrogates(text));
    Tally tally;
    int index = 0;
    for (const nlohmann::json& entry : cases) {
        const std::string name = "case " + std::to_string(index++) + ": " + entry["pattern"].dump();
        SCOPED_TRACE(name);
        const nlohmann::json& arguments = entry["pattern"];
        // Only a single string argument is constructed; init objects and extra arguments, a base
        // URL or options, are tallied as skips.
        if (arguments.empty() || !arguments[0].is_string()) {
            tally.skip("pattern given as an init object");
            continue;
        }
        if (arguments.size() > 1) {
            tally.skip(arguments[1].is_string() ? "pattern with a base URL" : "pattern with options");
            continue;
        }
        const host::Result<host::UrlPattern> pattern = host::UrlPattern::create(arguments[0].get<std::string>());
        // An expected construction error counts as one constructor check and ends the case.
        if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
            EXPECT_FALSE(pattern.ok());
            tally.constructor_passed += pattern.ok() ? 0 : 1;
            continue;
        }
        // An unexpected construction failure stops the whole test, not just this case.
        ASSERT_TRUE(pattern.ok()) << pattern.error().message;
        bool constructed_as_expected = true;
        // Only components listed in expected_obj are compared; the others are not checked.
        if (entry.contains("expected_obj")) {
            for (std::size_t c = 0; c < host::url_component_count; ++c) {
                if (!entry["expected_obj"].contains(component_names[c]))
                    continue;
                const std::string expected = entry["expected_obj"][component_names[c]].get<std::string>();
                EXPECT_EQ(pattern->component(static_cast<host::UrlComponent>(c)), expected) << component_names[c];
                constructed_as_expected = constructed_as_expected &&
                                          pattern->component(static_cast<host::UrlComponent>(c)) == expected;
            }
        }
        tally.constructor_passed += constructed_as_expected ? 1 : 0;

        // Cases with no match data count only their construction.
        if (!entry.contains("inputs") || !entry.contains("expected_match"))
            continue;
        const nlohmann::json& inputs = entry["inputs"];
        if (inputs.empty() || !inputs[0].is_string()) {
            tally.skip("match input given as an init object");
            continue;
        }
        std::optional<host::Url> base;
        // A second input is a base URL; a base that does not parse is dropped and the input is
        // parsed alone.
        if (inputs.size() > 1) {
            host::Result<host::Url> parsed = host::parse_url(inputs[1].get<std::string>());
            if (parsed.ok())
                base = std::move(parsed).value();
        }
        host::Result<host::Url> input = host::parse_url(inputs[0].get<std::string>(), base ? &*base : nullptr);
        const nlohmann::json& expected = entry["expected_match"];
        // An input that does not parse counts as no match.
        if (expected.is_null()) {
            const bool matched = input.ok() && pattern->exec(*input).has_value();
            EXPECT_FALSE(matched);
            tally.match_passed += matched ? 0 : 1;
            continue;
        }
        ASSERT_TRUE(input.ok()) << input.error().message;
        const std::optional<host::UrlPatternMatch> match = pattern->exec(*input);
        ASSERT_TRUE(match.has_value());
        bool matched_as_expected = true;
        for (std::size_t c = 0; c < host::url_component_count; ++c) {
            const char* component = component_names[c];
            std::map<std::string, std::optional<std::string>> groups;
            std::string expected_input;
            if (expected.contains(component)) {
                expected_input = expected[component]["input"].get<std::string>();
                for (const auto& [group, value] : expected[component]["groups"].items())
                    groups[group] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
            } else {
                // A component missing from the expectation must have empty input and, unless
                // listed in exactly_empty_components, one empty group "0". For example, an
                // unspecified hash matched against a URL without a hash gives input "" and {"0":
                // ""}.
                const nlohmann::json empty = entry.value("exactly_empty_components", nlohmann::json::array());
                if (std::find(empty.begin(), empty.end(), component) == empty.end())
                    groups["0"] = "";
            }
            const host::ComponentMatch& actual = (*match)[c];
            // Groups are compared as maps, so their order is not checked here, unlike
            // ReportsGroupsAndComponents.
            const std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(), actual.groups.end());
            EXPECT_EQ(actual.input, expected_input) << component;
            EXPECT_EQ(actual_groups, groups) << component;
            matched_as_expected = matched_as_expected && actual.input == expected_input && actual_groups == groups;
        }
        tally.match_passed += matched_as_expected ? 1 : 0;
    }
    std::cout << "URL Pattern web-platform-tests: " << tally.constructor_passed << " constructor checks and "
              << tally.match_passed << " match checks passed; " << tally.skipped << " skipped:";
    for (const auto& [reason, count] : tally.skip_reasons)
        std::cout << " " << count << " " << reason << ";";
    std::cout << "\n";
    // The counts also go into the test's XML report as properties.
    RecordProperty("constructor_passed", tally.constructor_passed);
    RecordProperty("match_passed", tally.match_passed);
    RecordProperty("skipped", tally.skipped);
}

} // namespace
