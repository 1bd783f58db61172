/*
 * Tests the shell's readers for the update record that the page sends. shell::read_update turns a
 * JSON value into an Update, with its notifications (Notice) and latest finds (Find). It accepts
 * either an object with named keys or an array of fields in fixed order. Bad input is refused with
 * an invalid_argument error, and the tests compare its message word for word. Update, Notice and
 * Find are also read on their own, and records written by shell::to_json must read back unchanged.
 */
#include "host/host.h"
#include "lib/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using shell::Find;
using shell::Notice;
using shell::Update;

// A row that must read; expected lists every field, defaults included.
struct Readable {
    const char* name;
    const char* input; // JSON text, parsed as the host parses a call's arguments
    Update expected;
};

// A row that must be refused; error is the exact message expected.
struct Refused {
    const char* name;
    const char* input;
    const char* error;
};

// The argument as the host hands it over: read by the host bridge's own reader.
json parsed(const char* text)
{
    // If the text does not parse, the test is marked failed and a null json comes back.
    // read_update refuses null (see the "null" row), so bad test text shows up as failures and
    // never as a crash.
    host::Result<json> value = host::parse_call_args(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(value).value() : json();
}

} // namespace

TEST(Records, ReadsUpdatesInBothForms)
{
    // Array order is signed_in, unread_total, notifications, latest. A Notice is id, title, body,
    // and a Find is title, stream, path, unread. In the object form, an absent total reads as 0,
    // body as "", unread as false, and lists as empty. Keys must match exactly, so "Unread_total"
    // is ignored like any unlisted key and the total stays 0. Repeated and empty ids are kept as
    // given, in order.
    const std::vector<Readable> rows{
        {"signed-out form of a 401", R"({"signed_in":false})", Update{false, 0, {}, {}}},
        {"every key",
         R"({"signed_in":true,"unread_total":4,"notifications":[{"id":"n1","title":"T","body":"B"}],
             "latest":[{"title":"A find","stream":"Birds","path":"/s/1","unread":true}]})",
         Update{true, 4, {{"n1", "T", "B"}}, {{"A find", "Birds", "/s/1", true}}}},
        {"unlisted keys at every level are ignored",
         R"({"version":[null],"signed_in":true,"Unread_total":"x","notifications":[{"id":"a","title":"t","extra":{}}],
             "latest":[{"title":"t","stream":"s","path":"/p","url":null}]})",
         Update{true, 0, {{"a", "t", ""}}, {{"t", "s", "/p", false}}}},
        {"defaults of body and unread", R"({"signed_in":true,"notifications":[{"id":"a","title":"t"}],
             "latest":[{"title":"t","stream":"s","path":"p"}]})",
         Update{true, 0, {{"a", "t", ""}}, {{"t", "s", "p", false}}}},
        {"negative total", R"({"signed_in":true,"unread_total":-3})", Update{true, -3, {}, {}}},
        {"largest total", R"({"signed_in":true,"unread_total":9223372036854775807})",
         Update{true, std::numeric_limits<std::int64_t>::max(), {}, {}}},
        {"smallest total", R"({"signed_in":true,"unread_total":-9223372036854775808})",
         Update{true, std::numeric_limits<std::int64_t>::min(), {}, {}}},
        {"empty texts, repeated ids kept in order",
         R"({"signed_in":true,"notifications":[{"id":"","title":""},{"id":"","title":"again","body":" b "}]})",
         Update{true, 0, {{"", "", ""}, {"", "again", " b "}}, {}}},
        {"array of one element", R"([true])", Update{true, 0, {}, {}}},
        {"array of every field, elements as arrays",
         R"([true,2,[["n","t"],["m","u","b"]],[["t","s","/p"],["t2","s2","/q",true]]])",
         Update{true, 2, {{"n", "t", ""}, {"m", "u", "b"}}, {{"t", "s", "/p", false}, {"t2", "s2", "/q", true}}}},
        {"empty lists", R"({"signed_in":true,"notifications":[],"latest":[]})", Update{true, 0, {}, {}}},
    };
    for (const Readable& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<Update> update = shell::read_update(parsed(row.input));
        ASSERT_TRUE(update) << update.error().message;
        // Update is compared as a whole, so an unlisted key that leaked into any field would fail
        // the row.
        EXPECT_EQ(*update, row.expected);
    }
}

