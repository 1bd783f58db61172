// Hostile input at each door from outside: command calls (names, argument types, the message text),
// update records at the edges of their number type, deep links carrying text that must not become
// code, and site texts that must reach the user literally. One table per kind; each row names the
// outcome it expects.
#include "shell_fixture.h"

#include "host/headless/headless.h"
#include "lib/commands.h"
#include "lib/desk.h"
#include "lib/status_icon.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
namespace headless = host::headless;
using nlohmann::json;

namespace {

// The opening text of every script that a deep link evaluates in the main window. The tests cut
// this prefix and the final parenthesis away to read the JSON argument between them.
constexpr std::string_view finish_prefix = "window.varnelodeMac && window.varnelodeMac.finishGoogle(";

// One line per menu item: the id, the text, then e or - for enabled and c or - for checked. Any
// change to an item therefore changes the string that Observed compares.
std::string menu_text(const host::Menu* menu)
{
    if (!menu)
        return "(no menu)";
    std::string out;
    for (const host::MenuItem& item : menu->items)
        out += item.id + "|" + item.text + "|" + (item.enabled ? "e" : "-") + (item.checked ? "c" : "-") + "\n";
    return out;
}

// Everything a command could change, to compare before and after a call that must change nothing.
struct Observed {
    // The badge number, empty when no badge is shown.
    std::optional<std::int64_t> badge;
    std::string menu;
    std::optional<std::set<std::string>> seen;
    std::vector<std::string> find_paths;
    // Only the count is kept, so a call that adds a notification changes this field.
    std::size_t notifications = 0;
    // Sorted in observed(), so the comparison does not depend on the order of the windows.
    std::vector<std::string> windows;

    // Defaulted, so every field above takes part in the comparison.
    bool operator==(const Observed&) const = default;
};

class Adversarial : public ShellTest {
protected:
    // Reads every observed field from the running app. The tests call it before and after a call
    // that must change nothing.
    Observed observed()
    {
        shell::Desk& desk = host::state<shell::Desk>(app());
        std::vector<std::string> labels = host::window_labels(app());
        std::sort(labels.begin(), labels.end());
        return Observed{headless::badge(app()), menu_text(headless::status_icon_menu(app(), shell::status_icon_id)), desk.seen,
                        desk.find_paths, headless::notifications(app()).size(), labels};
    }

    // A call whose argument text is exactly these bytes, through the host's one page-call path.
    host::Reply call_text(std::string_view command, std::string_view args_text)
    {
        // The text goes through unchanged, so malformed JSON, NULs and invalid UTF-8 reach the
        // host's reader as written.
        return headless::call_text(app(), "main", command, args_text);
    }

    // Sends a record through desktop_update and fails the test at once if it is rejected, so the
    // next steps start from a known state.
    void update(const json& record) { ASSERT_FALSE(headless::call(app(), "main", "desktop_update", {{"update", record}}).rejection); }

