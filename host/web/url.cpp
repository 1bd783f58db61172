// The basic URL parser and serializer (https://url.spec.whatwg.org/#url-parsing), origins, and
// application/x-www-form-urlencoded.
//
// A Url is its serialization plus offsets into it:
//
//   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
//
// - m_scheme_end: the ":" after the scheme.
// - m_username_end: the end of the username (the ":" before a password, the "@", or m_host_start when
//   there are no credentials). The username starts after "//".
// - m_host_start, m_host_end: the serialized host; m_port_end: the end of ":port", or m_host_end.
//   Without a host, all of these are m_scheme_end + 1.
// - m_path_start, m_path_end: the path. "/." (the serializer's guard against a host-less path that
//   starts with "//") sits before m_path_start.
// - m_query_end: the end of "?query", or m_path_end; the fragment, after "#", runs to the end.
//
// The state machine writes the serialization as it reads the input, in the order the URL Standard
// builds the record's parts, so parsing a typical address allocates only the href. The states are the
// URL Standard's; where a state scans a run (an authority, a host, a path segment), it reads the run at
// once instead of code point by code point. The input is UTF-8: every byte of a multi-byte sequence is
// outside ASCII and in every percent-encode set, so encoding byte by byte equals encoding code points.
#include "host/web/url.h"

#include "host/web/ascii.h"
#include "host/web/percent_encoding.h"
#include "host/web/url_host.h"
#include "host/web/url_scheme.h"
#include "host/web/utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>

namespace host {
namespace {

using namespace url_internal;

// What a byte does in the path state, so that the common byte costs one look-up.
enum PathByte : std::uint8_t { path_encode = 1, path_end_any = 2, path_end_special = 4 };

constexpr auto path_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (sets_of(byte) & path_set) table[byte] |= path_encode;
        if (byte == '/' || byte == '?' || byte == '#') table[byte] = path_end_any | path_end_special;
        if (byte == '\\') table[byte] |= path_end_special;
    }
    return table;
}();

constexpr bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether input has a byte below 0x0E (which takes in tab, LF and CR) or above 0x7F. Eight bytes at a
// time: the common address has neither and needs no copy.
bool may_need_cleaning(std::string_view input)
{
    constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + i, 8);
        found |= ((word - ones * 0x0E) & ~word) | word;
    }
    for (; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        if (byte < 0x0E || byte >= 0x80) return true;
    }
    return (found & high) != 0;
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view segment)
{
    return segment == "." || (segment.size() == 3 && segment[0] == '%' && segment[1] == '2' && (segment[2] | 0x20) == 'e');
}

// https://url.spec.whatwg.org/#double-dot-path-segment: two dots, each "." or "%2e" in either case.
bool is_double_dot(std::string_view segment)
{
    switch (segment.size()) {
    case 2: return segment == "..";
    case 4:
        return (segment[0] == '.' && is_single_dot(segment.substr(1))) ||
               (is_single_dot(segment.substr(0, 3)) && segment[3] == '.');
    case 6: return is_single_dot(segment.substr(0, 3)) && is_single_dot(segment.substr(3));
    default: return false;
    }
}

// Error messages name the input, cut short and with control bytes escaped so that they stay one line.
std::string describe(std::string_view input)
{
    std::size_t limit = std::min<std::size_t>(input.size(), 200);
    while (limit < input.size() && limit > 0 && (static_cast<unsigned char>(input[limit]) & 0xC0) == 0x80) --limit;
    std::string text = "\"";
    for (std::size_t i = 0; i < limit; ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(byte);
        }
    }
    text += input.size() > limit ? "\"..." : "\"";
    return text;
}

std::atomic<std::uint64_t> next_opaque_id{1};

Origin new_opaque_origin()
{
    Origin origin;
    origin.opaque_id = next_opaque_id.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

} // namespace

// The parser: a state machine over the cleaned input that writes the serialization as it goes. It is
// Url's nested type so that it can read a base URL's offsets and fill in a new URL's.
struct Url::Parts {
    static constexpr int eof = -1;

    std::string_view input;
    const Url* base = nullptr;
    std::size_t pointer = 0;
    std::string out;
    const char* failure = nullptr;

