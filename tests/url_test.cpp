// The URL parser as the navigation guard and the access checker use it: the scheme, host and port it
// reports for hostile addresses, malformed input of every kind, form-urlencoded data and origins.
// (The web-platform-tests data runs in url_wpt_test.cpp.)
#include "host/web/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::parse_url;

struct HostRow {
    const char* name;
    std::string input;
    std::string href; // empty: must fail
    std::string hostname;
    std::string port = "";
};

void expect_round_trip(const host::Url& url)
{
    host::Result<host::Url> again = parse_url(url.href());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->href(), url.href());
}

// Addresses built to make a checker and the engine disagree about where they lead.
TEST(Url, HostileAddressesNameTheHostTheEngineUses)
{
    const std::vector<HostRow> rows = {
        {"credentials before the host", "https://site@evil", "https://site@evil/", "evil"},
        {"credentials with a port", "https://site:443@evil:8443/", "https://site:443@evil:8443/", "evil", "8443"},
        {"last @ ends the credentials", "https://a@site@evil/", "https://a%40site@evil/", "evil"},
        {"encoded slash stays in the credentials", "https://site.com%2F@evil/", "https://site.com%2F@evil/", "evil"},
        {"backslash ends a special authority", "https://evil\\@site", "https://evil/@site", "evil"},
        {"backslashes for slashes", "https:\\\\evil\\path", "https://evil/path", "evil"},
        {"missing slashes", "https:evil.com", "https://evil.com/", "evil.com"},
        {"one slash", "https:/evil.com", "https://evil.com/", "evil.com"},
        {"many slashes", "https://///evil.com", "https://evil.com/", "evil.com"},
        {"percent-encoded letters", "https://%73ite", "https://site/", "site"},
        {"percent-encoded dot", "https://site%2Eevil/", "https://site.evil/", "site.evil"},
        {"upper case", "HTTPS://EVIL.COM/", "https://evil.com/", "evil.com"},
        {"trailing dot is kept", "https://evil.com./", "https://evil.com./", "evil.com."},
        {"full-width letters and dot", "https://\xEF\xBD\x85\xEF\xBD\x96\xEF\xBD\x89\xEF\xBD\x8C\xEF\xBC\x8E\xEF\xBD\x83\xEF\xBD\x8F\xEF\xBD\x8D/",
         "https://evil.com/", "evil.com"},
        {"ideographic full stop", "https://site\xE3\x80\x82" "evil/", "https://site.evil/", "site.evil"},
        {"Cyrillic a among Latin letters", "https://ex\xD0\xB0mple.com/", "https://xn--exmple-4nf.com/", "xn--exmple-4nf.com"},
        {"Punycode stays as given", "https://xn--80ak6aa92e.com/", "https://xn--80ak6aa92e.com/", "xn--80ak6aa92e.com"},
        {"sharp s is not ss", "https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/", "xn--fa-hia.example"},
        // ICU 72's tables (Unicode 15.0), which the engine uses, map it to "ss"; those of Unicode 15.1
        // and later to "\xC3\x9F". The host must be the engine's.
        {"capital sharp s is ss", "https://\xE1\xBA\x9E.example/", "https://ss.example/", "ss.example"},
        {"soft hyphen is ignored", "https://si\xC2\xADte/", "https://site/", "site"},
        {"zero-width space is ignored", "https://si\xE2\x80\x8Bte/", "https://site/", "site"},
        {"symbol", "https://\xE2\x98\x83.net/", "https://xn--n3h.net/", "xn--n3h.net"},
        {"emoji", "https://\xF0\x9F\x92\xA9.la/", "https://xn--ls8h.la/", "xn--ls8h.la"},
        {"hyphens where DNS would refuse them", "https://-x.\xC3\x9F-/", "https://-x.xn----pfa/", "-x.xn----pfa"},
        {"hyphen and plus", "https://-=+\xEF\xBC\xA1/", "https://-=+a/", "-=+a"},
        {"sharp s beside a symbol", "https://stra\xC3\x9F" "e\xE2\x98\x95.de/", "https://xn--strae-oqa7977d.de/",
         "xn--strae-oqa7977d.de"},
        {"full-width A-label", "https://\xEF\xBD\x98\xEF\xBD\x8E\xEF\xBC\x8D\xEF\xBC\x8D\xEF\xBD\x9A\xEF\xBD\x83\xEF\xBD\x81/",
         "https://xn--zca/", "xn--zca"},
        {"left-to-right label beside a right-to-left one", "https://a.\xD8\xA7/", "https://a.xn--mgb/", "a.xn--mgb"},
        // DNS allows 63 bytes a label; the URL Standard does not check.
        {"64-byte label beyond ASCII", "https://\xC3\xBC" + std::string(56, 'a') + ".example/",
         "https://xn--" + std::string(56, 'a') + "-70f.example/", "xn--" + std::string(56, 'a') + "-70f.example"},
        {"64-byte A-label", "https://XN--" + std::string(56, 'a') + "-70F/", "https://xn--" + std::string(56, 'a') + "-70f/",
         "xn--" + std::string(56, 'a') + "-70f"},
        // UTS #46 as of Unicode 15.1 refuses a label that decodes to one starting "xn--"; ICU 72, and so
        // the engine, takes it.
        {"A-label that decodes to an A-label", "https://xn--xn--tela-bxb/", "https://xn--xn--tela-bxb/", "xn--xn--tela-bxb"},
        {"hexadecimal and short IPv4", "http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
        {"octal IPv4", "http://0177.0.0.01/", "http://127.0.0.1/", "127.0.0.1"},
        {"one-number IPv4", "http://2130706433/", "http://127.0.0.1/", "127.0.0.1"},
        {"IPv4 with trailing dot", "http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1"},
        {"full-width IPv4", "http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
         "http://192.168.0.1/", "192.168.0.1"},
        {"IPv6 compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "[::1]", "8080"},
        {"IPv6 with IPv4 tail", "http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]"},
        {"default port dropped", "https://site:443/", "https://site/", "site"},
        {"leading zeros in port", "http://site:00080/", "http://site/", "site"},
        {"tabs and newlines are removed", "ht\ttps://ev\nil.co\rm/", "https://evil.com/", "evil.com"},
        {"surrounding spaces and controls", "\x01 https://evil.com/ \x1F", "https://evil.com/", "evil.com"},
        {"opaque host of another scheme", "sc://Site%41/", "sc://Site%41/", "Site%41"},
        {"no host at all", "javascript:alert(1)//https://site/", "javascript:alert(1)//https://site/", ""},
        {"file localhost is the empty host", "file://LOCALHOST/etc", "file:///etc", ""},
        {"number that is not the last label", "http://1.example/", "http://1.example/", "1.example"},
        // Each of these must fail rather than name some host.
        {"IPv4 with a label past 255", "http://256.0.0.1.2/", "", ""},
        {"IPv4 out of range", "http://4294967296/", "", ""},
        {"last label numeric but not IPv4", "http://example.09/", "", ""},
        {"last label hexadecimal", "http://example.0x1/", "", ""},
        {"space in host", "https://ev il.com/", "", ""},
        {"NUL in host", std::string("https://evil\0.site/", 19), "", ""},
        {"percent-encoded NUL in host", "https://evil%00.site/", "", ""},
        {"percent-encoded forbidden code point", "https://exa%23mple.org/", "", ""},
        {"full-width percent", "http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com/", "", ""},
        {"lone percent in host", "https://%zz.com/", "", ""},
        {"percent-encoded bytes that are not UTF-8", "https://%ff.com/", "", ""},
        {"invalid Punycode", "https://xn--a.com/", "", ""},
        {"Punycode of ASCII", "https://xn--ab-.com/", "", ""},
        {"empty Punycode", "https://xn--/", "", ""},
        {"zero-width joiner out of context", "https://a\xE2\x80\x8D" "b/", "", ""},
        {"bidi rule", "https://\xD9\x8A" "a/", "", ""},
        {"bidi rule across labels", "https://1.\xD8\xA7/", "", ""},
        {"bidi rule for an A-label", "https://1.xn--mgb/", "", ""},
        {"A-label of a non-ASCII label", "https://xn--te\xC5\xA1la/", "", ""},
        {"only ignored code points", "https://\xC2\xAD/", "", ""},
        {"empty host", "https:///", "", ""},
        {"credentials without host", "https://user:pass@/", "", ""},
        {"port without host", "https://:443/", "", ""},
        {"port too large", "https://site:65536/", "", ""},
        {"port not a number", "https://site:8o/", "", ""},
        {"unclosed IPv6", "https://[::1/", "", ""},
        {"IPv6 with two compressions", "https://[1::2::3]/", "", ""},
        {"IPv6 with zone", "https://[fe80::1%25eth0]/", "", ""},
        {"forbidden code point in opaque host", "sc://a<b/", "", ""},
    };
    for (const HostRow& row : rows) {
        SCOPED_TRACE(row.name);
        host::Result<host::Url> url = parse_url(row.input);
        if (row.href.empty()) {
            ASSERT_FALSE(url) << "parsed as " << url->href();
            EXPECT_EQ(url.error().code, host::ErrorCode::parse);
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->href(), row.href);
        EXPECT_EQ(url->hostname(), row.hostname);
        EXPECT_EQ(url->port(), row.port);
        expect_round_trip(*url);
    }
}

TEST(Url, AccessorsGiveEachComponent)
{
    host::Result<host::Url> url = parse_url("HTTPS://us%65r:p%40ss@Example.COM:8443/a/./b/../c%2e/?x=1&y=%zz#frag ment");
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), "https://us%65r:p%40ss@example.com:8443/a/c%2e/?x=1&y=%zz#frag%20ment");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "us%65r");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_TRUE(url->has_host());
    EXPECT_EQ(url->hostname(), "example.com");
    EXPECT_EQ(url->host(), "example.com:8443");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->port_number(), 8443);
    EXPECT_EQ(url->pathname(), "/a/c%2e/");
    EXPECT_FALSE(url->has_opaque_path());
    EXPECT_EQ(url->query(), "x=1&y=%zz");
    EXPECT_EQ(url->search(), "?x=1&y=%zz");
    EXPECT_EQ(url->fragment(), "frag%20ment");
    EXPECT_EQ(url->hash(), "#frag%20ment");
    EXPECT_EQ(url->origin().serialize(), "https://example.com:8443");

    host::Result<host::Url> bare = parse_url("mailto:someone@example.com?#");
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_FALSE(bare->has_host());
    EXPECT_TRUE(bare->has_opaque_path());
    EXPECT_EQ(bare->pathname(), "someone@example.com");
    EXPECT_EQ(bare->username(), "");
    EXPECT_EQ(bare->query(), "");
    EXPECT_EQ(bare->search(), "");
    EXPECT_EQ(bare->fragment(), "");
    EXPECT_EQ(bare->hash(), "");
    EXPECT_EQ(bare->port_number(), std::nullopt);

    host::Result<host::Url> path_only = parse_url("web+demo:/.//not-a-host/");
    ASSERT_TRUE(path_only) << path_only.error().message;
    EXPECT_EQ(path_only->href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(path_only->pathname(), "//not-a-host/");
    EXPECT_EQ(path_only->hostname(), "");
    expect_round_trip(*path_only);
}

