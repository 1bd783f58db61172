// Percent-encoding and -decoding (https://url.spec.whatwg.org/#percent-encoded-bytes).
#include "host/web/percent_encoding.h"

#include "host/web/ascii.h"

namespace host::url_internal {

// Unencoded stretches are copied with one append each: run marks where the pending stretch starts,
// flushed before each encoded byte and once after the loop. For "a b" with a set holding the
// space, out gets "a", then "%20", then "b".
void append_encoded(std::string_view text, EncodeSet set, std::string& out)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!in_set(text[i], set)) continue;
        out.append(text, run, i - run);
        append_percent_encoded(static_cast<unsigned char>(text[i]), out);
        run = i + 1;
    }
    out.append(text, run, text.size() - run);
}

std::string percent_decode(std::string_view input, bool plus_as_space)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        // A "%" without two hex digits after it is copied as is, so "%G1" stays three characters.
        if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) && is_ascii_hex_digit(input[i + 2])) {
            // E.g. "%41" becomes one byte of 4 * 16 + 1 = 65; decoded bytes are written without
            // any UTF-8 check.
            output += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            output += plus_as_space && c == '+' ? ' ' : c;
        }
    }
    return output;
}

} // namespace host::url_internal