    Scheme scheme = Scheme::other;
    bool special = false;
    std::size_t scheme_end = 0, username_end = 0, host_start = 0, host_end = 0, port_end = 0, path_start = 0,
                path_end = 0, query_end = 0;
    std::optional<std::uint16_t> port;
    bool has_host = false, has_query = false, has_fragment = false, opaque_path = false;

    int c(std::size_t at) const { return at < input.size() ? static_cast<unsigned char>(input[at]) : eof; }
    int c() const { return c(pointer); }
    bool is_slash(int ch) const { return ch == '/' || (special && ch == '\\'); }

    bool fail(const char* reason)
    {
        failure = reason;
        return false;
    }

    void set_scheme(Scheme kind)
    {
        scheme = kind;
        special = kind != Scheme::other;
    }

    // The record's host is null: every authority offset sits right after the ":".
    void no_host()
    {
        username_end = host_start = host_end = port_end = out.size();
        begin_path();
    }

    void begin_path() { path_start = out.size(); }

    // ---- Copies from the base URL. Its scheme (and so the length of the prefix) equals ours. ----

    void copy_base_authority()
    {
        const Url& b = *base;
        check(out.size() == b.m_scheme_end + 1, "the base's scheme, and nothing more, written");
        out.append(b.m_href, b.m_scheme_end + 1, b.m_port_end - (b.m_scheme_end + 1));
        username_end = b.m_username_end;
        host_start = b.m_host_start;
        host_end = b.m_host_end;
        port_end = b.m_port_end;
        port = b.m_port;
        has_host = b.m_has_host;
        begin_path();
    }

    // For file URLs, which have a host and never credentials or a port.
    void copy_base_host()
    {
        const Url& b = *base;
        out.append(b.m_href, b.m_host_start, b.m_host_end - b.m_host_start);
        host_end = port_end = out.size();
        begin_path();
    }

    void copy_base_path()
    {
        const Url& b = *base;
        out.append(b.m_href, b.m_path_start, b.m_path_end - b.m_path_start);
    }

    void copy_base_query()
    {
        const Url& b = *base;
        if (!b.m_has_query) return;
        path_end = out.size();
        has_query = true;
        out.append(b.m_href, b.m_path_end, b.m_query_end - b.m_path_end);
        query_end = out.size();
    }

    bool base_is_file() const { return base != nullptr && scheme_of(base->scheme()) == Scheme::file; }

    // https://url.spec.whatwg.org/#shorten-a-urls-path
    void shorten_path()
    {
        std::size_t length = out.size() - path_start;
        if (length == 0) return;
        if (scheme == Scheme::file && length == 3 && is_ascii_alpha(out[path_start + 1]) && out[path_start + 2] == ':')
            return;
        out.resize(out.rfind('/'));
    }

    // ---- States ----

    bool run()
    {
        // Scheme start state and scheme state: a scheme is an ASCII alpha, then alphanumerics, "+", "-"
        // and ".", then ":". Anything else starts over in the no scheme state.
        std::size_t length = 0;
        if (!input.empty() && is_ascii_alpha(input[0])) {
            length = 1;
            while (length < input.size() &&
                   (is_ascii_alphanumeric(input[length]) || input[length] == '+' || input[length] == '-' || input[length] == '.'))
                ++length;
            if (length == input.size() || input[length] != ':') length = 0;
        }
        if (length == 0) return no_scheme_state();

        for (std::size_t i = 0; i < length; ++i) out += ascii_lower(input[i]);
        set_scheme(scheme_of(out));
        scheme_end = length;
        out += ':';
        pointer = length + 1;
        if (scheme == Scheme::file) return file_state();
        if (special && base != nullptr && base->scheme() == std::string_view(out).substr(0, length)) {
            // Special relative or authority state.
            if (c() == '/' && c(pointer + 1) == '/') {
                pointer += 2;
                return special_authority_ignore_slashes_state();
            }
            return relative_state();
        }
        if (special) {
            // Special authority slashes state.
            if (c() == '/' && c(pointer + 1) == '/') pointer += 2;
            return special_authority_ignore_slashes_state();
        }
        if (c() == '/') {
            // Path or authority state.
            if (c(pointer + 1) == '/') {
                pointer += 2;
                return authority_state();
            }
            ++pointer;
            no_host();
            return path_state();
        }
        no_host();
        opaque_path = true;
        return opaque_path_state();
    }