struct RelativeRow {
    const char* name;
    std::string base;
    std::string input;
    std::string href; // empty: must fail
};

TEST(Url, RelativeReferencesResolveAgainstTheBase)
{
    const std::vector<RelativeRow> rows = {
        {"sibling", "https://site/a/b?q#f", "c", "https://site/a/c"},
        {"parent", "https://site/a/b/c", "../d", "https://site/a/d"},
        {"above the root", "https://site/a", "../../../x", "https://site/x"},
        {"encoded dot segments", "https://site/a/b/c", "%2e%2E/.%2e/x", "https://site/x"},
        {"query only", "https://site/a/b?q#f", "?r", "https://site/a/b?r"},
        {"fragment only", "https://site/a/b?q#f", "#g", "https://site/a/b?q#g"},
        {"empty keeps the query", "https://site/a/b?q#f", "", "https://site/a/b?q"},
        {"absolute path", "https://user@site:8443/a/b", "/x", "https://user@site:8443/x"},
        {"scheme-relative", "https://site/a", "//evil/x", "https://evil/x"},
        {"scheme-relative with backslashes", "https://site/a", "\\\\evil\\x", "https://evil/x"},
        {"same special scheme without slashes", "https://site/a/b", "https:c", "https://site/a/c"},
        {"other scheme", "https://site/a", "sc:x", "sc:x"},
        {"fragment against an opaque path", "mailto:x", "#y", "mailto:x#y"},
        {"path against an opaque path", "mailto:x", "y", ""},
        {"no base", "", "/x", ""},
        {"an empty Url as the base", "(empty)", "/x", ""},
        {"file sibling", "file:///C:/a/b", "c", "file:///C:/a/c"},
        {"file drive letter stays", "file:///C:/a", "/x", "file:///C:/x"},
        {"file parent cannot remove the drive", "file:///C:/a", "../../x", "file:///C:/x"},
        {"file drive letter replaces the path", "file:///C:/a/b", "D|/x", "file:///D:/x"},
        {"file host", "file://server/share/a", "b", "file://server/share/b"},
    };
    for (const RelativeRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<host::Url> base;
        if (row.base == "(empty)") {
            base = host::Url();
        } else if (!row.base.empty()) {
            host::Result<host::Url> parsed = parse_url(row.base);
            ASSERT_TRUE(parsed) << parsed.error().message;
            base = *parsed;
        }
        host::Result<host::Url> url = parse_url(row.input, base ? &*base : nullptr);
        if (row.href.empty()) {
            ASSERT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->href(), row.href);
        expect_round_trip(*url);
    }
}

