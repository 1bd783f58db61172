/*
 * Table-driven tests for host::parse_version and host::to_string. Each valid row must parse to the
 * expected Version and print back as exactly the same text. Each invalid row must fail with
 * ErrorCode::parse and a message that quotes the input and then names the rule it breaks.
 */
#include "host/web/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ValidRow {
    const char* name;
    const char* text;
    // Braced as in the rows: the three numbers, then the pre-release identifiers, then the build
    // identifiers, each split at the dots of the text.
    host::Version expected;
};

TEST(Semver, ParsesAndWritesBack)
{
    // 18446744073709551615 is the largest 64-bit unsigned value and must still parse; one more is
    // the overflow row below. Leading zeros are allowed in build and alphanumeric pre-release
    // identifiers, but not in numeric pre-release identifiers.
    const ValidRow rows[] = {
        {"plain", "0.2.4", {0, 2, 4, {}, {}}},
        {"zeros", "0.0.0", {0, 0, 0, {}, {}}},
        {"large numbers", "18446744073709551615.1.2", {18446744073709551615ull, 1, 2, {}, {}}},
        {"pre-release", "1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
        {"pre-release with hyphens", "1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
        {"alphanumeric with leading zero", "1.0.0-0a", {1, 0, 0, {"0a"}, {}}},
        {"build", "1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
        {"build with leading zeros", "1.0.0+001.exp-sha", {1, 0, 0, {}, {"001", "exp-sha"}}},
        {"both", "1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
        {"hyphen inside build", "1.0.0+a-b", {1, 0, 0, {}, {"a-b"}}},
    };
    for (const ValidRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::Version> version = host::parse_version(row.text);
        // ASSERT ends the test on a failed row, so the dereferences below never touch a failed
        // result.
        ASSERT_TRUE(version.ok()) << version.error().message;
        EXPECT_TRUE(*version == row.expected);
        // The round trip is exact, so to_string must keep, for example, the leading zeros of "001"
        // in the build.
        EXPECT_EQ(host::to_string(*version), row.text);
    }
}

struct InvalidRow {
    const char* name;
    const char* text;
    const char* message;
};

TEST(Semver, RejectsWhatTheGrammarDoesNot)
{
    // The message is the first rule broken. "1.-2.3" is reported as a split failure, not a bad
    // digit. The trailing space in "1.2.3 " stays in the patch number. The second '+' of
    // "1.2.3+a+b" stays inside the build identifier.
    const InvalidRow rows[] = {
        {"empty", "", "expected three dot-separated numbers"},
        {"two numbers", "1.2", "expected three dot-separated numbers"},
        {"four numbers", "1.2.3.4", "expected three dot-separated numbers"},
        {"leading v", "v1.2.3", "a version number holds a character that is not a digit"},
        {"leading zero", "01.2.3", "a version number has a leading zero"},
        {"empty number", "1..3", "a version number is empty"},
        {"hyphen in the core", "1.-2.3", "expected three dot-separated numbers"},
        {"overflow", "18446744073709551616.0.0", "a version number is too large"},
        {"empty pre-release", "1.2.3-", "a pre-release identifier is empty"},
        {"empty pre-release identifier", "1.2.3-a..b", "a pre-release identifier is empty"},
        {"numeric pre-release with leading zero", "1.2.3-01", "a numeric pre-release identifier has a leading zero"},
        {"bad pre-release character", "1.2.3-a_b", "a pre-release identifier holds a character other than [0-9A-Za-z-]"},
        {"empty build", "1.2.3+", "a build identifier is empty"},
        {"second plus", "1.2.3+a+b", "a build identifier holds a character other than [0-9A-Za-z-]"},
        {"space", "1.2.3 ", "a version number holds a character that is not a digit"},
    };
    for (const InvalidRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::Version> version = host::parse_version(row.text);
        ASSERT_FALSE(version.ok());
        EXPECT_EQ(version.error().code, host::ErrorCode::parse);
        // For example "01.2.3" must give: cannot parse version "01.2.3": a version number has a
        // leading zero.
        EXPECT_EQ(version.error().message, "cannot parse version \"" + std::string(row.text) + "\": " + row.message);
    }
}

} // namespace
