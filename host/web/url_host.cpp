// Host parsing and serializing (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).
//
// Domains go through UTS #46 as the URL Standard configures it (CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength false; CheckBidi and CheckJoiners true; nontransitional). ASCII domains without
// "xn--" labels need only lower-casing. Other labels go one by one to libidn2 for the mapping and most
// checks; its IDNA2008 lookup differs from UTS #46, and the code around it undoes that where it can
// (see idna_to_ascii_label). A-labels and the bidi rule are checked here. What remains, each time a
// refusal where the URL Standard gives a host:
// - code points assigned after Unicode 14, the version of libidn2 2.3.3's tables;
// - a label whose A-label is longer than 63 bytes, or that maps to 255 or more code points;
// - a label with a joiner (ZWJ, ZWNJ) and a code point that IDNA2008 disallows (such as a symbol).
#include "host/web/url_host.h"

#include "host/web/url_bidi_table.h"
#include "host/web/url_internal.h"
#include "host/web/utf8.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace host::url_internal {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_byte(unsigned char c)
{
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_byte(unsigned char c)
{
    return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool starts_with_xn(std::string_view label)
{
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

bool is_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool has_xn_label(std::string_view domain)
{
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (starts_with_xn(label)) return true;
        if (dot == std::string_view::npos) return false;
        start = dot + 1;
    }
}

// ---- IPv4 ---------------------------------------------------------------------------------------

// https://url.spec.whatwg.org/#ipv4-number-parser. Values above 2^32 saturate: they are out of range
// wherever they appear, and saturating keeps a 10,000-digit part from overflowing.
bool parse_ipv4_number(std::string_view input, std::uint64_t& value)
{
    if (input.empty()) return false;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    value = 0;
    constexpr std::uint64_t saturated = (std::uint64_t{1} << 32) + 1;
    for (char c : input) {
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c)) digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return false;
        if (value < saturated)
            value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), saturated);
    }
    return true;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_number(std::string_view input)
{
    if (!input.empty() && input.back() == '.') {
        if (input.size() == 1) return false; // one part, and it is empty
        input.remove_suffix(1);
    }
    std::size_t dot = input.rfind('.');
    std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
    std::uint64_t ignored = 0;
    return parse_ipv4_number(last, ignored);
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
bool parse_ipv4(std::string_view input, std::uint32_t& address)
{
    std::array<std::string_view, 5> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        if (count == parts.size()) return false; // more than 5 parts can never be 4
        std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts[count++] = input.substr(start);
            break;
        }
        parts[count++] = input.substr(start, dot - start);
        start = dot + 1;
    }
    if (parts[count - 1].empty() && count > 1) --count;
    if (count > 4) return false;
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < count; ++i)
        if (!parse_ipv4_number(parts[i], numbers[i])) return false;
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return false;
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    address = static_cast<std::uint32_t>(ipv4);
    return true;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out)
{
    for (int i = 3; i >= 0; --i) {
        append_decimal((address >> (8 * i)) & 0xFF, out);
        if (i != 0) out += '.';
    }
}

// ---- IPv6 ---------------------------------------------------------------------------------------