struct MalformedRow {
    const char* name;
    std::string input;
    std::string href; // empty: must fail
};

// Nothing a page can put in an address crashes the parser; each input either fails with a message or
// gives a URL that parses back to itself. How fast the large ones go is measured in bench/url_bench.cpp.
TEST(Url, MalformedInputFailsOrParsesWhole)
{
    const std::string megabyte(1 << 20, 'a');
    std::string dot_dots;
    for (int i = 0; i < 10000; ++i) dot_dots += "../";
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "a/";
    std::string many_labels;
    for (int i = 0; i < 100000; ++i) many_labels += "\xC3\xBC.";

    const std::vector<MalformedRow> rows = {
        {"empty", "", ""},
        {"only spaces", "   ", ""},
        {"only a scheme", "https:", ""},
        {"scheme and slashes", "https://", ""},
        {"no scheme", "example.com/path", ""},
        {"invalid UTF-8 in the path", "https://site/\xFF\xC3(\xE2\x82", "https://site/%EF%BF%BD%EF%BF%BD(%EF%BF%BD"},
        {"surrogate encoded as UTF-8", "https://site/\xED\xA0\x80", "https://site/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"overlong encoding", "https://site/\xC0\xAF", "https://site/%EF%BF%BD%EF%BF%BD"},
        {"invalid UTF-8 in the host", "https://si\xFFte/", ""},
        {"invalid UTF-8 in the query and fragment", "https://site/?\xFE#\xFE", "https://site/?%EF%BF%BD#%EF%BF%BD"},
        {"NUL in the path", std::string("https://site/a\0b", 16), "https://site/a%00b"},
        {"trailing NUL is trimmed", std::string("sc:\0", 4), "sc:"},
        {"NUL inside an opaque path", std::string("sc:a\0b", 6), "sc:a%00b"},
        {"lone percent signs", "https://site/%?%#%", "https://site/%?%#%"},
        {"a megabyte path", "https://site/" + megabyte, "https://site/" + megabyte},
        {"a megabyte host", "https://" + megabyte + "/", "https://" + megabyte + "/"},
        {"a megabyte of credentials", "https://" + megabyte + "@site/", "https://" + megabyte + "@site/"},
        {"a megabyte of at signs", "https://" + std::string(1 << 20, '@'), ""},
        {"a megabyte of slashes", "https:" + std::string(1 << 20, '/') + "site", "https://site/"},
        {"a megabyte of port digits", "https://site:" + std::string(1 << 20, '0') + "1/", "https://site:1/"},
        {"a megabyte IPv4 number", "http://" + std::string(1 << 20, '9'), ""},
        {"a megabyte opaque host", "sc://" + megabyte, "sc://" + megabyte},
        {"a megabyte IPv6 address", "http://[" + std::string(1 << 20, ':') + "]", ""},
        {"a megabyte Punycode label", "https://xn--" + megabyte + "/", ""},
        {"ten thousand dot-dot segments", "https://site/" + dot_dots + "x", "https://site/x"},
        {"ten thousand segments", "https://site/" + deep + dot_dots, "https://site/"},
        {"ten thousand dot-dot segments in a file URL", "file:///C:/" + dot_dots, "file:///C:/"},
        {"a megabyte of tabs", "https://site/" + std::string(1 << 20, '\t') + "x", "https://site/x"},
    };
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        host::Result<host::Url> url = parse_url(row.input);
        if (row.href.empty()) {
            ASSERT_FALSE(url) << "parsed as " << url->href().substr(0, 100);
            EXPECT_EQ(url.error().code, host::ErrorCode::parse);
            EXPECT_LT(url.error().message.size(), 400u); // names the input without repeating a megabyte
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->href(), row.href);
        expect_round_trip(*url);
    }

    host::Result<host::Url> labels = parse_url("https://" + many_labels + "/");
    ASSERT_TRUE(labels) << labels.error().message;
    EXPECT_EQ(labels->hostname().substr(0, 16), "xn--tda.xn--tda.");
    host::Result<host::Url> invalid = parse_url("https://site/?" + std::string(1 << 20, '\xFF'));
    ASSERT_TRUE(invalid) << invalid.error().message;
    EXPECT_EQ(invalid->query()->size(), 9u << 20); // each byte is one U+FFFD, percent-encoded
}