    bool no_scheme_state()
    {
        if (base == nullptr) return fail("relative URL without a base");
        if (base->m_opaque_path && c() != '#') return fail("relative URL against a base with an opaque path");
        const Url& b = *base;
        set_scheme(scheme_of(b.scheme()));
        if (b.m_opaque_path) {
            // Scheme, path and query of the base, and the fragment of the input.
            out.assign(b.m_href, 0, b.m_query_end);
            scheme_end = b.m_scheme_end;
            username_end = b.m_username_end;
            host_start = b.m_host_start;
            host_end = b.m_host_end;
            port_end = b.m_port_end;
            path_start = b.m_path_start;
            path_end = b.m_path_end;
            query_end = b.m_query_end;
            port = b.m_port;
            has_host = b.m_has_host;
            has_query = b.m_has_query;
            opaque_path = true;
            ++pointer;
            return fragment_state();
        }
        out.assign(b.m_href, 0, b.m_scheme_end + 1);
        scheme_end = b.m_scheme_end;
        if (scheme == Scheme::file) return file_state();
        return relative_state();
    }

    bool relative_state()
    {
        int ch = c();
        if (is_slash(ch)) {
            ++pointer;
            return relative_slash_state();
        }
        copy_base_authority();
        copy_base_path();
        if (ch == '?') {
            ++pointer;
            return query_state();
        }
        if (ch == '#') {
            copy_base_query();
            ++pointer;
            return fragment_state();
        }
        if (ch != eof) {
            shorten_path();
            return path_state();
        }
        copy_base_query();
        return finish();
    }

    bool relative_slash_state()
    {
        int ch = c();
        if (special && (ch == '/' || ch == '\\')) {
            ++pointer;
            return special_authority_ignore_slashes_state();
        }
        if (ch == '/') {
            ++pointer;
            return authority_state();
        }
        copy_base_authority();
        return path_state();
    }

    bool special_authority_ignore_slashes_state()
    {
        while (c() == '/' || c() == '\\') ++pointer;
        return authority_state();
    }