// https://url.spec.whatwg.org/#concept-ipv6-parser, with the steps numbered as there.
bool parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address)
{
    // 1-4.
    address.fill(0);
    std::size_t piece_index = 0;
    std::ptrdiff_t compress = -1;
    std::size_t pointer = 0;
    const std::size_t length = input.size();
    auto c = [&](std::size_t at) { return at < length ? input[at] : '\0'; };
    auto eof = [&](std::size_t at) { return at >= length; };

    // 5.
    if (c(pointer) == ':' && !eof(pointer)) {
        if (c(pointer + 1) != ':' || eof(pointer + 1)) return false;
        pointer += 2;
        ++piece_index;
        compress = static_cast<std::ptrdiff_t>(piece_index);
    }
    // 6.
    while (!eof(pointer)) {
        if (piece_index == 8) return false;
        if (c(pointer) == ':') {
            if (compress != -1) return false;
            ++pointer;
            ++piece_index;
            compress = static_cast<std::ptrdiff_t>(piece_index);
            continue;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (digits < 4 && !eof(pointer) && is_ascii_hex_digit(c(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(c(pointer)));
            ++pointer;
            ++digits;
        }
        if (!eof(pointer) && c(pointer) == '.') {
            if (digits == 0) return false;
            pointer -= digits;
            if (piece_index > 6) return false;
            int numbers_seen = 0;
            while (!eof(pointer)) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c(pointer) == '.' && numbers_seen < 4) ++pointer;
                    else return false;
                }
                if (eof(pointer) || !is_ascii_digit(c(pointer))) return false;
                while (!eof(pointer) && is_ascii_digit(c(pointer))) {
                    int number = c(pointer) - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return false;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return false;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return false;
            break;
        } else if (!eof(pointer) && c(pointer) == ':') {
            ++pointer;
            if (eof(pointer)) return false;
        } else if (!eof(pointer)) {
            return false;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7.
    if (compress != -1) {
        std::size_t swaps = piece_index - static_cast<std::size_t>(compress);
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[static_cast<std::size_t>(compress) + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8.
        return false;
    }
    return true;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out)
{
    // Find the first longest run of two or more zero pieces.
    std::ptrdiff_t compress = -1;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < 8 && address[run] == 0) ++run;
        if (run - i > longest) {
            longest = run - i;
            compress = static_cast<std::ptrdiff_t>(i);
        }
        i = run;
    }
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == static_cast<std::ptrdiff_t>(i)) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (address[i] >> shift) & 0xF;
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            out += digits[digit];
        }
        if (i != 7) out += ':';
    }
}

// ---- Opaque hosts -------------------------------------------------------------------------------

// https://url.spec.whatwg.org/#concept-opaque-host-parser
const char* parse_opaque_host(std::string_view input, std::string& out)
{
    for (char c : input)
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return "forbidden code point in host";
    for (char c : input) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) append_percent_encoded(byte, out);
        else out += c;
    }
    return nullptr;
}

// ---- Domains ------------------------------------------------------------------------------------

// Punycode (RFC 3492). Longer labels than this are refused before decoding, which is quadratic:
// libidn2 refuses far shorter ones anyway.
constexpr std::size_t max_punycode_length = 1024;
constexpr std::uint32_t punycode_base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;

// Section 6.1.
std::uint32_t adapt_bias(std::uint32_t delta, std::uint32_t points, bool first)
{
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((punycode_base - tmin) * tmax) / 2) {
        delta /= punycode_base - tmin;
        k += punycode_base;
    }
    return k + (punycode_base - tmin + 1) * delta / (delta + skew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias)
{
    return k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
}

// Section 6.3, for a label of at most max_punycode_length code points (so nothing overflows).
std::string punycode_encode(const std::u32string& input)
{
    auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    std::string output;
    for (char32_t c : input)
        if (c < 0x80) output += static_cast<char>(c);
    auto basic = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic;
    if (basic > 0) output += '-';
    std::uint32_t n = 0x80, delta = 0, bias = 72;
    while (handled < input.size()) {
        std::uint32_t m = 0xFFFFFFFF;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n) ++delta;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = punycode_base;; k += punycode_base) {
                std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                output += digit(t + (q - t) % (punycode_base - t));
                q = (q - t) / (punycode_base - t);
            }
            output += digit(q);
            bias = adapt_bias(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

// Section 6.2.
bool punycode_decode(std::string_view input, std::u32string& output)
{
    constexpr std::uint32_t max_value = 0x7FFFFFFF;
    if (input.size() > max_punycode_length) return false;
    output.clear();
    std::size_t basic = input.rfind('-');
    std::size_t in = 0;
    if (basic != std::string_view::npos) {
        for (std::size_t j = 0; j < basic; ++j) {
            auto byte = static_cast<unsigned char>(input[j]);
            if (byte >= 0x80) return false;
            output += static_cast<char32_t>(byte);
        }
        in = basic + 1;
    }
    std::uint32_t n = 0x80, i = 0, bias = 72;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = punycode_base;; k += punycode_base) {
            if (in >= input.size()) return false;
            char c = input[in++];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0') + 26;
            else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A');
            else return false;
            if (digit > (max_value - i) / w) return false;
            i += digit * w;
            std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > max_value / (punycode_base - t)) return false;
            w *= punycode_base - t;
        }
        auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt_bias(i - old_i, points, old_i == 0);
        if (i / points > max_value - n) return false;
        n += i / points;
        i %= points;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

