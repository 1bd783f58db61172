/*
 * Compiles a shell-style glob into a token list once and matches whole labels against it. create
 * decodes the pattern into code points, then turns each one into a literal, any_one, any_run or
 * one_of token, folding runs of stars into one token and reading bracket classes into inclusive
 * ranges. matches decodes the label the same way and walks tokens and text together, backtracking
 * only to the most recent star. Both sides work on code points, so a multi-byte character counts
 * as one for "?" and inside class ranges.
 */
#include "host/web/glob.h"

#include "host/web/utf8.h"

#include <optional>

namespace host {

namespace {

// Decodes the UTF-8 sequence at text[index], moving index past it; nullopt for an invalid sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& index)
{
    const Utf8Sequence sequence = utf8_sequence_at(text, index);
    if (!sequence.valid)
        return std::nullopt;
    // index moves only when the sequence is valid; every caller stops on nullopt, so the loops
    // always end.
    index += sequence.length;
    return sequence.value;
}

Error glob_error(std::string_view pattern, std::string_view what)
{
    return make_error(ErrorCode::parse, "cannot parse glob pattern \"" + std::string(pattern) + "\": " + std::string(what));
}

// Only ever called by matches for tokens other than stars, which matches handles itself, so the
// any_run case falls through to false.
bool token_matches(const GlobPattern::Token& token, char32_t c)
{
    using Kind = GlobPattern::Token::Kind;
    switch (token.kind) {
    case Kind::literal:
        return token.literal == c;
    case Kind::any_one:
        return true;
    case Kind::one_of: {
        bool inside = false;
        for (const GlobPattern::Range& range : token.ranges)
            inside = inside || (c >= range.first && c <= range.last);
        // Comparing with negated flips the answer for negated classes: 'q' is inside the range
        // a-z, so "[a-z]" gives true and "[!a-z]" gives false.
        return inside != token.negated;
    }
    case Kind::any_run:
        break;
    }
    return false;
}

} // namespace

Result<GlobPattern> GlobPattern::create(std::string_view pattern)
{
    std::vector<char32_t> points;
    // The whole pattern is decoded first so that bracket parsing can look ahead by index, e.g.
    // points[j + 2], without decoding mid-loop.
    for (std::size_t index = 0; index < pattern.size();) {
        const std::optional<char32_t> c = next_code_point(pattern, index);
        if (!c)
            return glob_error(pattern, "the pattern is not UTF-8");
        points.push_back(*c);
    }

    GlobPattern glob;
    glob.m_text = std::string(pattern);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        Token token;
        if (c == '*') {
            token.kind = Token::Kind::any_run;
            // Runs of stars match what one star matches.
            if (!glob.m_tokens.empty() && glob.m_tokens.back().kind == Token::Kind::any_run)
                continue;
        } else if (c == '?') {
            token.kind = Token::Kind::any_one;
        } else if (c == '\\') {
            // A "\" as the last code point has nothing to escape, so the pattern is rejected.
            if (i + 1 == points.size())
                return glob_error(pattern, "it ends in an unfinished escape");
            // The token keeps its default literal kind, so "\*" matches only a star.
            token.literal = points[++i];
        } else if (c == '[') {
            token.kind = Token::Kind::one_of;
            std::size_t j = i + 1;
            if (j < points.size() && (points[j] == '!' || points[j] == '^')) {
                token.negated = true;
                ++j;
            }
            // A "]" right after the opening (and its negation) is a member, as in the shell.
            const std::size_t first_member = j;
            bool closed = false;
            while (j < points.size()) {
                // For "[]a]", the first ']' sits at first_member and becomes a member, 'a'
                // follows, and the second ']' closes the class.
                if (points[j] == ']' && j != first_member) {
                    closed = true;
                    break;
                }
                char32_t low = points[j];
                if (low == '\\') {
                    // A "\" at the very end leaves closed false, which reports the class as not
                    // closed.
                    if (++j == points.size())
                        break;
                    low = points[j];
                }
                char32_t high = low;
                // A '-' right before ']' is not a range: in "[a-]", 'a' and '-' each become
                // single-point ranges.
                if (j + 2 < points.size() && points[j + 1] == '-' && points[j + 2] != ']') {
                    j += 2;
                    high = points[j];
                    if (high == '\\') {
                        if (++j == points.size())
                            break;
                        high = points[j];
                    }
                    // E.g. "[z-a]" fails here, since 'a' is below 'z'.
                    if (high < low)
                        return glob_error(pattern, "a class holds a reversed range");
                }
                token.ranges.push_back(Range{low, high});
                ++j;
            }
            if (!closed)
                return glob_error(pattern, "a character class is not closed");
            // j is on the closing ']', and the for loop's ++i moves past it.
            i = j;
        } else {
            token.literal = c;
        }
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

bool GlobPattern::matches(std::string_view label) const
{
    std::vector<char32_t> text;
    for (std::size_t index = 0; index < label.size();) {
        const std::optional<char32_t> c = next_code_point(label, index);
        if (!c)
            return false; // no pattern matches text that is not UTF-8
        text.push_back(*c);
    }

    // The classic single-backtrack walk: on a mismatch, go back to the last star and let it take one
    // more character. Stars never need deeper backtracking, since each one can take any run.
    std::size_t t = 0, p = 0;
    // star equal to the token count means no star has been seen yet; star_text is where that
    // star's run began.
    std::size_t star = m_tokens.size(), star_text = 0;
    while (t < text.size()) {
        // A star first takes nothing; p moves on, and the text position is remembered for
        // backtracking.
        if (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::any_run) {
            star = p++;
            star_text = t;
        } else if (p < m_tokens.size() && token_matches(m_tokens[p], text[t])) {
            ++p;
            ++t;
        } else if (star != m_tokens.size()) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest, so "a*" matches "a".
    while (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::any_run)
        ++p;
    return p == m_tokens.size();
}

} // namespace host
