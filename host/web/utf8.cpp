/*
 * Decodes and encodes UTF-8 by the well-formed byte ranges. utf8_sequence_at reads one sequence at
 * an offset and reports its scalar value, the bytes it took and whether it was valid.
 * is_valid_utf8 and append_utf8_repaired walk a string by those lengths, so an invalid run is
 * always skipped as one unit. append_utf8 goes the other way, writing one to four bytes for a
 * scalar value.
 */
#include "host/web/utf8.h"

#include <cstdint>

namespace host {

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t needed = 0;
    char32_t value = 0;
    // The range of the next byte; only the second byte's can be narrower than a continuation byte's.
    unsigned char lower = 0x80, upper = 0xBF;
    // Leads 0xC0 and 0xC1 would only give overlong two-byte forms, and 0xF5 and above would exceed
    // U+10FFFF, so those leads fall to the invalid branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0Fu;
        // E0 needs A0..BF next to rule out overlong forms, ED stops at 9F to rule out surrogates,
        // F0 starts at 90 and F4 stops at 8F to stay within U+10000..U+10FFFF.
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07u;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        // A stray continuation byte or a bad lead is a one-byte invalid sequence, the default
        // Utf8Sequence.
        return {};
    }
    std::size_t seen = 0;
    // Stops at the end of text, so a truncated sequence takes only the bytes present.
    while (seen < needed && at + 1 + seen < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1 + seen]);
        if (next < lower || next > upper)
            break;
        // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
        lower = 0x80;
        upper = 0xBF;
        ++seen;
    }
    // For E2 82 41 the 41 breaks the loop: length 2 is returned as invalid, and the 41 is read
    // next as its own character.
    if (seen != needed)
        return {0xFFFD, 1 + seen, false};
    return {value, 1 + seen, true};
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // ASCII bytes skip the full decode.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence_at(text, at);
        if (!sequence.valid)
            return false;
        at += sequence.length;
    }
    return true;
}

void append_utf8(char32_t value, std::string& out)
{
    auto c = static_cast<std::uint32_t>(value);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+20AC gives E2 82 AC through the three-byte branch.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf8_repaired(std::string_view text, std::string& out, bool drop_tabs_and_newlines)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, at);
        char c = text[at];
        // One U+FFFD stands for each maximal invalid subpart; multibyte sequences are always
        // copied, as tab, LF and CR are single bytes.
        if (!sequence.valid) out += "\xEF\xBF\xBD";
        else if (sequence.length > 1 || !drop_tabs_and_newlines || (c != '\t' && c != '\n' && c != '\r'))
            out.append(text, at, sequence.length);
        at += sequence.length;
    }
}

} // namespace host