// One label (or a run that maps to several) through libidn2, which differs from UTS #46 as the URL
// Standard uses it in ways that this works around:
// - Its nontransitional lookup adds the IDNA2008 rules (code points IDNA2008 disallows, CONTEXTO,
//   unassigned code points), so "☃" fails. Its transitional lookup applies only UTS #46's checks, and
//   differs from nontransitional processing only in mapping the four deviation characters, so a label
//   that fails one of those IDNA2008 rules is taken from the transitional lookup, with "ß" and "ς" kept
//   (see transitional_keeping_deviations). That lookup skips the joiner rules, so a label with a joiner
//   (ZWJ, ZWNJ) still fails, and the bidi rule, which check_bidi applies to the whole domain afterwards.
// - It applies the hyphen rules that the URL Standard turns off (no "-" at either end, none in the
//   third and fourth place), so hyphens go in as another ASCII character that the label lacks and come
//   back: Punycode encodes the other code points the same way whatever the ASCII ones are, and "+",
//   "_" and "~" have what the checks look at in common with "-" (bidi classes that the bidi rule
//   treats alike, no joining, no canonical composition). When the mapping itself made one, the swap
//   cannot be undone and the label goes in unchanged.
// - Its tables predate UTS #46 15.1, which maps U+1E9E (ẞ) to "ß" instead of "ss".
int idn2_lookup(const std::string& text, int flags, std::string& result)
{
    uint8_t* converted = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &converted,
                            flags | IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP);
    if (rc == IDN2_OK) {
        result.assign(reinterpret_cast<const char*>(converted));
        idn2_free(converted);
    }
    return rc;
}

// The transitional lookup for a label with "ß" or "ς" but no joiner, which the transitional mapping
// would turn into "ss" and "σ". They go in as "ĸ" (U+0138) and "ƪ" (U+01AA), which it keeps and which
// the checks judge as they judge "ß" and "ς" (valid, bidi class L, no canonical composition), and
// come back in the decoded A-labels, which are encoded again. If the mapping made or dropped a stand-in,
// the count shows it and the label fails.
bool transitional_keeping_deviations(const std::string& text, std::string& result)
{
    constexpr std::string_view sharp_s = "\xC3\x9F", final_sigma = "\xCF\x82", kra = "\xC4\xB8", esh_loop = "\xC6\xAA";
    if (text.find(kra) != std::string::npos || text.find(esh_loop) != std::string::npos) return false;
    std::string swapped;
    std::size_t stand_ins = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view rest = std::string_view(text).substr(i);
        if (rest.starts_with(sharp_s) || rest.starts_with(final_sigma)) {
            swapped += rest.starts_with(sharp_s) ? kra : esh_loop;
            ++stand_ins;
            ++i;
        } else {
            swapped += text[i];
        }
    }
    std::string converted;
    if (idn2_lookup(swapped, IDN2_TRANSITIONAL, converted) != IDN2_OK) return false;
    result.clear();
    std::u32string decoded;
    for (std::size_t start = 0;;) {
        std::size_t dot = converted.find('.', start);
        std::string_view label = std::string_view(converted).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (starts_with_xn(label)) {
            if (!punycode_decode(label.substr(4), decoded)) return false;
            for (char32_t& c : decoded) {
                if (c != 0x138 && c != 0x1AA) continue;
                c = c == 0x138 ? 0xDF : 0x3C2;
                if (stand_ins-- == 0) return false;
            }
            result += "xn--";
            result += punycode_encode(decoded);
        } else {
            result += label;
        }
        if (dot == std::string::npos) break;
        result += '.';
        start = dot + 1;
    }
    return stand_ins == 0;
}