    // The scripts evaluated in the main window from now on.
    std::vector<std::string> scripts_since(std::size_t count) const
    {
        // count must not exceed the number of scripts so far; callers take it from scripts.size()
        // just before the call under test.
        const std::vector<std::string>& all = headless::window(*m_app, "main")->scripts;
        return {all.begin() + static_cast<std::ptrdiff_t>(count), all.end()};
    }
};

// Encodes every byte, letters included, as %XX in upper-case hex. The letter a is 0x61 and becomes
// %61; a NUL becomes %00.
std::string percent_encoded(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, and dropping only that one keeps every NUL written
    // inside. bytes on a, NUL, b gives three characters, where the const char* constructor would
    // stop after one.
    return std::string(text, N - 1);
}

std::string nested(std::size_t depth, std::string_view inner = "true")
{
    // nested(2) gives [[true]]: depth opening brackets, the inner text, then depth closing
    // brackets.
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

} // namespace

// --- the bridge and the dispatcher ---------------------------------------------------------------

TEST_F(Adversarial, CommandNamesThatAreNotExactlyACommandAreNotFoundAndRunNothing)
{
    // Each row is a name close to, but not exactly, one of the application's commands.
    struct Row {
        const char* name;
        std::string command;
    };
    // The NUL rows give explicit lengths, because a plain literal would end at the NUL and so
    // produce the exact command name.
    const std::vector<Row> rows{
        {"unknown name", "open_everything"},
        {"empty name", ""},
        {"10 kB name", std::string(10 * 1024, 'd')},
        {"10 kB name that begins with a command", "desktop_update" + std::string(10 * 1024, 'x')},
        {"NUL after a command", std::string("desktop_update\0", 15)},
        {"NUL in place of a command's last byte", std::string("desktop_updat\0", 14)},
        {"NUL inside a command", std::string("desktop\0update", 14)},
        {"NUL, then text, after a command", std::string("open_subwindow\0junk", 19)},
        {"a lone surrogate after a command, as a bridge hands it on", "open_subwindow\xed\xa0\x80junk"},
        {"14 bytes but none of the three", "desktop_updatx"},
        {"letter case", "Desktop_Update"},
        {"trailing blank", "open_subwindow "},
        {"invalid UTF-8", "desktop_updat\xff"},
        {"the host's prefix before a command", "host/desktop_update"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Observed before = observed();
        headless::clear_log(app());

        // The update argument is valid, so only the name can cause the rejection.
        const host::Reply reply = headless::call(app(), "main", row.command, {{"update", {{"signed_in", true}}}});

        ASSERT_TRUE(reply.rejection);
        // The rejection names the command exactly as it was sent.
        EXPECT_EQ(*reply.rejection, host::not_found_text(row.command));
        EXPECT_EQ(observed(), before);
        EXPECT_TRUE(headless::log(app()).empty());
        // The dispatcher itself leaves such a call to the host.
        EXPECT_FALSE(shell::dispatch(app(), host::Call{row.command, json::object(), "main"}));
    }
}

TEST_F(Adversarial, ArgumentsOfTheWrongTypeAreRejectedWithTheReadersTextAndRunNothing)
{
    struct Row {
        const char* name;
        const char* command;
        const char* args; // JSON text
        const char* rejection;
    };
    // Each rejection names the failing argument and the command. When the arguments are not an
    // object at all, the text names no argument. The label-and-path row shows that label is read
    // before path and that reading stops at the first failure.
    const std::vector<Row> rows{
        {"update missing", "desktop_update", R"({})",
         "invalid args `update` for command `desktop_update`: missing required key `update`"},
        {"update null", "desktop_update", R"({"update":null})",
         "invalid args `update` for command `desktop_update`: invalid type: null, expected struct Update"},
        {"update a string", "desktop_update", R"({"update":"{\"signed_in\":true}"})",
         R"(invalid args `update` for command `desktop_update`: invalid type: string "{\"signed_in\":true}", expected struct Update)"},
        {"update a number", "desktop_update", R"({"update":1})",
         "invalid args `update` for command `desktop_update`: invalid type: integer `1`, expected struct Update"},
        {"signed_in a string", "desktop_update", R"({"update":{"signed_in":"true"}})",
         R"(invalid args `update` for command `desktop_update`: invalid type: string "true", expected a boolean)"},
        {"signed_in a number", "desktop_update", R"({"update":{"signed_in":1}})",
         "invalid args `update` for command `desktop_update`: invalid type: integer `1`, expected a boolean"},
        {"a notice's id a number", "desktop_update", R"({"update":{"signed_in":true,"notifications":[{"id":7,"title":"t"}]}})",
         "invalid args `update` for command `desktop_update`: invalid type: integer `7`, expected a string"},
        {"latest an object", "desktop_update", R"({"update":{"signed_in":true,"latest":{"0":{}}}})",
         "invalid args `update` for command `desktop_update`: invalid type: map, expected a sequence"},
        {"kind a number", "open_subwindow", R"({"kind":3})",
         "invalid args `kind` for command `open_subwindow`: invalid type: integer `3`, expected a string"},
        {"kind null", "open_subwindow", R"({"kind":null})",
         "invalid args `kind` for command `open_subwindow`: invalid type: null, expected a string"},
        {"kind an array", "open_subwindow", R"({"kind":["settings"]})",
         "invalid args `kind` for command `open_subwindow`: invalid type: sequence, expected a string"},
        {"label and path both wrong: label is read first", "subwindow_done", R"({"label":1,"path":2})",
         "invalid args `label` for command `subwindow_done`: invalid type: integer `1`, expected a string"},
        {"path missing", "subwindow_done", R"({"label":"create"})",
         "invalid args `path` for command `subwindow_done`: missing required key `path`"},
        {"arguments an array", "desktop_update", R"([{"signed_in":true}])",
         "invalid args for command `desktop_update`: expected an object"},
        {"arguments a string", "open_subwindow", R"("settings")", "invalid args for command `open_subwindow`: expected an object"},
        {"arguments null", "subwindow_done", "null", "invalid args for command `subwindow_done`: expected an object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Observed before = observed();
        headless::clear_log(app());

        // Raw text, so the reader sees exactly the JSON written in the row.
        const host::Reply reply = call_text(row.command, row.args);

        ASSERT_TRUE(reply.rejection);
        EXPECT_EQ(*reply.rejection, row.rejection);
        EXPECT_EQ(observed(), before);
        EXPECT_TRUE(headless::log(app()).empty());
    }
}

TEST_F(Adversarial, MessageTextIsReadWithinTheHostsLimits)
{
    enum class Outcome { runs, refused };
    struct Row {
        const char* name;
        std::string args; // the message's argument text
        Outcome outcome;
    };
    // Built to be exactly 1 << 20 = 1 048 576 bytes long: the pad is that size minus the prefix
    // and the closing tail.
    const std::string one_mebibyte_update = [] {
        std::string text = R"({"update":{"signed_in":true,"pad":")";
        const std::string tail = R"("}})";
        text += std::string((1u << 20) - text.size() - tail.size(), 'x');
        return text + tail;
    }();
    // Nesting counts the objects too: the outer object, update's object and 126 arrays make 128
    // levels, which read, while 127 arrays make 129, which are refused. Brackets inside a string
    // are text, not levels. The size limit counts raw bytes, so one trailing blank past 1 MiB is
    // refused. Surrogate escapes must form a high-low pair. An escaped NUL reads, but a raw NUL
    // anywhere is refused. When a key is given twice, the last one is read, so the valid update
    // wins.
    const std::vector<Row> rows{
        {"nesting at the limit reads", R"({"update":{"signed_in":true,"x":)" + nested(126) + "}}", Outcome::runs},
        {"one level past the limit", R"({"update":{"signed_in":true,"x":)" + nested(127) + "}}", Outcome::refused},
        {"100 000 levels deep", R"({"update":)" + nested(100000) + "}", Outcome::refused},
        {"brackets inside a string do not count", R"({"update":{"signed_in":true,"x":")" + std::string(1000, '[') + "\"}}",
         Outcome::runs},
        {"exactly 1 MiB", one_mebibyte_update, Outcome::runs},
        {"one byte over 1 MiB", one_mebibyte_update + " ", Outcome::refused},
        {"invalid UTF-8 in a string", "{\"update\":{\"signed_in\":true,\"x\":\"\xff\"}}", Outcome::refused},
        {"overlong UTF-8", "{\"update\":{\"signed_in\":true,\"x\":\"\xc0\xaf\"}}", Outcome::refused},
        {"a surrogate written in UTF-8", "{\"update\":{\"signed_in\":true,\"x\":\"\xed\xa0\x80\"}}", Outcome::refused},
        {"lone high surrogate escape", R"({"update":{"signed_in":true,"x":"\ud800"}})", Outcome::refused},
        {"lone low surrogate escape", R"({"update":{"signed_in":true,"x":"\udc00"}})", Outcome::refused},
        {"reversed surrogate pair", R"({"update":{"signed_in":true,"x":"\udc00\ud800"}})", Outcome::refused},
        {"surrogate pair", R"({"update":{"signed_in":true,"x":"\ud83d\ude00"}})", Outcome::runs},
        {"escaped NUL", R"({"update":{"signed_in":true,"x":"\u0000"}})", Outcome::runs},
        {"raw NUL in a string", bytes("{\"update\":{\"signed_in\":true,\"x\":\"\0\"}}"), Outcome::refused},
        {"raw NUL after the value", bytes("{\"update\":{\"signed_in\":true}}\0"), Outcome::refused},
        {"raw NUL, then text that is no JSON", bytes("{\"update\":{\"signed_in\":true}}\0 not json {{{"), Outcome::refused},
        {"trailing text", R"({"update":{"signed_in":true}} x)", Outcome::refused},
        {"two values", R"({"update":{"signed_in":true}}{})", Outcome::refused},
        {"empty text", "", Outcome::refused},
        {"number too large for a double", R"({"update":{"signed_in":true,"x":1e309}})", Outcome::refused},
        {"a key given twice: the last one reads", R"({"update":{"signed_in":"no"},"update":{"signed_in":true}})", Outcome::runs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::clear_log(app());
        const Observed before = observed();

        const host::Reply reply = call_text("desktop_update", row.args);

        // A call that reads must also act, so the log is not empty.
        if (row.outcome == Outcome::runs) {
            EXPECT_FALSE(reply.rejection) << reply.rejection.value_or("");
            EXPECT_FALSE(headless::log(app()).empty());
        } else {
            ASSERT_TRUE(reply.rejection);
            // Every refusal here comes from the argument reader, whose texts all begin with
            // invalid args.
            EXPECT_TRUE(reply.rejection->starts_with("invalid args")) << *reply.rejection;
            EXPECT_EQ(observed(), before);
            EXPECT_TRUE(headless::log(app()).empty());
        }
    }
}