// The bidi rule covers the whole domain: once one label is right-to-left, a label far away that breaks
// the rule ("1", which starts with a digit) fails the host, however long the domain is.
TEST(Url, BidiRuleSpansALongDomain)
{
    std::string middle;
    for (int i = 0; i < 3000; ++i) middle += "\xC3\xBC."; // far longer than one call to ICU takes
    const std::string alef = "\xD8\xA7";               // right-to-left (AL)
    struct Row {
        const char* name;
        std::string host;
        bool parses;
    };
    const std::vector<Row> rows = {
        {"digit label first, right-to-left label last", "1." + middle + alef, false},
        {"right-to-left label first, digit label last", alef + "." + middle + "1", false},
        {"no right-to-left label", "1." + middle + "a", true},
        {"no label that breaks the rule", "a." + middle + alef, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Result<host::Url> url = parse_url("https://" + row.host + "/");
        EXPECT_EQ(url.ok(), row.parses) << (url ? url->href().substr(0, 40) : url.error().message.substr(0, 40));
        if (!url) {
            EXPECT_NE(url.error().message.find("bidi rule"), std::string::npos);
        }
    }
}

TEST(Url, ErrorMessageNamesTheInput)
{
    host::Result<host::Url> url = parse_url("https://exa mple.org/");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message, "cannot parse URL \"https://exa mple.org/\": forbidden code point in host");
    host::Result<host::Url> relative = parse_url("/just/a/path");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message, "cannot parse URL \"/just/a/path\": relative URL without a base");
}