    // The authority runs to the first "/", "?" or "#" ("\" too for special URLs). Everything before its
    // last "@" is credentials: "@"s before it are part of them, and the first ":" splits username from
    // password, as the state's buffer-and-prepend-"%40" steps work out.
    bool authority_state()
    {
        has_host = true;
        out += "//";
        std::size_t end = pointer;
        while (end < input.size() && !is_slash(c(end)) && input[end] != '?' && input[end] != '#') ++end;
        std::size_t at = input.substr(pointer, end - pointer).rfind('@');
        if (at != std::string_view::npos) {
            at += pointer;
            if (at + 1 == end) return fail("credentials without a host");
            std::string_view userinfo = input.substr(pointer, at - pointer);
            std::size_t colon = userinfo.find(':');
            std::size_t username_start = out.size();
            append_encoded(userinfo.substr(0, colon), userinfo_set, out);
            username_end = out.size();
            if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
                out += ':';
                append_encoded(userinfo.substr(colon + 1), userinfo_set, out);
            }
            if (out.size() != username_start) out += '@';
            pointer = at + 1;
        } else {
            username_end = out.size();
        }
        host_start = out.size();
        return host_state(end);
    }

    bool host_state(std::size_t end)
    {
        std::size_t colon = std::string_view::npos;
        bool inside_brackets = false;
        for (std::size_t i = pointer; i < end; ++i) {
            if (input[i] == '[') inside_brackets = true;
            else if (input[i] == ']') inside_brackets = false;
            else if (input[i] == ':' && !inside_brackets) {
                colon = i;
                break;
            }
        }
        std::string_view buffer = input.substr(pointer, (colon == std::string_view::npos ? end : colon) - pointer);
        if (buffer.empty() && (colon != std::string_view::npos || special)) return fail("missing host");
        if (const char* reason = parse_host(buffer, special, out)) return fail(reason);
        host_end = out.size();
        if (colon != std::string_view::npos && !port_state(colon + 1, end)) return false;
        port_end = out.size();
        pointer = end;
        begin_path();
        return path_start_state();
    }

    bool port_state(std::size_t start, std::size_t end)
    {
        std::uint32_t value = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (!is_ascii_digit(input[i])) return fail("invalid port");
            value = value * 10 + static_cast<std::uint32_t>(input[i] - '0');
            if (value > 65535) return fail("port out of range");
        }
        if (start == end) return true;
        if (default_port(scheme) == value) return true;
        port = static_cast<std::uint16_t>(value);
        out += ':';
        append_decimal(value, out);
        return true;
    }

    bool file_state()
    {
        set_scheme(Scheme::file);
        has_host = true;
        out += "//";
        username_end = host_start = host_end = port_end = out.size();
        int ch = c();
        if (ch == '/' || ch == '\\') {
            ++pointer;
            return file_slash_state();
        }
        if (base_is_file()) {
            copy_base_host();
            if (ch == '?') {
                copy_base_path();
                ++pointer;
                return query_state();
            }
            if (ch == '#') {
                copy_base_path();
                copy_base_query();
                ++pointer;
                return fragment_state();
            }
            if (ch != eof) {
                // Windows drive letter quirk: a drive letter replaces the base's whole path.
                if (!starts_with_windows_drive_letter(input.substr(pointer))) {
                    copy_base_path();
                    shorten_path();
                }
                return path_state();
            }
            copy_base_path();
            copy_base_query();
            return finish();
        }
        begin_path();
        return path_state();
    }

    bool file_slash_state()
    {
        int ch = c();
        if (ch == '/' || ch == '\\') {
            ++pointer;
            return file_host_state();
        }
        if (base_is_file()) {
            copy_base_host();
            // Windows drive letter quirk: keep the base's drive.
            const Url& b = *base;
            std::string_view base_path = std::string_view(b.m_href).substr(b.m_path_start, b.m_path_end - b.m_path_start);
            bool base_drive = base_path.size() >= 3 && is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
                              (base_path.size() == 3 || base_path[3] == '/');
            if (!starts_with_windows_drive_letter(input.substr(pointer)) && base_drive)
                out.append(base_path.substr(0, 3));
        } else {
            begin_path();
        }
        return path_state();
    }

    bool file_host_state()
    {
        std::size_t end = pointer;
        while (end < input.size() && input[end] != '/' && input[end] != '\\' && input[end] != '?' && input[end] != '#')
            ++end;
        std::string_view buffer = input.substr(pointer, end - pointer);
        if (is_windows_drive_letter(buffer)) {
            // Windows drive letter quirk: the buffer is the first path segment, which the path state
            // reads again from here.
            begin_path();
            return path_state();
        }
        if (!buffer.empty()) {
            if (const char* reason = parse_host(buffer, true, out)) return fail(reason);
            if (std::string_view(out).substr(host_start) == "localhost") out.resize(host_start);
        }
        host_end = port_end = out.size();
        pointer = end;
        begin_path();
        return path_start_state();
    }

    bool path_start_state()
    {
        int ch = c();
        if (special) {
            if (ch == '/' || ch == '\\') ++pointer;
            return path_state();
        }
        if (ch == '?') {
            ++pointer;
            return query_state();
        }
        if (ch == '#') {
            ++pointer;
            return fragment_state();
        }
        if (ch != eof) {
            if (ch == '/') ++pointer;
            return path_state();
        }
        return finish();
    }

    // Each segment goes straight into out after its "/"; dot segments are taken out again when they end.
    bool path_state()
    {
        while (true) {
            std::size_t segment_start = out.size();
            out += '/';
            std::size_t run = pointer, at = pointer;
            const std::uint8_t end_mask = special ? path_end_special : path_end_any;
            for (; at < input.size(); ++at) {
                std::uint8_t kind = path_bytes[static_cast<unsigned char>(input[at])];
                if (kind == 0) continue;
                if (kind & end_mask) break;
                if (kind & path_encode) {
                    out.append(input, run, at - run);
                    append_percent_encoded(static_cast<unsigned char>(input[at]), out);
                    run = at + 1;
                }
            }
            out.append(input, run, at - run);
            pointer = at;
            int ch = c();
            bool slash = is_slash(ch);
            std::string_view segment = std::string_view(out).substr(segment_start + 1);
            if (is_double_dot(segment)) {
                out.resize(segment_start);
                shorten_path();
                if (!slash) out += '/';
            } else if (is_single_dot(segment)) {
                out.resize(segment_start);
                if (!slash) out += '/';
            } else if (scheme == Scheme::file && segment_start == path_start && is_windows_drive_letter(segment)) {
                out[segment_start + 2] = ':';
            }
            if (!slash) break;
            ++pointer;
        }
        return after_path();
    }

    bool opaque_path_state()
    {
        std::size_t end = pointer;
        while (end < input.size() && input[end] != '?' && input[end] != '#') ++end;
        append_encoded(input.substr(pointer, end - pointer), c0_control_set, out);
        pointer = end;
        // Spaces that end an opaque path right before "?" or "#" are dropped, so that the serialization
        // stays what it is when the URL is parsed again: that is what the web-platform-tests data of
        // March 2025 expects. (Later revisions of the URL Standard write the last such space as "%20".)
        if (pointer < input.size())
            while (out.size() > path_start && out.back() == ' ') out.pop_back();
        return after_path();
    }

    // What may follow a path, opaque or not.
    bool after_path()
    {
        if (c() == '?') {
            ++pointer;
            return query_state();
        }
        if (c() == '#') {
            ++pointer;
            return fragment_state();
        }
        return finish();
    }

    bool query_state()
    {
        path_end = out.size();
        has_query = true;
        out += '?';
        std::size_t end = input.find('#', pointer);
        if (end == std::string_view::npos) end = input.size();
        append_encoded(input.substr(pointer, end - pointer), special ? special_query_set : query_set, out);
        query_end = out.size();
        pointer = end;
        if (c() == '#') {
            ++pointer;
            return fragment_state();
        }
        return finish();
    }

    bool fragment_state()
    {
        if (!has_query) path_end = out.size();
        query_end = out.size();
        has_fragment = true;
        out += '#';
        append_encoded(input.substr(pointer), fragment_set, out);
        pointer = input.size();
        return finish();
    }

    bool finish()
    {
        if (!has_query && !has_fragment) path_end = out.size();
        if (!has_fragment) query_end = out.size();
        // URL serializer step 3: a host-less path whose first segment is empty would read back as a host.
        if (!has_host && !opaque_path && path_end - path_start >= 2 && out[path_start] == '/' && out[path_start + 1] == '/') {
            out.insert(path_start, "/.");
            path_start += 2;
            path_end += 2;
            query_end += 2;
        }
        return true;
    }

    Url take()
    {
        Url url;
        url.m_href = std::move(out);
        url.m_scheme_end = static_cast<std::uint32_t>(scheme_end);
        url.m_username_end = static_cast<std::uint32_t>(username_end);
        url.m_host_start = static_cast<std::uint32_t>(host_start);
        url.m_host_end = static_cast<std::uint32_t>(host_end);
        url.m_port_end = static_cast<std::uint32_t>(port_end);
        url.m_path_start = static_cast<std::uint32_t>(path_start);
        url.m_path_end = static_cast<std::uint32_t>(path_end);
        url.m_query_end = static_cast<std::uint32_t>(query_end);
        url.m_port = port;
        url.m_has_host = has_host;
        url.m_has_query = has_query;
        url.m_has_fragment = has_fragment;
        url.m_opaque_path = opaque_path;
        return url;
    }
};