bool idna_to_ascii_label(std::string_view label, std::string& out)
{
    auto convert = [](const std::string& text, std::string& result) {
        int rc = idn2_lookup(text, IDN2_NONTRANSITIONAL, result);
        bool idna2008_only = rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE ||
                             rc == IDN2_UNASSIGNED;
        if (!idna2008_only) return rc == IDN2_OK;
        bool joiner = text.find("\xE2\x80\x8C") != std::string::npos || text.find("\xE2\x80\x8D") != std::string::npos;
        bool deviation = text.find("\xC3\x9F") != std::string::npos || text.find("\xCF\x82") != std::string::npos;
        if (joiner) return false;
        if (deviation) return transitional_keeping_deviations(text, result);
        return idn2_lookup(text, IDN2_TRANSITIONAL, result) == IDN2_OK;
    };

    std::string text;
    text.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label.substr(i).starts_with("\xE1\xBA\x9E")) {
            text += "\xC3\x9F";
            i += 2;
        } else {
            text += label[i];
        }
    }
    std::size_t hyphens = 0;
    for (char c : text) hyphens += c == '-';
    char stand_in = 0;
    for (char candidate : {'+', '_', '~'}) {
        if (text.find(candidate) == std::string::npos) {
            stand_in = candidate;
            break;
        }
    }
    std::string result;
    if (hyphens > 0 && stand_in != 0) {
        std::string swapped = text;
        for (char& c : swapped)
            if (c == '-') c = stand_in;
        if (convert(swapped, result)) {
            std::size_t stand_ins = 0;
            for (char c : result) stand_ins += c == stand_in;
            if (stand_ins == hyphens) {
                for (char c : result) out += c == stand_in ? '-' : c;
                return true;
            }
        }
    }
    if (!convert(text, result)) return false;
    out += result;
    return true;
}

// An ASCII label starting with "xn--" must decode to a valid label that is not all ASCII (UTS #46,
// section 4.1, step 4). libidn2 checks the decoded label but maps it first, so the check here is that
// mapping, normalizing and encoding it again gives back the same label.
bool check_a_label(std::string_view label)
{
    std::u32string decoded;
    if (!punycode_decode(label.substr(4), decoded)) return false;
    bool all_ascii = true;
    for (char32_t c : decoded) all_ascii = all_ascii && c < 0x80;
    if (decoded.empty() || all_ascii) return false;
    if (decoded.starts_with(U"xn--")) return false;
    std::string unicode;
    for (char32_t c : decoded) append_utf8(c, unicode);
    std::string again;
    if (!idna_to_ascii_label(unicode, again)) return false;
    if (again.size() != label.size()) return false;
    for (std::size_t i = 0; i < label.size(); ++i)
        if (ascii_lower(again[i]) != label[i]) return false;
    return true;
}

std::size_t separator_length(std::string_view text, std::size_t at)
{
    // U+002E, and the three dots that UTS #46 maps to it: U+3002, U+FF0E, U+FF61.
    if (text[at] == '.') return 1;
    std::string_view rest = text.substr(at);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1"))
        return 3;
    return 0;
}

// ---- The bidi rule ------------------------------------------------------------------------------

enum class BidiClass : std::uint8_t { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM, other };

BidiClass bidi_class(char32_t code_point)
{
    std::uint32_t key = (static_cast<std::uint32_t>(code_point) << 4) | 0xF;
    const std::uint32_t* run = std::upper_bound(std::begin(bidi_class_runs), std::end(bidi_class_runs), key);
    return static_cast<BidiClass>(*(run - 1) & 0xF);
}

// The six conditions of RFC 5893, section 2, for a non-empty label.
bool satisfies_bidi_rule(const std::u32string& label)
{
    using enum BidiClass;
    // 1.
    BidiClass first = bidi_class(label.front());
    if (first != L && first != R && first != AL) return false;
    bool rtl = first != L;
    bool has_en = false, has_an = false;
    for (char32_t c : label) {
        BidiClass kind = bidi_class(c);
        has_en = has_en || kind == EN;
        has_an = has_an || kind == AN;
        bool allowed = kind == EN || kind == ES || kind == CS || kind == ET || kind == ON || kind == BN || kind == NSM ||
                       (rtl ? kind == R || kind == AL || kind == AN : kind == L);
        // 2. and 5.
        if (!allowed) return false;
    }
    std::size_t end = label.size();
    while (end > 0 && bidi_class(label[end - 1]) == NSM) --end;
    BidiClass last = end > 0 ? bidi_class(label[end - 1]) : other;
    // 3. and 4.
    if (rtl) return (last == R || last == AL || last == EN || last == AN) && !(has_en && has_an);
    // 6.
    return last == L || last == EN;
}