struct FormRow {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> pairs;
};

TEST(FormUrlencoded, ParsesPairsInOrder)
{
    const std::vector<FormRow> rows = {
        {"typical OAuth reply", "code=4%2F0AbC-xyz&state=abc&scope=email+profile",
         {{"code", "4/0AbC-xyz"}, {"state", "abc"}, {"scope", "email profile"}}},
        {"empty input", "", {}},
        {"empty pieces are skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"no equals sign gives an empty value", "flag&x", {{"flag", ""}, {"x", ""}}},
        {"only the first equals sign splits", "a==b=c", {{"a", "=b=c"}}},
        {"empty name", "=v", {{"", "v"}}},
        {"repeated names keep their order", "a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"plus is a space, encoded plus is not", "a+b=c%2Bd", {{"a b", "c+d"}}},
        {"bad percent escapes stay", "a=%&b=%4&c=%zz&d=%%41", {{"a", "%"}, {"b", "%4"}, {"c", "%zz"}, {"d", "%A"}}},
        {"percent-encoded UTF-8", "q=%E2%82%AC", {{"q", "\xE2\x82\xAC"}}},
        {"invalid UTF-8 becomes U+FFFD", "q=%FF%C3&r=\xFE", {{"q", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"r", "\xEF\xBF\xBD"}}},
        {"truncated sequence before ASCII", "q=%E2%82x", {{"q", "\xEF\xBF\xBDx"}}},
        {"encoded NUL", "a=%00", {{"a", std::string("\0", 1)}}},
        {"encoded ampersand and equals", "a%26b=c%3Dd", {{"a&b", "c=d"}}},
    };
    for (const FormRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host::parse_form_urlencoded(row.input), row.pairs);
    }
}

TEST(FormUrlencoded, SerializesAndParsesBack)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a b", "c+d"}, {"", ""}, {"&=?#", "%25"}, {"*-._", "~!'()"}, {"\xE2\x82\xAC", std::string("\0", 1)}};
    std::string text = host::serialize_form_urlencoded(pairs);
    EXPECT_EQ(text, "a+b=c%2Bd&=&%26%3D%3F%23=%2525&*-._=%7E%21%27%28%29&%E2%82%AC=%00");
    EXPECT_EQ(host::parse_form_urlencoded(text), pairs);
    // Invalid UTF-8 is written as U+FFFD, as a scalar value string would hold it.
    EXPECT_EQ(host::serialize_form_urlencoded({{"\xFF", "x"}}), "%EF%BF%BD=x");
}

