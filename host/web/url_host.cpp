// Host parsing and serializing (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).
//
// Domains go through UTS #46 (https://www.unicode.org/reports/tr46/) in ICU, the library the web engine
// does it with, configured as the URL Standard's domain to ASCII asks. ASCII domains without "xn--"
// labels need only lower-casing. What this file adds to ICU is what the URL Standard adds to UTS #46:
// the checks it turns off are taken back out of ICU's answer, and the host parser's own checks
// (forbidden domain code points, a last label that is a number) run on the result.
#include "host/web/url_host.h"

#include "host/web/ascii.h"
#include "host/web/percent_encoding.h"
#include "host/web/utf8.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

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

// ICU's UTS #46 processor with the URL Standard's options (CheckBidi and CheckJoiners true,
// nontransitional; UseSTD3ASCIIRules false, which is ICU's default). It is opened on first use and
// never closed, since a parse may still run on another thread while the process exits; ICU allows one
// processor to serve every thread at once.
struct Idna {
    UIDNA* processor = nullptr;
    UErrorCode status = U_ZERO_ERROR;
};

const Idna& idna()
{
    static const Idna instance = [] {
        Idna opened;
        opened.processor = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                           &opened.status);
        return opened;
    }();
    return instance;
}

// What ICU reports for the checks that the URL Standard turns off: CheckHyphens and VerifyDnsLength.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const char* describe_idna_errors(std::uint32_t errors)
{
    if (errors & UIDNA_ERROR_BIDI) return "host breaks the bidi rule";
    if (errors & (UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_INVALID_ACE_LABEL)) return "invalid Punycode in host";
    if (errors & UIDNA_ERROR_CONTEXTJ) return "joiner out of context in host";
    return "host is not a valid international domain name";
}

// UTS #46 ToASCII of name through ICU, appended to out, with ICU's error bits in errors. Returns null, or
// a reason when ICU could not process the name at all.
const char* icu_to_ascii(std::string_view name, std::string& out, std::uint32_t& errors)
{
    const Idna& engine = idna();
    if (engine.processor == nullptr) return "international domain names are unavailable (ICU failed to start)";
    constexpr std::size_t max_length = std::numeric_limits<std::int32_t>::max() / 4;
    if (name.size() > max_length) return "host too long";
    const std::size_t start = out.size();
    // Room for the usual result; ICU says how much a longer one needs.
    auto capacity = static_cast<std::int32_t>(name.size() * 2 + 32);
    for (bool again = false;; again = true) {
        out.resize(start + static_cast<std::size_t>(capacity));
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length = uidna_nameToASCII_UTF8(engine.processor, name.data(),
                                                           static_cast<std::int32_t>(name.size()), out.data() + start,
                                                           capacity, &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && !again) {
            capacity = length;
            continue;
        }
        if (U_FAILURE(status)) return "host is not a valid international domain name";
        out.resize(start + static_cast<std::size_t>(length));
        errors = info.errors;
        return nullptr;
    }
}

// U+002E, and the three dots that UTS #46 maps to it: U+3002, U+FF0E, U+FF61. Their bytes never occur
// inside another UTF-8 sequence.
std::size_t separator_length(std::string_view text, std::size_t at)
{
    if (text[at] == '.') return 1;
    std::string_view rest = text.substr(at);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1"))
        return 3;
    return 0;
}

// ICU's time grows with the number of labels times the length of the name, so a long domain goes to
// it in runs of whole labels of at most this many bytes (or one longer label).
constexpr std::size_t idna_run_length = 4096;

// Where the run that starts at start ends: at a separator, or at the end of the domain.
std::size_t run_end(std::string_view domain, std::size_t start)
{
    if (domain.size() - start <= idna_run_length) return domain.size();
    for (std::size_t at = start + idna_run_length; at > start; --at)
        if (separator_length(domain, at) != 0) return at;
    for (std::size_t at = start + idna_run_length; at < domain.size(); ++at)
        if (separator_length(domain, at) != 0) return at;
    return domain.size();
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, for valid UTF-8 that is not
// plain ASCII or has an "xn--" label: UTS #46 ToASCII, whose result is appended to out.
//
// Run by run, the bidi rule alone needs the whole domain: once any label is right-to-left, every label
// must keep the rule. Each run goes to ICU twice more, with a label that makes it right-to-left and
// keeps the rule (U+05D0), and with one that breaks the rule wherever a label is right-to-left ("1"):
// the first tells whether a label of the run breaks the rule in a right-to-left domain, the second
// whether the run holds a right-to-left label.
const char* domain_to_ascii(std::string_view domain, std::string& out)
{
    std::uint32_t errors = 0;
    if (domain.size() <= idna_run_length) {
        if (const char* failure = icu_to_ascii(domain, out, errors)) return failure;
    } else {
        bool right_to_left = false, breaks_bidi_rule = false;
        std::string probe, ignored;
        for (std::size_t start = 0;;) {
            const std::size_t end = run_end(domain, start);
            const std::string_view run = domain.substr(start, end - start);
            std::uint32_t run_errors = 0;
            if (const char* failure = icu_to_ascii(run, out, run_errors)) return failure;
            errors |= run_errors & ~static_cast<std::uint32_t>(UIDNA_ERROR_BIDI);
            for (std::string_view label : {std::string_view("\xD7\x90"), std::string_view("1")}) {
                probe.assign(run);
                probe += '.';
                probe += label;
                ignored.clear();
                if (const char* failure = icu_to_ascii(probe, ignored, run_errors)) return failure;
                bool& found = label == "1" ? right_to_left : breaks_bidi_rule;
                found = found || (run_errors & UIDNA_ERROR_BIDI) != 0;
            }
            if (end == domain.size()) break;
            out += '.';
            start = end + separator_length(domain, end);
        }
        if (right_to_left && breaks_bidi_rule) errors |= UIDNA_ERROR_BIDI;
    }
    if ((errors & ~ignored_idna_errors) != 0) return describe_idna_errors(errors);
    return nullptr;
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
        } else if (const char* failure = domain_to_ascii(domain, out)) {
            return failure;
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
