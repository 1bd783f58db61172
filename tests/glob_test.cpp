/*
 * Table tests of host::GlobPattern: every row is created from its pattern, must parse, must match
 * or miss its label as the row says, and must give its pattern text back unchanged. A second test
 * bounds the cost of many stars against a long label that never matches, and a third checks the
 * exact message for each malformed pattern.
 */
#include "host/web/glob.h"

#include <gtest/gtest.h>

namespace {

// One case of the matching table; name goes into SCOPED_TRACE so a failing row reports which one
// it was.
struct MatchRow {
    const char* name;
    const char* pattern;
    const char* label;
    bool matches;
};

TEST(Glob, MatchesWholeLabels)
{
    // "?" takes one code point, not one byte, so "caf?" matches a label whose last character is
    // two bytes long; a label that is not UTF-8 fails even against "*".
    const MatchRow rows[] = {
        {"exact", "main", "main", true},
        {"prefix only", "main", "main2", false},
        {"case matters", "main", "Main", false},
        {"empty pattern, empty label", "", "", true},
        {"empty pattern", "", "main", false},
        {"star alone", "*", "", true},
        {"star takes anything", "*", "any label at all", true},
        {"star in the middle", "sub-*-window", "sub-a-b-window", true},
        {"star needs the suffix", "sub-*-window", "sub-a-b-windows", false},
        {"stars backtrack", "*a*b*c", "xxaxxbxxbxxc", true},
        {"stars fail", "*a*b*c", "xxaxxbxxbxx", false},
        {"question takes one", "win?", "win1", true},
        {"question not none", "win?", "win", false},
        {"question takes a code point", "caf?", "caf\xc3\xa9", true},
        {"class", "w[0-9]", "w7", true},
        {"class miss", "w[0-9]", "wa", false},
        {"negated class", "w[!0-9]", "wa", true},
        {"caret negation", "w[^0-9]", "w7", false},
        {"bracket first in class", "[]a]", "]", true},
        {"escaped star", "a\\*", "a*", true},
        {"escaped star is literal", "a\\*", "ab", false},
        {"invalid UTF-8 label", "*", "\xff", false},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::GlobPattern> glob = host::GlobPattern::create(row.pattern);
        // ASSERT rather than EXPECT: the lines after it read the pattern through glob->, which
        // needs an ok result.
        ASSERT_TRUE(glob.ok()) << glob.error().message;
        EXPECT_EQ(glob->matches(row.label), row.matches);
        EXPECT_EQ(glob->text(), row.pattern);
    }
}

TEST(Glob, LongLabelsStayCheap)
{
    // A pattern of many stars over a long label that almost matches: the single-backtrack walk is
    // quadratic at worst, never exponential.
    const host::Result<host::GlobPattern> glob = host::GlobPattern::create("*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(glob.ok());
    // 5000 'a' and no 'b': every star finds an 'a' to stand after, but the closing 'b' never
    // matches, so the result is false.
    EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
}

struct ErrorRow {
    const char* name;
    const char* pattern;
    const char* message;
};

TEST(Glob, RejectsMalformedPatterns)
{
    const ErrorRow rows[] = {
        {"unclosed class", "w[0-9", "a character class is not closed"},
        {"trailing escape", "main\\", "it ends in an unfinished escape"},
        {"reversed range", "[9-0]", "a class holds a reversed range"},
        {"not UTF-8", "\xc3", "the pattern is not UTF-8"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        const host::Result<host::GlobPattern> glob = host::GlobPattern::create(row.pattern);
        ASSERT_FALSE(glob.ok());
        // Every message has the form: cannot parse glob pattern "<pattern>": <reason>.
        EXPECT_EQ(glob.error().message, "cannot parse glob pattern \"" + std::string(row.pattern) + "\": " + row.message);
    }
}

} // namespace