host::Origin origin_of(const std::string& input)
{
    host::Result<host::Url> url = parse_url(input);
    EXPECT_TRUE(url) << input;
    return url ? url->origin() : host::Origin{};
}

TEST(Origin, TuplesCompareBySchemeHostAndPort)
{
    struct Row {
        const char* name;
        std::string a, b;
        bool same;
    };
    const std::vector<Row> rows = {
        {"path, query and fragment do not matter", "https://site/a?b#c", "https://site/x", true},
        {"default port equals no port", "https://site:443/", "https://site/", true},
        {"host case does not matter", "https://SITE/", "https://site/", true},
        {"credentials do not matter", "https://user:pw@site/", "https://site/", true},
        {"scheme matters", "http://site/", "https://site/", false},
        {"port matters", "https://site:8443/", "https://site/", false},
        {"subdomain matters", "https://www.site/", "https://site/", false},
        {"trailing dot matters", "https://site./", "https://site/", false},
        {"blob takes the inner origin", "blob:https://site/uuid", "https://site/", true},
        {"ws and http differ", "ws://site/", "http://site/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host::same_origin(origin_of(row.a), origin_of(row.b)), row.same);
    }
    EXPECT_EQ(origin_of("https://site:8443/x").serialize(), "https://site:8443");
    EXPECT_EQ(origin_of("ftp://site/").serialize(), "ftp://site");
    EXPECT_EQ(origin_of("blob:http://site:81/x").serialize(), "http://site:81");
    host::Origin tuple = origin_of("https://site/");
    EXPECT_FALSE(tuple.opaque);
    EXPECT_EQ(tuple.scheme, "https");
    EXPECT_EQ(tuple.host, "site");
    EXPECT_EQ(tuple.port, std::nullopt);
}

TEST(Origin, OpaqueOriginsEqualOnlyThemselves)
{
    for (const char* input : {"file:///etc/passwd", "data:text/html,hi", "about:blank", "javascript:1",
                              "sc://site/", "blob:file:///x", "blob:ws://site/", "blob:blob:https://site/",
                              "blob:not-a-url"}) {
        SCOPED_TRACE(input);
        host::Origin a = origin_of(input);
        host::Origin b = origin_of(input);
        EXPECT_TRUE(a.opaque);
        EXPECT_EQ(a.serialize(), "null");
        EXPECT_NE(a.opaque_id, 0u);
        EXPECT_FALSE(host::same_origin(a, b)); // two parses of one URL: two origins
        EXPECT_TRUE(host::same_origin(a, a));
        host::Origin copy = a;
        EXPECT_TRUE(host::same_origin(a, copy));
        EXPECT_FALSE(host::same_origin(a, origin_of("https://site/")));
    }
    // An origin nobody made is not the same as another such origin.
    EXPECT_FALSE(host::same_origin(host::Origin{}, host::Origin{}));
}

} // namespace