// Offsets are 32-bit; percent-encoding at most triples the input, and a base adds its own length.
constexpr std::size_t max_input_length = std::numeric_limits<std::uint32_t>::max() / 4;

Result<Url> parse_url(std::string_view input, const Url* base)
{
    // Steps 1-3 of the basic URL parser, and the conversion to a scalar value string that the
    // standard assumes of its input.
    auto is_c0_or_space = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    if (input.size() > max_input_length || (base != nullptr && base->m_href.size() > max_input_length))
        return make_error(ErrorCode::parse, "cannot parse URL " + describe(input) + ": too long");

    std::string cleaned;
    bool unusual = may_need_cleaning(input);
    bool has_tab_or_newline = false;
    if (unusual)
        for (char ch : input) has_tab_or_newline = has_tab_or_newline || is_tab_or_newline(ch);
    if (unusual && (has_tab_or_newline || !is_valid_utf8(input))) {
        cleaned.reserve(input.size());
        append_utf8_repaired(input, cleaned, true);
        input = cleaned;
    }

    Url::Parts parser;
    parser.input = input;
    parser.base = base != nullptr && !base->m_href.empty() ? base : nullptr; // a default Url is no base
    parser.out.reserve(input.size() + (base != nullptr ? base->m_href.size() : 0) + 1);
    if (!parser.run())
        return make_error(ErrorCode::parse, "cannot parse URL " + describe(input) + ": " + parser.failure);
    return parser.take();
}

