// UTF-8 as the Unicode Standard defines it (well-formed sequences, table 3-7): no surrogates, no
// overlong forms, nothing above U+10FFFF. Callers decide what an invalid sequence means to them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

struct Utf8Sequence {
    char32_t value = 0xFFFD; // the scalar value when valid, else U+FFFD
    std::size_t length = 1;  // bytes taken, at least one
    bool valid = false;
};

// The sequence that starts at text[at], which must exist. An invalid sequence is its maximal subpart
// (https://encoding.spec.whatwg.org/#utf-8-decoder): the bytes that one U+FFFD replaces.
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(char32_t value, std::string& out);

// Appends text with each invalid UTF-8 sequence replaced by U+FFFD as the Encoding Standard's decoder
// does it (https://encoding.spec.whatwg.org/#utf-8-decoder), leaving out ASCII tab, LF and CR when
// drop_tabs_and_newlines is set.
void append_utf8_repaired(std::string_view text, std::string& out, bool drop_tabs_and_newlines = false);

} // namespace host