TEST(Records, RefusesUpdatesWithTheReadersText)
{
    // "invalid type" means a wrong JSON kind, "invalid value" an integer outside i64, "invalid
    // length" an array of the wrong size, and "missing field" an absent required key. With several
    // faults, the key reported is the first in byte order, not in text order: signed_in comes
    // before unread_total, and latest before notifications. A wrong key that is present wins over
    // a missing one. Integers beyond u64 are quoted as written. Floats print with a decimal point,
    // e.g. 1e3 shows as 1000.0. Arrays that are too short name the count expected; arrays that are
    // too long say "fewer elements", unless an earlier element is already wrong.
    const std::vector<Refused> rows{
        {"empty object", "{}", "missing field `signed_in`"},
        {"null", "null", "invalid type: null, expected struct Update"},
        {"boolean", "true", "invalid type: boolean `true`, expected struct Update"},
        {"number", "5", "invalid type: integer `5`, expected struct Update"},
        {"string", R"("x")", R"(invalid type: string "x", expected struct Update)"},
        {"signed_in as text", R"({"signed_in":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {"signed_in as number", R"({"signed_in":1})", "invalid type: integer `1`, expected a boolean"},
        {"signed_in null", R"({"signed_in":null})", "invalid type: null, expected a boolean"},
        {"total null (null is not absent)", R"({"signed_in":true,"unread_total":null})",
         "invalid type: null, expected i64"},
        {"total as text", R"({"signed_in":true,"unread_total":"3"})", R"(invalid type: string "3", expected i64)"},
        {"total with a fraction", R"({"signed_in":true,"unread_total":2.0})",
         "invalid type: floating point `2.0`, expected i64"},
        {"total with an exponent", R"({"signed_in":true,"unread_total":1e3})",
         "invalid type: floating point `1000.0`, expected i64"},
        {"total 2.5", R"({"signed_in":true,"unread_total":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {"total above i64", R"({"signed_in":true,"unread_total":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"total at the top of u64", R"({"signed_in":true,"unread_total":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"total of 2^64", R"({"signed_in":true,"unread_total":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected i64"},
        {"total far beyond 2^64, as written", R"({"signed_in":true,"unread_total":123456789012345678901234567890})",
         "invalid value: integer `123456789012345678901234567890`, expected i64"},
        {"total below i64", R"({"signed_in":true,"unread_total":-9223372036854775809})",
         "invalid value: integer `-9223372036854775809`, expected i64"},
        {"total of 2^64 in the array form", "[true,18446744073709551616]",
         "invalid value: integer `18446744073709551616`, expected i64"},
        {"2^64 with a fraction stays a float", R"({"signed_in":true,"unread_total":18446744073709551616.0})",
         "invalid type: floating point `18446744073709551616.0`, expected i64"},
        {"1e20 stays a float", R"({"signed_in":true,"unread_total":1e20})",
         "invalid type: floating point `100000000000000000000.0`, expected i64"},
        {"2^64 where a boolean belongs", R"({"signed_in":18446744073709551616})",
         "invalid type: integer `18446744073709551616`, expected a boolean"},
        {"2^64 as the update", "18446744073709551616", "invalid type: integer `18446744073709551616`, expected struct Update"},
        {"2^64 as a find", R"({"signed_in":true,"latest":[18446744073709551616]})",
         "invalid type: integer `18446744073709551616`, expected struct Find"},
        {"total as boolean", R"({"signed_in":true,"unread_total":true})", "invalid type: boolean `true`, expected i64"},
        {"notifications null", R"({"signed_in":true,"notifications":null})", "invalid type: null, expected a sequence"},
        {"notifications as object", R"({"signed_in":true,"notifications":{}})", "invalid type: map, expected a sequence"},
        {"a null find", R"({"signed_in":true,"latest":[null]})", "invalid type: null, expected struct Find"},
        {"a string find", R"({"signed_in":true,"latest":["x"]})", R"(invalid type: string "x", expected struct Find)"},
        {"a number find", R"({"signed_in":true,"latest":[{"title":"t","stream":"s","path":"/"},7]})",
         "invalid type: integer `7`, expected struct Find"},
        {"find without stream", R"({"signed_in":true,"latest":[{"title":"t","path":"/"}]})", "missing field `stream`"},
        {"empty find names title first", R"({"signed_in":true,"latest":[{}]})", "missing field `title`"},
        {"empty notice names id first", R"({"signed_in":true,"notifications":[{}]})", "missing field `id`"},
        {"notice body null", R"({"signed_in":true,"notifications":[{"id":"a","title":"t","body":null}]})",
         "invalid type: null, expected a string"},
        {"find unread null", R"({"signed_in":true,"latest":[{"title":"t","stream":"s","path":"/","unread":null}]})",
         "invalid type: null, expected a boolean"},
        {"notice in a list of sequences", R"({"signed_in":true,"notifications":[[]]})",
         "invalid length 0, expected struct Notice with 3 elements"},
        {"first wrong key in byte order", R"({"unread_total":"x","signed_in":"y"})",
         R"(invalid type: string "y", expected a boolean)"},
        {"latest sorts before notifications", R"({"notifications":5,"latest":5,"signed_in":true})",
         "invalid type: integer `5`, expected a sequence"},
        {"a wrong present key before a missing one", R"({"unread_total":"x"})",
         R"(invalid type: string "x", expected i64)"},
        {"empty array", "[]", "invalid length 0, expected struct Update with 4 elements"},
        {"five elements", "[true,0,[],[],1]", "invalid length 5, expected fewer elements in array"},
        {"a bad element before the extra one", R"([true,"x",[],[],1])", R"(invalid type: string "x", expected i64)"},
        {"array with null first", "[null]", "invalid type: null, expected a boolean"},
        {"notice array of one", R"([true,0,[["a"]]])", "invalid length 1, expected struct Notice with 3 elements"},
        {"notice array of four", R"([true,0,[["a","b","c","d"]]])", "invalid length 4, expected fewer elements in array"},
        {"find array of two", R"([true,0,[],[["a","b"]]])", "invalid length 2, expected struct Find with 4 elements"},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<Update> update = shell::read_update(parsed(row.input));
        ASSERT_FALSE(update);
        // Every refusal must carry invalid_argument as well as the exact text.
        EXPECT_EQ(update.error().code, host::ErrorCode::invalid_argument);
        EXPECT_EQ(update.error().message, row.error);
    }
}

TEST(Records, ReadsElementsOnTheirOwn)
{
    // An element read on its own takes the same two forms: a two-element Notice array gets an
    // empty body, and Find keys may come in any order, with unread defaulting to false.
    const host::Result<Notice> notice = shell::read_notice(json::parse(R"(["id","title"])"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, (Notice{"id", "title", ""}));

    const host::Result<Find> find = shell::read_find(json::parse(R"({"path":"/p","stream":"s","title":"t"})"));
    ASSERT_TRUE(find);
    EXPECT_EQ(*find, (Find{"t", "s", "/p", false}));

    const host::Result<Notice> wrong = shell::read_notice(json::parse("false"));
    ASSERT_FALSE(wrong);
    // Read on its own, the wrong type is reported against struct Notice, not against Update.
    EXPECT_EQ(wrong.error().message, "invalid type: boolean `false`, expected struct Notice");
}

TEST(Records, WrittenRecordsReadBack)
{
    // The rows are a default Update, a negative total with an all-empty notice, and the largest
    // total. The last row also has quotes, a line break, a repeated id, non-ASCII text, and a Find
    // with empty texts.
    const std::vector<Update> rows{
        Update{},
        Update{true, -1, {{"", "", ""}}, {}},
        Update{true, std::numeric_limits<std::int64_t>::max(),
               {{"a", "Title \"quoted\"", "line\nbreak"}, {"a", "dup", ""}},
               {{"● t", "s — x", "/s/0123456789abcdef01234567?x=1", true}, {"", "", "", false}}},
    };
    for (const Update& update : rows) {
        // The unqualified to_json is found through argument-dependent lookup, because Update lives
        // in shell.
        SCOPED_TRACE(to_json(update).dump());
        // Through the text, as it travels from the page.
        const host::Result<Update> read = shell::read_update(json::parse(shell::to_json(update).dump()));
        ASSERT_TRUE(read) << read.error().message;
        // Equality must hold for every field, so nothing may be lost, reordered or defaulted
        // differently on the way through the text.
        EXPECT_EQ(*read, update);
    }
}
