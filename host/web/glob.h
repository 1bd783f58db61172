// Shell-style glob patterns over labels (window and web view labels): "*" matches any run of
// characters, "?" one character, "[abc]", "[a-z]" and "[!a-z]" (or "[^a-z]") one character of a class,
// and "\" makes the next character literal. Labels hold no separators, so "*" crosses everything.
// Characters are Unicode code points of UTF-8 text.
#pragma once

#include "host/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace host {

class GlobPattern {
public:
    // Compiles the pattern once. Fails with ErrorCode::parse for an unclosed class, a trailing "\",
    // a reversed range or text that is not UTF-8.
    static Result<GlobPattern> create(std::string_view pattern);

    // Whether the whole label matches. Runs in O(pattern × label) at worst, without recursion.
    bool matches(std::string_view label) const;

    // The pattern as given.
    const std::string& text() const { return m_text; }

    struct Range {
        char32_t first = 0;
        char32_t last = 0;
    };
    struct Token {
        enum class Kind { literal, any_one, any_run, one_of } kind = Kind::literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges; // one_of only
    };

private:
    GlobPattern() = default;
    std::string m_text;
    std::vector<Token> m_tokens;
};

} // namespace host