// UTS #46 CheckBidi for a domain in ASCII form: when any label holds a right-to-left character (R,
// AL or AN), every label must satisfy the bidi rule. (libidn2 checks only labels with such characters,
// and not all of the rule.)
bool check_bidi(std::string_view domain)
{
    std::vector<std::u32string> labels;
    bool bidi_domain = false;
    for (std::size_t start = 0;;) {
        std::size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::u32string& decoded = labels.emplace_back();
        if (!starts_with_xn(label) || !punycode_decode(label.substr(4), decoded)) decoded.assign(label.begin(), label.end());
        for (char32_t c : decoded) {
            BidiClass kind = bidi_class(c);
            bidi_domain = bidi_domain || kind == BidiClass::R || kind == BidiClass::AL || kind == BidiClass::AN;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (!bidi_domain) return true;
    for (const std::u32string& label : labels)
        if (!label.empty() && !satisfies_bidi_rule(label)) return false;
    return true;
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, for a domain that is not
// plain ASCII (or has an "xn--" label). Appends the ASCII domain to out.
const char* idna_to_ascii(std::string_view domain, std::string& out)
{
    const std::size_t domain_start = out.size();
    std::size_t start = 0;
    for (std::size_t i = 0;;) {
        std::size_t separator = i < domain.size() ? separator_length(domain, i) : 1;
        if (separator == 0) {
            ++i;
            continue;
        }
        std::string_view label = domain.substr(start, i - start);
        if (is_ascii(label)) {
            for (char c : label) out += ascii_lower(c);
        } else if (!idna_to_ascii_label(label, out)) {
            return "host is not a valid international domain name";
        }
        if (i >= domain.size()) break;
        out += '.';
        i += separator;
        start = i;
    }
    // Every A-label, given or made by libidn2 from a label that mapped to one ("ｘｎ－－ｚｃａ" is
    // "xn--zca"), must decode to a valid label. One that libidn2 made itself passes by construction.
    std::string_view ascii = std::string_view(out).substr(domain_start);
    for (std::size_t label_start = 0;;) {
        std::size_t dot = ascii.find('.', label_start);
        std::string_view label = ascii.substr(label_start, dot == std::string_view::npos ? std::string_view::npos : dot - label_start);
        if (starts_with_xn(label) && !check_a_label(label)) return "invalid Punycode in host";
        if (dot == std::string_view::npos) break;
        label_start = dot + 1;
    }
    return check_bidi(ascii) ? nullptr : "host breaks the bidi rule";
}

} // namespace

// https://url.spec.whatwg.org/#concept-host-parser, with the steps numbered as there.
const char* parse_host(std::string_view input, bool special, std::string& out)
{
    // 1.
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return "unclosed IPv6 address";
        std::array<std::uint16_t, 8> address{};
        if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return "invalid IPv6 address";
        out += '[';
        serialize_ipv6(address, out);
        out += ']';
        return nullptr;
    }
    // 2.
    if (!special) return parse_opaque_host(input, out);
    // 3-6. An ASCII domain without "%" and "xn--" labels only needs lower-casing.
    const std::size_t start = out.size();
    bool simple = true;
    for (char c : input) simple = simple && c != '%' && static_cast<unsigned char>(c) < 0x80;
    if (simple && !has_xn_label(input)) {
        out.append(input);
        for (std::size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
    } else {
        // A byte sequence that is not UTF-8 decodes to U+FFFD, which domain to ASCII refuses.
        std::string domain = percent_decode(input);
        if (!is_valid_utf8(domain)) return "host is not UTF-8";
        if (is_ascii(domain) && !has_xn_label(domain)) {
            for (char c : domain) out += ascii_lower(c);
        } else {
            // libidn2 reads up to a NUL; a NUL is forbidden wherever it ends up.
            if (domain.find('\0') != std::string::npos) return "forbidden code point in host";
            if (const char* failure = idna_to_ascii(domain, out)) return failure;
        }
    }
    std::string_view ascii_domain = std::string_view(out).substr(start);
    if (ascii_domain.empty()) return "empty host";
    for (char c : ascii_domain)
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return "forbidden code point in host";
    // 7.
    if (ends_in_number(ascii_domain)) {
        std::uint32_t address = 0;
        if (!parse_ipv4(ascii_domain, address)) return "invalid IPv4 address";
        out.resize(start);
        serialize_ipv4(address, out);
    }
    // 8.
    return nullptr;
}

} // namespace host::url_internal