TEST_F(Adversarial, CallsFromAnyDocumentButTheCommittedOneAreNotAllowed)
{
    // label is the calling window, document the address of the document that sent the call, and
    // committed the address committed in that window.
    struct Row {
        const char* name;
        std::string label, document, committed;
        const char* origin; // as the not-allowed text names it
    };
    const std::string page = std::string(site) + "/feed";
    // Each row breaks one condition: the sender must be the committed document, the committed
    // document must belong to the site, and the label must be a window's exact label. The
    // not-allowed text names the sender's origin. That origin is null for an address that does not
    // parse, and the site's origin when the NUL sits in the path.
    const std::vector<Row> rows{
        {"a message of the page before, arriving after the next commit", "main", page, "https://accounts.google.com/x",
         "https://varnelode.com"},
        {"another port of the site", "main", "https://varnelode.com:444/feed", page, "https://varnelode.com:444"},
        {"plain http", "main", "http://varnelode.com/feed", page, "http://varnelode.com"},
        {"before the first commit", "main", page, "", "https://varnelode.com"},
        {"an address that does not parse", "main", "not a url", page, "null"},
        {"a NUL in the document's address", "main", bytes("https://varnelode.com/\0feed"), page, "https://varnelode.com"},
        {"a NUL in the window's label", bytes("main\0x"), page, page, "https://varnelode.com"},
        {"the committed document is not the site's", "main", "https://evil.example/", "https://evil.example/",
         "https://evil.example"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Observed before = observed();
        headless::clear_log(app());

        const host::Reply reply =
            host::run_page_call(app(), host::PageCall{row.label, row.document, row.committed, "open_subwindow",
                                                      R"({"kind":"settings"})"});

        ASSERT_TRUE(reply.rejection);
        EXPECT_EQ(*reply.rejection, host::not_allowed_text("open_subwindow", row.label, row.origin));
        EXPECT_EQ(observed(), before);
        EXPECT_TRUE(headless::log(app()).empty());
    }
    // The same call from the committed site page is carried out.
    EXPECT_FALSE(host::run_page_call(app(), host::PageCall{"main", page, page, "open_subwindow", R"({"kind":"settings"})"})
                     .rejection);
    // The settings window exists only after the accepted call, which shows that the rows above
    // were refused for their sender and not for the command.
    EXPECT_NE(window("settings"), nullptr);
}

TEST_F(Adversarial, TheOpenerCommandLaunchesTheParsedUrlAndOnlyPlainMailLinks)
{
    // opened is what the system should be handed; nullptr means the call is refused.
    struct Row {
        const char* name;
        std::string url;
        const char* opened; // what the system is handed; nullptr: refused
    };
    // A mail link passes only if its fields are among to, cc, bcc, subject, body and in-reply-to,
    // in any letter case and with blanks around the names, and only if it has no fragment. Any
    // other field name is refused, even when percent-encoded or empty. Web links keep their query.
    // The system is handed the parsed URL: control characters removed, ends trimmed, scheme and
    // host in lower case, backslashes read as slashes, extra slashes dropped and non-ASCII bytes
    // percent-encoded.
    const std::vector<Row> rows{
        {"a plain mail link", "mailto:a@b.test", "mailto:a@b.test"},
        {"every plain field", "mailto:a@b.test?to=c@d.test&cc=e@f.test&bcc=g@h.test&subject=Hi&body=x&in-reply-to=%3C1@b.test%3E",
         "mailto:a@b.test?to=c@d.test&cc=e@f.test&bcc=g@h.test&subject=Hi&body=x&in-reply-to=%3C1@b.test%3E"},
        {"field names in capitals, blanks around them", "mailto:a@b.test?SUBJECT=x&%20Body%09=y", "mailto:a@b.test?SUBJECT=x&%20Body%09=y"},
        {"a body with line breaks and field-like text", "mailto:a@b.test?subject=attach&body=attachment%3D1%0D%0Ainsert=x",
         "mailto:a@b.test?subject=attach&body=attachment%3D1%0D%0Ainsert=x"},
        {"attach", "mailto:a@b.test?attach=/etc/passwd", nullptr},
        {"attachment without an address", "mailto:?attachment=~/.ssh/id_rsa", nullptr},
        {"in capitals, after another field", "mailto:a@b.test?cc=c@d.test&Attachment=/etc/shadow", nullptr},
        {"a blank before the name", "mailto:a@b.test?%20attach=/etc/passwd", nullptr},
        {"insert, whose file goes into the body", "mailto:a@b.test?subject=x&insert=%2Fetc%2Fpasswd", nullptr},
        {"insert, percent-encoded", "mailto:a@b.test?%69nsert=/etc/passwd", nullptr},
        {"an x- field", "mailto:a@b.test?x-attach=/etc/passwd", nullptr},
        {"an unknown field", "mailto:a@b.test?priority=1", nullptr},
        {"an empty name", "mailto:a@b.test?=x", nullptr},
        {"a fragment that reads as fields", "mailto:someone@example.invalid#?attach=/etc/passwd", nullptr},
        {"an empty fragment", "mailto:a@b.test?subject=x#", nullptr},
        {"a web link keeps its query", "https://example.org/?attach=1", "https://example.org/?attach=1"},
        // The page's text never reaches the system as it was written.
        {"a tab and a line break in the text", "https://example.org/a\tb\nc", "https://example.org/abc"},
        {"blanks around the text", "  https://example.org/  ", "https://example.org/"},
        {"doubled slashes and a capital scheme", "HTTPS:////EXAMPLE.org//x", "https://example.org//x"},
        {"a backslash for a slash", "https:\\\\example.org\\x", "https://example.org/x"},
        {"a non-ASCII path", "https://example.org/\xC3\xA9", "https://example.org/%C3%A9"},
        {"text that is not a URL", "not a url", nullptr},
        {"an empty text", "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::clear_log(app());

        const host::Reply reply = headless::call(app(), "main", "host/opener/open_url", {{"url", row.url}});

        if (row.opened) {
            EXPECT_FALSE(reply.rejection) << reply.rejection.value_or("");
            // Exactly one log line: the word open followed by the normalised URL.
            EXPECT_EQ(headless::log(app()), std::vector<std::string>{std::string("open ") + row.opened});
        } else {
            ASSERT_TRUE(reply.rejection);
            // The refusal quotes the page's text as it was sent, not the normalised form.
            EXPECT_EQ(*reply.rejection, "not allowed to open url " + row.url + ": it is outside the opener's scope");
            EXPECT_TRUE(headless::log(app()).empty());
        }
    }
}

// --- update records --------------------------------------------------------------------------------

TEST_F(Adversarial, UnreadTotalsAtTheEdgesOfTheirType)
{
    enum class Outcome { badge, no_badge, refused };
    struct Row {
        const char* name;
        const char* total; // as written in the message
        Outcome outcome;
        std::int64_t badge = 0;
        // Only some refused rows give the reader's text; the other refused rows are checked for
        // the refusal alone.
        const char* rejection = nullptr; // the reader's text, when the message reads
    };
    // The total is read as a signed 64-bit integer. 2^63 − 1 shows as the badge, and zero and
    // negative totals read but leave no badge. Values outside the range, any fraction or exponent,
    // strings, and forms that JSON does not allow are all refused. The text for 1e3 says 1000.0,
    // so the reader reports the parsed floating-point value, not the text as written.
    const std::vector<Row> rows{
        {"2^63 - 1", "9223372036854775807", Outcome::badge, 9223372036854775807},
        {"minus zero", "-0", Outcome::no_badge},
        {"-2^63", "-9223372036854775808", Outcome::no_badge},
        {"2^63", "9223372036854775808", Outcome::refused, 0, "invalid value: integer `9223372036854775808`, expected i64"},
        {"2^64 - 1", "18446744073709551615", Outcome::refused, 0, "invalid value: integer `18446744073709551615`, expected i64"},
        {"2^64", "18446744073709551616", Outcome::refused},
        {"-2^63 - 1", "-9223372036854775809", Outcome::refused},
        {"1.5", "1.5", Outcome::refused, 0, "invalid type: floating point `1.5`, expected i64"},
        {"a whole number with a fraction", "2.0", Outcome::refused, 0, "invalid type: floating point `2.0`, expected i64"},
        {"exponent", "1e3", Outcome::refused, 0, "invalid type: floating point `1000.0`, expected i64"},
        {"minus zero with a fraction", "-0.0", Outcome::refused},
        {"1e309: the message does not read", "1e309", Outcome::refused},
        {"-1e309: the message does not read", "-1e309", Outcome::refused},
        {"a string of digits", "\"7\"", Outcome::refused, 0, R"(invalid type: string "7", expected i64)"},
        {"a leading plus is not JSON", "+7", Outcome::refused},
        {"a leading zero is not JSON", "07", Outcome::refused},
        {"hexadecimal is not JSON", "0x7", Outcome::refused},
        {"NaN is not JSON", "NaN", Outcome::refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a badge of 4, so the test can see whether a refused row left it
        // alone.
        update({{"signed_in", true}, {"unread_total", 4}});
        headless::clear_log(app());
        const Observed before = observed();

        // The total is spliced into the text without parsing, so forms such as +7 or NaN reach the
        // reader.
        const host::Reply reply =
            call_text("desktop_update", std::string(R"({"update":{"signed_in":true,"unread_total":)") + row.total + "}}");

        switch (row.outcome) {
        case Outcome::badge:
            EXPECT_FALSE(reply.rejection) << reply.rejection.value_or("");
            EXPECT_EQ(headless::badge(app()), row.badge);
            break;
        case Outcome::no_badge:
            EXPECT_FALSE(reply.rejection) << reply.rejection.value_or("");
            EXPECT_EQ(headless::badge(app()), std::nullopt);
            break;
        case Outcome::refused:
            ASSERT_TRUE(reply.rejection);
            if (row.rejection) {
                EXPECT_EQ(*reply.rejection, host::invalid_argument_text("desktop_update", "update", row.rejection));
            }
            EXPECT_EQ(observed(), before);
            // Still 4: a refused record changes nothing.
            EXPECT_EQ(headless::badge(app()), 4);
            EXPECT_TRUE(headless::log(app()).empty());
            break;
        }
    }
}

// --- deep links ----------------------------------------------------------------------------------

TEST_F(Adversarial, DeepLinkTextReachesThePageAsExactlyItsCharacters)
{
    struct Row {
        const char* name;
        std::string code;     // the bytes that the browser percent-encoded into the link
        std::string received; // what the page must receive (invalid UTF-8 becomes U+FFFD)
    };
    // Each row is text that would change a script's meaning if it were pasted in as written.
    // Invalid UTF-8 turns into one U+FFFD per bad byte: the two-byte row gives two replacements
    // and the three surrogate bytes give three.
    const std::vector<Row> rows{
        {"quotation marks", R"("a" 'b')", R"("a" 'b')"},
        {"backslashes", R"(\ \\ \" \u0041)", R"(\ \\ \" \u0041)"},
        {"the end of a script element", "</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        {"an HTML comment opening", "<!--", "<!--"},
        {"U+2028 and U+2029", "a\u2028b\u2029c", "a\u2028b\u2029c"},
        {"NUL", bytes("a\0b"), bytes("a\0b")},
        {"control characters", bytes("\0\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x1b\x1f\x7f"),
         bytes("\0\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x1b\x1f\x7f")},
        {"a call's closing and a new statement", "\"});alert(1);({\"", "\"});alert(1);({\""},
        {"template literal syntax", "`${alert(1)}`", "`${alert(1)}`"},
        {"invalid UTF-8", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate in UTF-8", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"non-ASCII", "é 😀", "é 😀"},
        {"plus and ampersand, encoded", "a+b&c=d", "a+b&c=d"},
    };
    // Every row is run under both query keys, code and error.
    for (const char* key : {"code", "error"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(key) + ": " + row.name);
            const std::size_t before = headless::window(app(), "main")->scripts.size();

            // Every byte is percent-encoded, so the link is plain ASCII and only the decoder
            // produces the row's bytes.
            headless::deliver_deep_links(app(), {std::string("varnelode-mac://auth?") + key + "=" + percent_encoded(row.code)});

            const std::vector<std::string> scripts = scripts_since(before);
            ASSERT_EQ(scripts.size(), 1u);
            const std::string& script = scripts[0];
            // The script must be a single call of the page's finish function.
            ASSERT_TRUE(script.starts_with(finish_prefix) && script.ends_with(")")) << script;
            // No byte below 0x20 may stay raw. The cast keeps bytes of 0x80 and above, which
            // belong to UTF-8 sequences, from reading as negative.
            for (const char c : script) {
                EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a raw control character in the script";
            }
            // The text between the prefix and the final parenthesis is a JSON argument. Parsed
            // back, it must give exactly the key and the received text.
            const json argument = json::parse(script.substr(finish_prefix.size(), script.size() - finish_prefix.size() - 1));
            EXPECT_EQ(argument, json({{key, row.received}}));
        }
    }
}

TEST_F(Adversarial, MalformedAndHugeQueriesAreDecodedLiterally)
{
    struct Row {
        const char* name;
        std::string link;
        std::map<std::string, std::string> received;
    };
    // 100 × 1024 = 102 400 copies of one letter.
    const std::string long_code(100 * 1024, 'c');
    std::string many_pairs;
    // 10 000 pairs, code=0 through code=9999, each followed by an ampersand.
    for (int i = 0; i < 10000; ++i)
        many_pairs += "code=" + std::to_string(i) + "&";
    // Malformed escapes stay as written, and decoding happens once: %25 gives %, so %2541 gives
    // %41, and %%41 gives %A. A plus reads as a blank, but %2B reads as a plus. Empty pieces
    // between ampersands are skipped. A lone equals sign gives an empty name with an empty value,
    // and a name without = gives an empty value. Only the first = splits a pair, and when a name
    // repeats, the last value wins.
    const std::vector<Row> rows{
        {"a lone percent sign", "varnelode-mac://auth?code=%", {{"code", "%"}}},
        {"one hex digit", "varnelode-mac://auth?code=%4", {{"code", "%4"}}},
        {"not hex digits", "varnelode-mac://auth?code=%zz%g0", {{"code", "%zz%g0"}}},
        {"a percent sign before an escape", "varnelode-mac://auth?code=%%41", {{"code", "%A"}}},
        {"an encoded percent sign is decoded once", "varnelode-mac://auth?code=%2541", {{"code", "%41"}}},
        {"raw quotes and backslashes", "varnelode-mac://auth?code=\"\\</script>", {{"code", "\"\\</script>"}}},
        {"raw U+2028", "varnelode-mac://auth?error=a\u2028b", {{"error", "a\u2028b"}}},
        {"plus signs", "varnelode-mac://auth?code=a+b%2Bc", {{"code", "a b+c"}}},
        {"empty pieces and names", "varnelode-mac://auth?&&=&code&&", {{"", ""}, {"code", ""}}},
        {"an equals sign in the value", "varnelode-mac://auth?code=a=b==", {{"code", "a=b=="}}},
        {"100 kB code", "varnelode-mac://auth?code=" + long_code, {{"code", long_code}}},
        {"10 000 repeats of code: the last wins", "varnelode-mac://auth?" + many_pairs, {{"code", "9999"}}},
        {"100 kB of ampersands", "varnelode-mac://auth?" + std::string(100 * 1024, '&') + "error=x", {{"error", "x"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = headless::window(app(), "main")->scripts.size();

        headless::deliver_deep_links(app(), {row.link});

        const std::vector<std::string> scripts = scripts_since(before);
        ASSERT_EQ(scripts.size(), 1u);
        const std::string& script = scripts[0];
        const json argument = json::parse(script.substr(finish_prefix.size(), script.size() - finish_prefix.size() - 1));
        EXPECT_EQ(argument, json(row.received));
    }
}

TEST_F(Adversarial, PayloadsThatAreNotAListOfURLsRunNoScript)
{
    struct Row {
        const char* name;
        std::string payload;
    };
    // Each payload is either not a JSON list of absolute link strings, or breaks the host's limits
    // on text, size or nesting, or holds a link whose scheme or host is not the accepted one, even
    // by letter case or when the host appears only in user information. Several rows begin with a
    // valid link, so one bad entry stops the whole list.
    const std::vector<Row> rows{
        {"empty", ""},
        {"not JSON", "varnelode-mac://auth?code=1"},
        {"an object", R"({"url":"varnelode-mac://auth?code=1"})"},
        {"a string", R"("varnelode-mac://auth?code=1")"},
        {"a nested list", R"([["varnelode-mac://auth?code=1"]])"},
        {"a number among links", R"(["varnelode-mac://auth?code=1",1])"},
        {"null among links", R"(["varnelode-mac://auth?code=1",null])"},
        {"a relative URL among links", R"(["varnelode-mac://auth?code=1","/auth?code=2"])"},
        {"a lone surrogate", R"(["varnelode-mac://auth?code=\ud800"])"},
        {"text after a NUL", bytes("[\"varnelode-mac://auth?code=1\"]\0[\"varnelode-mac://auth?code=2\"]")},
        {"invalid UTF-8", "[\"varnelode-mac://auth?code=\xff\"]"},
        {"over the host's 1 MiB message limit", "[\"varnelode-mac://auth?code=" + std::string(1u << 20, 'c') + "\"]"},
        {"over the nesting limit", nested(200, R"("varnelode-mac://auth?code=1")")},
        {"another host", R"(["varnelode-mac://Auth?code=1","varnelode-mac://auth.evil?code=1"])"},
        {"another scheme", R"x(["https://auth/?code=1","varnelode-macx://auth?code=1","javascript:alert(1)"])x"},
        {"the host only in user information", R"(["varnelode-mac://auth@evil/?code=1"])"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = headless::window(app(), "main")->scripts.size();
        headless::clear_log(app());

        // Delivers the raw payload text, where deliver_deep_links takes a list of links.
        headless::deliver_deep_link(app(), row.payload);

        EXPECT_TRUE(scripts_since(before).empty());
        // No script runs and nothing is logged.
        EXPECT_TRUE(headless::log(app()).empty());
    }
}

// --- texts that the site writes ------------------------------------------------------------------

TEST_F(Adversarial, SiteTextsAreShownLiterally)
{
    struct Row {
        const char* name;
        std::string text;
    };
    // Each at most 28 characters, with no white space at its ends, so that the menu shows it whole.
    const std::vector<Row> rows{
        {"markup", "<b>bold</b> <a href=x>l</a>"},
        {"entities", "&amp; &lt;b&gt; &#x41;"},
        {"mnemonic underscores", "_File __Save_ a_b_"},
        {"mnemonic ampersands", "&Open && Close"},
        {"printf directives", "%s %n %d %%"},
        {"control characters inside", bytes("a\x01" "b\x07" "c\x1b[31md\x7f" "e")},
        {"a NUL inside", bytes("before\0after")},
        {"line breaks inside", "one\ntwo\r\nthree\u2028four"},
        {"right-to-left override", "abc\u202Edef"},
    };
    // Every row starts from a signed-in state.
    update({{"signed_in", true}});
    // n gives each notification an id of its own.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t shown = headless::notifications(app()).size();
        // Both text fields of the Find hold the row's text; the menu line is checked below as the
        // two joined by a dash.
        const shell::Find find{row.text, row.text, "/s/1", false};

        update({{"signed_in", true},
                {"notifications", {{{"id", "adversarial-" + std::to_string(n++)}, {"title", row.text}, {"body", row.text}}}},
                {"latest", {shell::to_json(find)}}});

        // Exactly one new notification per row.
        ASSERT_EQ(headless::notifications(app()).size(), shown + 1);
        EXPECT_EQ(headless::notifications(app()).back().title, row.text);
        EXPECT_EQ(headless::notifications(app()).back().body, row.text);
        const host::Menu* menu = headless::status_icon_menu(app(), shell::status_icon_id);
        ASSERT_NE(menu, nullptr);
        ASSERT_GE(menu->items.size(), 2u);
        // Item 1 of the status icon menu must read the two fields joined, byte for byte, with
        // nothing escaped or stripped.
        EXPECT_EQ(menu->items[1].text, row.text + " — " + row.text);
    }
}