// ---- Url ----------------------------------------------------------------------------------------

Url::Url() = default;
Url::~Url() = default;
Url::Url(const Url&) = default;
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(const Url&) = default;
Url& Url::operator=(Url&&) noexcept = default;

bool Url::operator==(const Url& other) const { return m_href == other.m_href; }

const std::string& Url::href() const { return m_href; }

std::string_view Url::scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }

std::string Url::protocol() const { return std::string(scheme()) + ':'; }

std::string_view Url::username() const
{
    if (!m_has_host) return {};
    std::size_t start = m_scheme_end + 3;
    return std::string_view(m_href).substr(start, m_username_end - start);
}

std::string_view Url::password() const
{
    if (m_host_start <= m_username_end || m_href[m_username_end] != ':') return {};
    return std::string_view(m_href).substr(m_username_end + 1, m_host_start - 1 - (m_username_end + 1));
}

bool Url::has_host() const { return m_has_host; }

std::string_view Url::hostname() const { return std::string_view(m_href).substr(m_host_start, m_host_end - m_host_start); }

std::string Url::host() const { return std::string(std::string_view(m_href).substr(m_host_start, m_port_end - m_host_start)); }

std::string Url::port() const
{
    if (m_port_end == m_host_end) return {};
    return m_href.substr(m_host_end + 1, m_port_end - (m_host_end + 1));
}

std::optional<std::uint16_t> Url::port_number() const { return m_port; }

std::string_view Url::pathname() const { return std::string_view(m_href).substr(m_path_start, m_path_end - m_path_start); }

bool Url::has_opaque_path() const { return m_opaque_path; }

std::optional<std::string_view> Url::query() const
{
    if (!m_has_query) return std::nullopt;
    return std::string_view(m_href).substr(m_path_end + 1, m_query_end - (m_path_end + 1));
}

std::string Url::search() const
{
    if (!m_has_query || m_query_end == m_path_end + 1) return {};
    return m_href.substr(m_path_end, m_query_end - m_path_end);
}

std::optional<std::string_view> Url::fragment() const
{
    if (!m_has_fragment) return std::nullopt;
    return std::string_view(m_href).substr(m_query_end + 1);
}

std::string Url::hash() const
{
    if (!m_has_fragment || m_query_end + 1 == m_href.size()) return {};
    return m_href.substr(m_query_end);
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const
{
    switch (scheme_of(scheme())) {
    case Scheme::ftp: case Scheme::http: case Scheme::https: case Scheme::ws: case Scheme::wss: {
        Origin origin;
        origin.opaque = false;
        origin.scheme = std::string(scheme());
        origin.host = std::string(hostname());
        origin.port = m_port;
        return origin;
    }
    case Scheme::file:
        return new_opaque_origin();
    case Scheme::other:
        break;
    }
    if (scheme() == "blob") {
        // A blob URL's origin is that of the URL in its path, when that is an http(s) URL. (Blob URL
        // entries, which would take precedence, do not exist outside the engine.)
        Result<Url> inner = parse_url(pathname());
        if (inner.ok()) {
            Scheme kind = scheme_of(inner->scheme());
            if (kind == Scheme::http || kind == Scheme::https) return inner->origin();
        }
    }
    return new_opaque_origin();
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::serialize() const
{
    if (opaque) return "null";
    std::string text = scheme + "://" + host;
    if (port) {
        text += ':';
        append_decimal(*port, text);
    }
    return text;
}

// An opaque origin matches only copies of itself; one that origin() did not make (id 0) matches nothing.
bool same_origin(const Origin& a, const Origin& b)
{
    if (a.opaque || b.opaque) return a.opaque && b.opaque && a.opaque_id != 0 && a.opaque_id == b.opaque_id;
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

} // namespace host
