// The URL Standard's percent-encode sets and percent-encoding, for the web library's own files (the
// URL parser, form data, URL patterns).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::url_internal {

// ---- Percent-encode sets (https://url.spec.whatwg.org/#percent-encoded-bytes) ---------------------

enum EncodeSet : std::uint8_t {
    c0_control_set = 1 << 0,
    fragment_set = 1 << 1,
    query_set = 1 << 2,
    special_query_set = 1 << 3,
    path_set = 1 << 4,
    userinfo_set = 1 << 5,
    component_set = 1 << 6,
    form_set = 1 << 7,
};

// The sets that byte is in. Bytes above 0x7F, the parts of multi-byte UTF-8, are in all of them.
constexpr std::uint8_t sets_of(unsigned byte)
{
    auto in = [byte](std::string_view chars) { return chars.find(static_cast<char>(byte)) != std::string_view::npos; };
    std::uint8_t sets = 0;
    bool c0 = byte < 0x20 || byte > 0x7E;
    if (c0) sets |= c0_control_set;
    if (c0 || in(" \"<>`")) sets |= fragment_set;
    bool query = c0 || in(" \"#<>");
    if (query) sets |= query_set;
    if (query || byte == '\'') sets |= special_query_set;
    bool path = query || in("?^`{}");
    if (path) sets |= path_set;
    bool userinfo = path || in("/:;=@[\\]^|");
    if (userinfo) sets |= userinfo_set;
    bool component = userinfo || in("$%&+,");
    if (component) sets |= component_set;
    if (component || in("!'()~")) sets |= form_set;
    return sets;
}

inline constexpr std::array<std::uint8_t, 256> encode_sets = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) table[byte] = sets_of(byte);
    return table;
}();

constexpr bool in_set(char c, EncodeSet set) { return (encode_sets[static_cast<unsigned char>(c)] & set) != 0; }

inline void append_percent_encoded(unsigned char byte, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// UTF-8 percent-encodes text (UTF-8 already) with set and appends it.
void append_encoded(std::string_view text, EncodeSet set, std::string& out);

// https://url.spec.whatwg.org/#percent-decode, with "+" read as a space when plus_as_space is set.
std::string percent_decode(std::string_view input, bool plus_as_space = false);

} // namespace host::url_internal
