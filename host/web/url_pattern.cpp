// The URL Pattern Standard (https://urlpattern.spec.whatwg.org/), constructor-string form. The section
// names below are the standard's; each algorithm keeps its steps in the standard's order.
//
// Where the standard compiles each component to an ECMAScript regular expression, this file builds
// the expression's syntax tree from the part list and compiles it with regexp.h, whose matcher gives
// the same leftmost-first groups as a backtracking engine, in linear time. Matching is byte-wise: the
// components of a parsed URL are ASCII (the URL parser percent-encodes everything else), and regexp
// groups must be ASCII.
#include "host/web/url_pattern.h"

#include "host/web/ascii.h"
#include "host/web/percent_encoding.h"
#include "host/web/regexp.h"
#include "host/web/url_host.h"
#include "host/web/url_scheme.h"
#include "host/web/utf8.h"

#include <optional>

namespace host {

namespace {

using namespace url_internal;
using regexp::ByteSet;
using regexp::Node;
using regexp::all_bytes;
using regexp::bytes_node;
using regexp::capture_node;
using regexp::concat_node;
using regexp::dot_bytes;
using regexp::literal_node;
using regexp::repeat_node;
using regexp::simple_node;

// --- text ------------------------------------------------------------------------------------------

// UTF-8 to code points; false for text that is not UTF-8, with out holding the code points before it.
bool decode_utf8(std::string_view text, std::u32string& out)
{
    // Advances by the length that utf8_sequence_at reports, so a two-byte "é" yields one code
    // point and moves i by 2.
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, i);
        // Stops at the first bad sequence. out keeps the code points decoded so far, and
        // first_code_point reads only its front, so it ignores this result.
        if (!sequence.valid)
            return false;
        out.push_back(sequence.value);
        i += sequence.length;
    }
    return true;
}

// Turns token values, which are code points, back into the byte strings that parts, names,
// encoders and regexp sources use.
std::string to_utf8(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(c, out);
    return out;
}

// ECMAScript IdentifierStart / IdentifierPart, exact for ASCII. Beyond ASCII every code point counts
// except white space, the C1 controls and punctuation blocks (an approximation of ID_Start and
// ID_Continue: the Unicode tables are not carried for names that this application never uses).
bool is_valid_name_code_point(char32_t c, bool first)
{
    // In ASCII, letters, "$" and "_" may start a name, and digits may follow but not start one. So
    // ":a1" gives the name "a1", while ":1a" gives no name and the tokenizer reports an error.
    if (c < 0x80)
        return is_ascii_alpha(static_cast<char>(c)) || c == '$' || c == '_' || (!first && is_ascii_digit(static_cast<char>(c)));
    // ZWNJ and ZWJ may continue a name but cannot start one.
    if (!first && (c == 0x200C || c == 0x200D))
        return true;
    // The C1 control range 0x80–0x9F never counts.
    if (c < 0xA0)
        return false;
    // From 0xA0 to 0xBF only three code points count.
    if (c <= 0xBF)
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    // Two symbols inside the Latin-1 letter range are left out.
    if (c == 0xD7 || c == 0xF7)
        return false;
    // Excludes the general punctuation block, the first CJK symbol code points, the byte order
    // mark, the replacement character and two more code points. Everything else above this point
    // is accepted.
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003) || c == 0xFEFF || c == 0xFFFD ||
        c == 0x1680 || c == 0x2E2F)
        return false;
    return true;
}

// --- encoding callbacks (https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks) ----------------

using Encoder = Result<std::string> (*)(std::string_view);

// For example, ("port", "x") gives the message "\"x\" is not a valid port", with ErrorCode::parse.
Error canonicalize_error(std::string_view component, std::string_view value)
{
    return make_error(ErrorCode::parse, "\"" + std::string(value) + "\" is not a valid " + std::string(component));
}

// Empty input must succeed, because add_part encodes empty prefixes and suffixes through this same
// callback.
Result<std::string> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    // What the URL parser's scheme state accepts.
    if (!is_ascii_alpha(value[0]))
        return canonicalize_error("protocol", value);
    // Lowercases while it checks, so "HTTP" becomes "http". A "_" anywhere fails the whole value.
    std::string out;
    for (char c : value) {
        if (!is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.')
            return canonicalize_error("protocol", value);
        out += ascii_lower(c);
    }
    return out;
}

// Percent-encodes with userinfo_set and never fails. Both username and password use it.
Result<std::string> canonicalize_userinfo(std::string_view value)
{
    std::string out;
    append_encoded(value, userinfo_set, out);
    return out;
}

// Empty input returns "" before parse_host is reached, because parse_host accepts empty input only
// when special is false, and it is called below with true.
Result<std::string> canonicalize_hostname(std::string_view value)
{
    if (value.empty())
        return std::string();
    // The basic URL parser drops tabs and newlines; in the hostname state a "/", "?" or "#" ends the
    // host and a ":" outside brackets fails, since the state override forbids a port.
    std::string buffer;
    // Tracks brackets so that the colons in "[::1]" do not count as a port separator.
    bool inside_brackets = false;
    for (char c : value) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        // "example.com/x" leaves buffer as "example.com". The rest is dropped rather than
        // rejected.
        if (c == '/' || c == '?' || c == '#')
            break;
        if (c == ':' && !inside_brackets)
            return canonicalize_error("hostname", value);
        if (c == '[')
            inside_brackets = true;
        else if (c == ']')
            inside_brackets = false;
        buffer += c;
    }
    // Input made only of terminators or tab/newline, such as "/", canonicalizes to "".
    if (buffer.empty())
        return std::string();
    std::string out;
    // Parses as a special host, which is a domain or an IP address. parse_host's failure reason is
    // discarded and replaced by a message naming the whole value.
    if (parse_host(buffer, true, out) != nullptr)
        return canonicalize_error("hostname", value);
    return out;
}

// IPv6 patterns get only a character check and lowercasing; parse_host is not called. "[::AB]"
// becomes "[::ab]".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
            return canonicalize_error("IPv6 hostname", value);
        out += ascii_lower(c);
    }
    return out;
}

// Accepts digits only. The bound check runs after each digit, so the value never exceeds 65535 *
// 10 + 9 and the uint32 cannot overflow. Leading zeros vanish through to_string: "080" gives "80",
// and "65536" fails.
Result<std::string> canonicalize_port(std::string_view value)
{
    if (value.empty())
        return std::string();
    std::uint32_t port = 0;
    for (char c : value) {
        if (!is_ascii_digit(c))
            return canonicalize_error("port", value);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535)
            return canonicalize_error("port", value);
    }
    return std::to_string(port);
}

// Compares exactly, so both spellings of the encoded dot are listed.
bool is_single_dot_segment(std::string_view s)
{
    return s == "." || s == "%2e" || s == "%2E";
}

// Lowercases first, so mixed forms such as "%2E%2e" and ".%2E" are also recognized.
bool is_double_dot_segment(std::string_view s)
{
    std::string lower;
    for (char c : s)
        lower += ascii_lower(c);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path state of the basic URL parser with a state override, for a URL that is not special: "?"
// and "#" are path characters, dot segments are resolved, the rest is percent-encoded.
Result<std::string> canonicalize_pathname(std::string_view value)
{
    // Empty stays empty, which also keeps the index-0 read below in range.
    if (value.empty())
        return std::string();
    // A relative value gets "/-" prepended so the loop sees an absolute path whose first segment
    // starts with "-". That segment is never a dot segment, so "../a" cannot climb above it. The
    // two bytes are stripped again at the end: "foo" becomes "/-foo" and then "foo".
    const bool leading_slash = value[0] == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    std::vector<std::string> path;
    std::string buffer;
    // The path start state takes the leading "/".
    for (std::size_t i = 1; i <= modified.size(); ++i) {
        const bool end = i == modified.size();
        if (end || modified[i] == '/') {
            // ".." removes the previous segment. At the end it pushes an empty segment so the
            // trailing slash survives: "/a/b/.." gives ["a", ""] and then "/a/".
            if (is_double_dot_segment(buffer)) {
                if (!path.empty())
                    path.pop_back();
                if (end)
                    path.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
                if (end)
                    path.emplace_back();
            } else {
                path.push_back(buffer);
            }
            buffer.clear();
        } else {
            // Each byte is passed to append_encoded on its own, so the decision to percent-encode
            // is made per byte against path_set.
            append_encoded(std::string_view(&modified[i], 1), path_set, buffer);
        }
    }
    std::string result;
    for (const std::string& segment : path)
        result += "/" + segment;
    // The size guard covers a "-" segment that was popped. "x/../.." becomes "/-x/../..", which
    // ends as [""], giving "/", which has size 1, so the result is "".
    if (!leading_slash)
        result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

// An opaque path only has its C0 controls percent-encoded.
Result<std::string> canonicalize_opaque_pathname(std::string_view value)
{
    std::string out;
    append_encoded(value, c0_control_set, out);
    return out;
}

// Search and hash are percent-encoded with their own sets and never fail.
Result<std::string> canonicalize_search(std::string_view value)
{
    std::string out;
    append_encoded(value, query_set, out);
    return out;
}

Result<std::string> canonicalize_hash(std::string_view value)
{
    std::string out;
    append_encoded(value, fragment_set, out);
    return out;
}

// --- tokenizing (https://urlpattern.spec.whatwg.org/#tokenizing) --------------------------------------

enum class TokenType { open, close, regexp, name, character, escaped_character, other_modifier, asterisk, end, invalid };
// With strict, tokenize fails at the first bad construct; pattern strings use it. With lenient,
// the bad code points become an invalid token and scanning continues; the constructor string uses
// it.
enum class Policy { strict, lenient };

// index is the code point offset where the token starts. value excludes syntax: a name has no ":",
// a regexp has no parentheses, and an escaped character has no backslash.
struct Token {
    TokenType type = TokenType::invalid;
    std::size_t index = 0;
    std::u32string value;
};

// index is where the token being scanned starts, and next_index is one past the last code point
// read. Each add_token moves index to the end of the token just added.
struct Tokenizer {
    const std::u32string& input;
    Policy policy;
    std::vector<Token> tokens;
    std::size_t index = 0;
    std::size_t next_index = 0;
    char32_t code_point = 0;
    bool failed = false;

    // Has no bounds check. Every caller first ensures that next_index is below input.size().
    void get_next_code_point() { code_point = input[next_index++]; }
    void seek_and_get_next_code_point(std::size_t at)
    {
        next_index = at;
        get_next_code_point();
    }
    // The token records the old index as its start. Moving index to next_position is what makes
    // tokenize's loop continue after the token.
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length)
    {
        tokens.push_back(Token{type, index, input.substr(value_position, value_length)});
        index = next_position;
    }
    void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position)
    {
        add_token(type, next_position, value_position, next_position - value_position);
    }
    void add_token_with_default_position_and_length(TokenType type)
    {
        add_token_with_default_length(type, next_index, index);
    }
    // In strict mode it sets failed and jumps index to the end so tokenize's loop stops. In
    // lenient mode it emits an invalid token covering value_position to next_position.
    void process_error(std::size_t next_position, std::size_t value_position)
    {
        if (policy == Policy::strict) {
            failed = true;
            index = input.size();
            return;
        }
        add_token_with_default_length(TokenType::invalid, next_position, value_position);
    }
};

Result<std::vector<Token>> tokenize(const std::u32string& input, Policy policy)
{
    // policy selects how process_error behaves. The remaining members take their defaults.
    Tokenizer t{input, policy, {}};
    while (t.index < input.size()) {
        t.seek_and_get_next_code_point(t.index);
        const char32_t c = t.code_point;
        if (c == '*') {
            t.add_token_with_default_position_and_length(TokenType::asterisk);
            continue;
        }
        if (c == '+' || c == '?') {
            t.add_token_with_default_position_and_length(TokenType::other_modifier);
            continue;
        }
        if (c == '\\') {
            // A backslash in the last position has nothing to escape.
            if (t.index == input.size() - 1) {
                t.process_error(t.next_index, t.index);
                continue;
            }
            // The escaped token's value is the single code point after the backslash. For "\\:",
            // the value is ":" and index moves past both code points.
            const std::size_t escaped_index = t.next_index;
            t.get_next_code_point();
            t.add_token_with_default_length(TokenType::escaped_character, t.next_index, escaped_index);
            continue;
        }
        if (c == '{') {
            t.add_token_with_default_position_and_length(TokenType::open);
            continue;
        }
        if (c == '}') {
            t.add_token_with_default_position_and_length(TokenType::close);
            continue;
        }
        if (c == ':') {
            // Extends the name while code points are valid, treating only the first one as a name
            // start.
            std::size_t name_position = t.next_index;
            const std::size_t name_start = name_position;
            while (name_position < input.size()) {
                t.seek_and_get_next_code_point(name_position);
                if (!is_valid_name_code_point(t.code_point, name_position == name_start))
                    break;
                name_position = t.next_index;
            }
            // A ":" followed by no name code point is an error covering just the ":". In lenient
            // mode this gives the invalid ":" token that the constructor parser treats as a
            // protocol or port delimiter.
            if (name_position <= name_start) {
                t.process_error(name_start, t.index);
                continue;
            }
            // The token spans ":name", and its value is "name".
            t.add_token_with_default_length(TokenType::name, name_position, name_start);
            continue;
        }
        // depth counts nested parentheses. Non-ASCII code points and a leading "?" are rejected. A
        // nested "(" must be followed by "?", so "(a(b))" fails while "(a(?:b))" passes.
        if (c == '(') {
            std::size_t depth = 1;
            std::size_t regexp_position = t.next_index;
            const std::size_t regexp_start = regexp_position;
            bool error = false;
            while (regexp_position < input.size()) {
                t.seek_and_get_next_code_point(regexp_position);
                if (t.code_point > 0x7F || (regexp_position == regexp_start && t.code_point == '?')) {
                    t.process_error(regexp_start, t.index);
                    error = true;
                    break;
                }
                // The escaped code point is consumed with the backslash, so "\\)" neither closes
                // nor opens a group. A non-ASCII escaped code point is rejected.
                if (t.code_point == '\\') {
                    if (regexp_position == input.size() - 1) {
                        t.process_error(regexp_start, t.index);
                        error = true;
                        break;
                    }
                    t.get_next_code_point();
                    if (t.code_point > 0x7F) {
                        t.process_error(regexp_start, t.index);
                        error = true;
                        break;
                    }
                    regexp_position = t.next_index;
                    continue;
                }
                // At depth zero, regexp_position moves past the closing ")" and scanning ends.
                if (t.code_point == ')') {
                    if (--depth == 0) {
                        regexp_position = t.next_index;
                        break;
                    }
                } else if (t.code_point == '(') {
                    ++depth;
                    if (regexp_position == input.size() - 1) {
                        t.process_error(regexp_start, t.index);
                        error = true;
                        break;
                    }
                    // Peeks at the code point after "(", then restores next_index so that the "?"
                    // is scanned normally in the next round.
                    const std::size_t temporary_position = t.next_index;
                    t.get_next_code_point();
                    if (t.code_point != '?') {
                        t.process_error(regexp_start, t.index);
                        error = true;
                        break;
                    }
                    t.next_index = temporary_position;
                }
                regexp_position = t.next_index;
            }
            if (error)
                continue;
            // Input ran out before the group closed.
            if (depth != 0) {
                t.process_error(regexp_start, t.index);
                continue;
            }
            // Subtracts one for the closing ")". For "(ab)", regexp_start is 1 and regexp_position
            // is 4, so the length is 4 - 1 - 1 = 2, which is "ab".
            const std::size_t regexp_length = regexp_position - regexp_start - 1;
            // "()" is rejected as empty.
            if (regexp_length == 0) {
                t.process_error(regexp_start, t.index);
                continue;
            }
            t.add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
            continue;
        }
        // Any other code point becomes a one-code-point character token.
        t.add_token_with_default_position_and_length(TokenType::character);
    }
    // Strict failures all report one generic message. The invalid tokens were never added.
    if (t.failed)
        return make_error(ErrorCode::parse, "invalid pattern syntax");
    // The empty end token at input.size() is a sentinel. try_consume reads tokens[index] without
    // bounds checks, and safe_token falls back to the last token, so both depend on it.
    t.add_token_with_default_length(TokenType::end, t.index, t.index);
    return std::move(t.tokens);
}

// --- parts and the pattern parser (https://urlpattern.spec.whatwg.org/#parsing) ---------------------

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
// Modifiers come from "?", "*" and "+" following a name, regexp, wildcard or "}".
enum class Modifier { none, optional, zero_or_more, one_or_more };

// For fixed_text, value is encoded literal text. For regexp it is the regexp source, and wildcards
// leave it empty. name is empty only for fixed text; unnamed groups get "0", "1", and so on.
// prefix and suffix are already encoded.
struct Part {
    PartType type = PartType::fixed_text;
    std::string value;
    Modifier modifier = Modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// delimiter is the byte that a segment wildcard cannot match. prefix is the one character that,
// standing alone before a name or group, becomes that part's optional prefix.
struct Options {
    char delimiter = 0; // 0: none
    char prefix = 0;    // 0: none
};

// Hostnames split on "." without an implicit prefix. Pathnames split on "/" and take "/" as
// prefix. Other components have neither.
constexpr Options default_options{};
constexpr Options hostname_options{'.', 0};
constexpr Options pathname_options{'/', '/'};

// Escapes the regexp syntax characters with a backslash. Here it is used only for the delimiter.
std::string escape_regexp_string(std::string_view input)
{
    std::string result;
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            result += '\\';
        result += c;
    }
    return result;
}

// For pathname this gives "[^\\/]+?". add_part compares regexp text against it, so an explicit
// "([^\\/]+?)" becomes a segment wildcard part.
std::string segment_wildcard_regexp(const Options& options)
{
    std::string result = "[^";
    if (options.delimiter)
        result += escape_regexp_string(std::string(1, options.delimiter));
    return result + "]+?";
}

constexpr std::string_view full_wildcard_regexp = ".*";

// pending_fixed_value collects literal text until a group or the end flushes it into one
// fixed_text part, so adjacent characters merge. The first failure is stored in error for the
// caller to return. next_numeric_name numbers unnamed groups in order.
struct PatternParser {
    std::vector<Token> tokens;
    Encoder encode = nullptr;
    std::string segment_wildcard;
    std::vector<Part> parts;
    std::string pending_fixed_value;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;
    std::optional<Error> error;

    // Only advances on a match. The end token stops every scan before index runs past the list.
    const Token* try_consume(TokenType type)
    {
        if (tokens[index].type != type)
            return nullptr;
        return &tokens[index++];
    }
    const Token* try_consume_modifier()
    {
        if (const Token* token = try_consume(TokenType::other_modifier))
            return token;
        return try_consume(TokenType::asterisk);
    }
    // An asterisk counts as a wildcard only when no name precedes it. After a name it is left for
    // try_consume_modifier, so ":id*" is a repeated named segment.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token)
    {
        const Token* token = try_consume(TokenType::regexp);
        if (!name_token && !token)
            token = try_consume(TokenType::asterisk);
        return token;
    }
    bool consume_required(TokenType type)
    {
        if (try_consume(type))
            return true;
        error = make_error(ErrorCode::parse, "unexpected token in the pattern");
        return false;
    }
    // Collects the literal text inside "{...}" around the name or regexp, in either position.
    std::string consume_text()
    {
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::character);
            if (!token)
                token = try_consume(TokenType::escaped_character);
            if (!token)
                break;
            result += to_utf8(token->value);
        }
        return result;
    }
    // The encoder's error is kept in error, and the caller returns it.
    bool encode_into(std::string_view text, std::string& out)
    {
        Result<std::string> encoded = encode(text);
        if (!encoded) {
            error = encoded.error();
            return false;
        }
        out = std::move(encoded).value();
        return true;
    }
    // Encodes the collected text once, as a whole, and clears it only on success.
    bool maybe_add_part_from_pending_fixed_value()
    {
        if (pending_fixed_value.empty())
            return true;
        Part part;
        if (!encode_into(pending_fixed_value, part.value))
            return false;
        pending_fixed_value.clear();
        parts.push_back(std::move(part));
        return true;
    }
    // Linear scan. Fixed parts have empty names, and group names are never empty, so only groups
    // can collide.
    bool is_duplicate_name(std::string_view name) const
    {
        for (const Part& part : parts) {
            if (part.name == name)
                return true;
        }
        return false;
    }
    // Modifier text is mapped by value: "?" is optional, "*" is zero or more, "+" is one or more.
    bool add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                  std::string suffix, const Token* modifier_token)
    {
        Modifier modifier = Modifier::none;
        if (modifier_token) {
            if (modifier_token->value == U"?")
                modifier = Modifier::optional;
            else if (modifier_token->value == U"*")
                modifier = Modifier::zero_or_more;
            else if (modifier_token->value == U"+")
                modifier = Modifier::one_or_more;
        }
        // Braces holding plain text and no modifier, as in "{abc}", just join the pending text.
        if (!name_token && !regexp_or_wildcard_token && modifier == Modifier::none) {
            pending_fixed_value += prefix;
            return true;
        }
        if (!maybe_add_part_from_pending_fixed_value())
            return false;
        // Text with a modifier, as in "{abc}?", becomes its own optional fixed_text part. "{}?"
        // adds nothing.
        if (!name_token && !regexp_or_wildcard_token) {
            if (prefix.empty())
                return true;
            Part part;
            part.modifier = modifier;
            if (!encode_into(prefix, part.value))
                return false;
            parts.push_back(std::move(part));
            return true;
        }
        // A missing regexp means a segment wildcard, and "*" means a full wildcard. Otherwise the
        // regexp token's text is used.
        std::string regexp_value;
        if (!regexp_or_wildcard_token)
            regexp_value = segment_wildcard;
        else if (regexp_or_wildcard_token->type == TokenType::asterisk)
            regexp_value = std::string(full_wildcard_regexp);
        else
            regexp_value = to_utf8(regexp_or_wildcard_token->value);
        Part part;
        part.type = PartType::regexp;
        // Regexp text that equals a wildcard's form collapses into that wildcard type. "(.*)"
        // becomes full_wildcard and is later printed as "*".
        if (regexp_value == segment_wildcard) {
            part.type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            part.type = PartType::full_wildcard;
            regexp_value.clear();
        }
        if (name_token) {
            part.name = to_utf8(name_token->value);
        } else {
            part.name = std::to_string(next_numeric_name++);
        }
        // Every group name must be unique within one component. ":a/:a" fails.
        if (is_duplicate_name(part.name)) {
            error = make_error(ErrorCode::parse, "the group name \"" + part.name + "\" repeats");
            return false;
        }
        if (!encode_into(prefix, part.prefix) || !encode_into(suffix, part.suffix))
            return false;
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        parts.push_back(std::move(part));
        return true;
    }
};

// Tokenizes strictly, then builds the part list in one pass over the tokens. Every failure returns
// the first stored error.
Result<std::vector<Part>> parse_pattern_string(const std::u32string& input, const Options& options, Encoder encode)
{
    Result<std::vector<Token>> tokens = tokenize(input, Policy::strict);
    if (!tokens)
        return tokens.error();
    PatternParser parser;
    parser.tokens = std::move(tokens).value();
    parser.encode = encode;
    parser.segment_wildcard = segment_wildcard_regexp(options);
    while (parser.index < parser.tokens.size()) {
        // A single character right before a name or regexp may become that part's prefix.
        const Token* char_token = parser.try_consume(TokenType::character);
        const Token* name_token = parser.try_consume(TokenType::name);
        const Token* regexp_or_wildcard_token = parser.try_consume_regexp_or_wildcard(name_token);
        if (name_token || regexp_or_wildcard_token) {
            std::string prefix = char_token ? to_utf8(char_token->value) : std::string();
            // Only the options' prefix character stays a prefix. In the pathname, "/:id?" makes
            // the "/" optional together with the id. With prefix 0 (hostname and the defaults), or
            // with a multi-byte character, it moves to the pending fixed text.
            if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options.prefix)) {
                parser.pending_fixed_value += prefix;
                prefix.clear();
            }
            // Flushes the text first, including a prefix just moved there, so it forms a fixed
            // part before the group.
            if (!parser.maybe_add_part_from_pending_fixed_value())
                return *parser.error;
            const Token* modifier_token = parser.try_consume_modifier();
            if (!parser.add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token))
                return *parser.error;
            continue;
        }
        // A lone character or escaped character only adds to the pending text.
        const Token* fixed_token = char_token;
        if (!fixed_token)
            fixed_token = parser.try_consume(TokenType::escaped_character);
        if (fixed_token) {
            parser.pending_fixed_value += to_utf8(fixed_token->value);
            continue;
        }
        // The grouped form is "{" prefix-text name-or-regexp suffix-text "}" followed by an
        // optional modifier. A missing "}" is an error.
        if (parser.try_consume(TokenType::open)) {
            std::string prefix = parser.consume_text();
            name_token = parser.try_consume(TokenType::name);
            regexp_or_wildcard_token = parser.try_consume_regexp_or_wildcard(name_token);
            std::string suffix = parser.consume_text();
            if (!parser.consume_required(TokenType::close))
                return *parser.error;
            const Token* modifier_token = parser.try_consume_modifier();
            if (!parser.add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                 modifier_token))
                return *parser.error;
            continue;
        }
        // Any other token must be the end. A stray modifier such as the "?" in "a?" therefore
        // fails as an unexpected token.
        if (!parser.maybe_add_part_from_pending_fixed_value())
            return *parser.error;
        if (!parser.consume_required(TokenType::end))
            return *parser.error;
    }
    return std::move(parser.parts);
}

// --- pattern strings (https://urlpattern.spec.whatwg.org/#converting-part-lists-to-pattern-strings) ---

std::string escape_pattern_string(std::string_view input)
{
    std::string result;
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            result += '\\';
        result += c;
    }
    return result;
}

std::string_view modifier_text(Modifier modifier)
{
    switch (modifier) {
    case Modifier::zero_or_more:
        return "*";
    case Modifier::optional:
        return "?";
    case Modifier::one_or_more:
        return "+";
    case Modifier::none:
        break;
    }
    return "";
}

// Returns 0 for empty or undecodable text. 0 is not a name code point, so the checks below treat
// it as harmless.
char32_t first_code_point(std::string_view text)
{
    std::u32string points;
    decode_utf8(text, points);
    return points.empty() ? 0 : points.front();
}

// Rebuilds a normalized pattern string, adding braces or escapes only where reparsing would
// otherwise read the parts differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options)
{
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == Modifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{" + escape_pattern_string(part.value) + "}";
            result += modifier_text(part.modifier);
            continue;
        }
        // Unnamed groups have numeric names, and real names cannot start with a digit.
        const bool custom_name = !is_ascii_digit(part.name[0]);
        const bool prefix_is_option = part.prefix.size() == 1 && part.prefix[0] == options.prefix;
        // Braces are needed for any suffix, and for a prefix other than the implicit prefix
        // character.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_option);
        // A named segment wildcard followed by text that could extend the name, as in ":id" then
        // "x", would reparse as ":idx". So it is written "{:id}x". Before an unnamed group, the
        // next group's "(...)" would become id's regexp.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text)
                needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
            else
                needs_grouping = is_ascii_digit(next->name[0]);
        }
        // A part without a prefix that follows text ending in the prefix character would absorb
        // that character as its prefix on reparse, so it is braced.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
            !previous->value.empty() && options.prefix && previous->value.back() == options.prefix)
            needs_grouping = true;
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        if (part.type == PartType::regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::full_wildcard) {
            // An unnamed full wildcard prints as "*" unless it directly follows an unbraced group
            // that has no modifier and no prefix. There, "*" would read as that group's modifier,
            // so "(.*)" is printed.
            if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                                 previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                result += "(" + std::string(full_wildcard_regexp) + ")";
        }
        // A suffix starting with a name code point gets a backslash, so ":id" with suffix "x"
        // prints as "{:id\\x}" rather than extending the name.
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false))
            result += '\\';
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        result += modifier_text(part.modifier);
    }
    return result;
}

// Maps "?", "*" and "+" to the repetition bounds {0,1}, {0,} and {1,}.
Node modified(Node child, Modifier modifier)
{
    switch (modifier) {
    case Modifier::optional:
        return repeat_node(std::move(child), 0, 1);
    case Modifier::zero_or_more:
        return repeat_node(std::move(child), 0, std::nullopt);
    case Modifier::one_or_more:
        return repeat_node(std::move(child), 1, std::nullopt);
    case Modifier::none:
        break;
    }
    return child;
}

} // namespace

// --- components -------------------------------------------------------------------------------------

struct UrlPattern::Compiled {
    // pattern_string is the normalized string. names[i] names capture group i, and the program's
    // slots 2i and 2i+1 give its span.
    std::string pattern_string;
    std::vector<Part> parts;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
    // "*": the regular expression ^(.*)$, which every component of a parsed URL matches (they hold
    // no line breaks), so matching skips the program.
    bool universal = false;
    regexp::Program program;
};

namespace {

// https://urlpattern.spec.whatwg.org/#compile-a-component, with the regular expression built as a
// syntax tree that follows "generate a regular expression and name list" form by form.
Result<UrlPattern::Compiled> compile_component(std::string_view input, Encoder encode, const Options& options)
{
    // Decodes to code points, because the tokenizer and name rules work on code points.
    std::u32string points;
    if (!decode_utf8(input, points))
        return make_error(ErrorCode::parse, "the pattern is not UTF-8");
    Result<std::vector<Part>> parts = parse_pattern_string(points, options, encode);
    if (!parts)
        return parts.error();

    UrlPattern::Compiled compiled;
    compiled.parts = std::move(parts).value();
    std::vector<Node> sequence;
    // The start and end nodes anchor the expression, so a component must match as a whole.
    sequence.push_back(simple_node(Node::Kind::start));
    std::size_t group = 0;
    for (const Part& part : compiled.parts) {
        if (part.type == PartType::fixed_text) {
            // Fixed text is a literal. With a modifier, "{abc}?" becomes an optional literal.
            sequence.push_back(modified(literal_node(part.value), part.modifier));
            continue;
        }
        // Names are pushed in the same order as group indices are assigned below.
        compiled.names.push_back(part.name);
        Node value;
        if (part.type == PartType::segment_wildcard) {
            // The tree form of "[^<delimiter>]+?": one or more bytes excluding the delimiter, or
            // any byte when there is no delimiter.
            ByteSet set = all_bytes();
            if (options.delimiter)
                set.reset(static_cast<unsigned char>(options.delimiter));
            value = repeat_node(bytes_node(set), 1, std::nullopt, false);
        } else if (part.type == PartType::full_wildcard) {
            value = repeat_node(bytes_node(dot_bytes()), 0, std::nullopt);
        } else {
            // A regexp part is parsed from its source. Syntax that regexp.h rejects fails the
            // whole pattern.
            compiled.has_regexp_groups = true;
            Result<Node> parsed = regexp::parse(part.value);
            if (!parsed)
                return parsed.error();
            value = std::move(parsed).value();
        }
        const std::size_t index = group++;
        // With no prefix or suffix, "?" wraps the capture, so an absent value leaves the group
        // unset. "*" and "+" put the repetition inside the capture, so the group holds every
        // repetition at once.
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::none || part.modifier == Modifier::optional)
                sequence.push_back(modified(capture_node(std::move(value), index), part.modifier));
            else
                sequence.push_back(capture_node(modified(std::move(value), part.modifier), index));
            continue;
        }
        // With a prefix or suffix, the form is (?:prefix(value)suffix), made optional as a whole
        // for "?".
        if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
            sequence.push_back(modified(concat_node({literal_node(part.prefix), capture_node(std::move(value), index),
                                                     literal_node(part.suffix)}),
                                        part.modifier));
            continue;
        }
        // (?:<prefix>((?:<value>)(?:<suffix><prefix>(?:<value>))*)<suffix>)?
        Node again = concat_node({literal_node(part.suffix), literal_node(part.prefix), value});
        Node repeated = concat_node({std::move(value), repeat_node(std::move(again), 0, std::nullopt)});
        Node whole =
            concat_node({literal_node(part.prefix), capture_node(std::move(repeated), index), literal_node(part.suffix)});
        // For "*", the whole group, prefix included, may be absent.
        sequence.push_back(part.modifier == Modifier::zero_or_more ? repeat_node(std::move(whole), 0, 1)
                                                                   : std::move(whole));
    }
    sequence.push_back(simple_node(Node::Kind::end));

    // group is the number of captures, one per non-fixed part.
    Result<regexp::Program> program = regexp::compile(concat_node(std::move(sequence)), group);
    if (!program)
        return program.error();
    compiled.program = std::move(program).value();

    compiled.pattern_string = generate_pattern_string(compiled.parts, options);
    const std::vector<Part>& list = compiled.parts;
    // True only for a single full wildcard with no modifier and no affixes, such as "*". Its name,
    // even a custom one, is still used by exec.
    compiled.universal = list.size() == 1 && list[0].type == PartType::full_wildcard &&
                         list[0].modifier == Modifier::none && list[0].prefix.empty() && list[0].suffix.empty();
    return compiled;
}

// Passing no slot vector lets the matcher skip recording groups.
bool component_matches(const UrlPattern::Compiled& component, std::string_view input)
{
    if (component.universal)
        return true;
    return regexp::match(component.program, input, nullptr);
}

// Records the input and one group per name, in order. Returns nullopt when the component does not
// match.
std::optional<ComponentMatch> component_exec(const UrlPattern::Compiled& component, std::string_view input)
{
    ComponentMatch match;
    match.input = std::string(input);
    if (component.universal) {
        // The universal case skips the program, and its single group is the whole input.
        match.groups.emplace_back(component.names.front(), std::string(input));
        return match;
    }
    std::vector<int> slots;
    if (!regexp::match(component.program, input, &slots))
        return std::nullopt;
    for (std::size_t i = 0; i < component.names.size(); ++i) {
        // A negative slot marks a group that took no part, which becomes an absent value.
        const int start = slots[2 * i], end = slots[2 * i + 1];
        std::optional<std::string> value;
        if (start >= 0 && end >= start)
            value = std::string(input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        match.groups.emplace_back(component.names[i], std::move(value));
    }
    return match;
}

// True if the compiled protocol matches any special scheme name. "http{s}?" and "*" both count.
bool protocol_matches_special_scheme(const UrlPattern::Compiled& protocol)
{
    for (std::string_view scheme : special_schemes) {
        if (component_matches(protocol, scheme))
            return true;
    }
    return false;
}

// --- constructor string parsing (https://urlpattern.spec.whatwg.org/#constructor-string-parsing) -------

enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

using Init = std::array<std::optional<std::string>, url_component_count>;

// Components are indexed by their UrlComponent value, in the same order as url_components.
std::optional<std::string>& field(Init& init, UrlComponent component)
{
    return init[static_cast<std::size_t>(component)];
}

// Scans tokens while tracking a state. component_start is the token index where the current
// component began. token_increment is reset to 1 each round, and change_state or rewind set it to
// 0 so the loop does not step past the token they positioned at.
struct ConstructorParser {
    ConstructorParser(const std::u32string& text, std::vector<Token> list) : input(text), tokens(std::move(list)) {}

    const std::u32string& input;
    std::vector<Token> tokens;
    Init result;
    std::size_t component_start = 0;
    std::size_t token_index = 0;
    std::size_t token_increment = 1;
    std::size_t group_depth = 0;
    std::size_t hostname_ipv6_bracket_depth = 0;
    bool protocol_matches_special_scheme_flag = false;
    State state = State::init;
    std::optional<Error> error;

    // Indices past the list map to the end token, so lookahead at the tail is safe to read.
    const Token& safe_token(std::size_t index) const
    {
        return index < tokens.size() ? tokens[index] : tokens.back();
    }
    bool is_non_special_pattern_char(std::size_t index, char32_t value) const
    {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value)
            return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_character ||
               token.type == TokenType::invalid;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index, ':'); }
    bool next_is_authority_slashes() const
    {
        return is_non_special_pattern_char(token_index + 1, '/') && is_non_special_pattern_char(token_index + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index, '/'); }
    // A "?" tokenized as a modifier still starts the search unless it follows a name, regexp, "}"
    // or "*", where it modifies that token. In "/a?b" it starts the search; in "/:id?" it is a
    // modifier.
    bool is_search_prefix() const
    {
        if (is_non_special_pattern_char(token_index, '?'))
            return true;
        if (tokens[token_index].value != U"?")
            return false;
        if (token_index == 0)
            return true;
        const TokenType previous = safe_token(token_index - 1).type;
        return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
                 previous == TokenType::asterisk);
    }
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index, '#'); }
    bool is_group_open() const { return tokens[token_index].type == TokenType::open; }
    bool is_group_close() const { return tokens[token_index].type == TokenType::close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index, '['); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index, ']'); }

    // Spans from the component's first token to the current token, measured in code points, then
    // converts to UTF-8.
    std::string make_component_string() const
    {
        const std::size_t start = safe_token(component_start).index;
        const std::size_t end = tokens[token_index].index;
        return to_utf8(std::u32string_view(input).substr(start, end - start));
    }

    static std::optional<UrlComponent> component_of(State s)
    {
        switch (s) {
        case State::protocol: return UrlComponent::protocol;
        case State::username: return UrlComponent::username;
        case State::password: return UrlComponent::password;
        case State::hostname: return UrlComponent::hostname;
        case State::port: return UrlComponent::port;
        case State::pathname: return UrlComponent::pathname;
        case State::search: return UrlComponent::search;
        case State::hash: return UrlComponent::hash;
        default: return std::nullopt;
        }
    }

    void change_state(State new_state, std::size_t skip)
    {
        if (const std::optional<UrlComponent> component = component_of(state))
            field(result, *component) = make_component_string();
        if (state != State::init && new_state != State::done) {
            const bool before_host = state == State::protocol || state == State::authority ||
                                     state == State::username || state == State::password;
            const bool before_path = before_host || state == State::hostname || state == State::port;
            if (before_host &&
                (new_state == State::port || new_state == State::pathname || new_state == State::search ||
                 new_state == State::hash) &&
                !field(result, UrlComponent::hostname))
                field(result, UrlComponent::hostname) = "";
            if (before_path && (new_state == State::search || new_state == State::hash) &&
                !field(result, UrlComponent::pathname))
                field(result, UrlComponent::pathname) = protocol_matches_special_scheme_flag ? "/" : "";
            if ((before_path || state == State::pathname) && new_state == State::hash &&
                !field(result, UrlComponent::search))
                field(result, UrlComponent::search) = "";
        }
        state = new_state;
        // Skips the delimiter tokens, one for ":" or three for "://", so the new component starts
        // after them.
        token_index += skip;
        component_start = token_index;
        token_increment = 0;
    }
    // Goes back to the component start so the same tokens are rescanned under a new state.
    void rewind()
    {
        token_index = component_start;
        token_increment = 0;
    }
    void rewind_and_set_state(State new_state)
    {
        rewind();
        state = new_state;
    }
    // Compiles the protocol text seen so far. Whether it matches a special scheme decides
    // authority versus pathname, and the "/" default for pathname.
    bool compute_protocol_matches_special_scheme_flag()
    {
        Result<UrlPattern::Compiled> protocol =
            compile_component(make_component_string(), canonicalize_protocol, default_options);
        if (!protocol) {
            error = protocol.error();
            return false;
        }
        protocol_matches_special_scheme_flag = protocol_matches_special_scheme(*protocol);
        return true;
    }
};

// Tokenizes leniently, then runs the state machine over the tokens. It yields the text of each
// component it found; components it never reached stay unset.
Result<Init> parse_constructor_string(const std::u32string& input)
{
    Result<std::vector<Token>> tokens = tokenize(input, Policy::lenient);
    if (!tokens)
        return tokens.error();
    ConstructorParser parser(input, std::move(tokens).value());
    while (parser.token_index < parser.tokens.size()) {
        // Each round advances by one token unless a state change or rewind resets the increment.
        parser.token_increment = 1;
        if (parser.tokens[parser.token_index].type == TokenType::end) {
            // Reaching the end with no protocol found restarts from the start as a relative
            // string, made of pathname, search and hash. create later rejects such a result.
            if (parser.state == State::init) {
                parser.rewind();
                if (parser.is_hash_prefix())
                    parser.change_state(State::hash, 1);
                else if (parser.is_search_prefix())
                    parser.change_state(State::search, 1);
                else
                    parser.change_state(State::pathname, 0);
                parser.token_index += parser.token_increment;
                continue;
            }
            // An authority with no "@", "/", "?" or "#" is entirely hostname.
            if (parser.state == State::authority) {
                parser.rewind_and_set_state(State::hostname);
                parser.token_index += parser.token_increment;
                continue;
            }
            parser.change_state(State::done, 0);
            break;
        }
        // Inside braces, delimiters are ignored until the matching "}", so "{:a}" text cannot end
        // a component early.
        if (parser.is_group_open()) {
            ++parser.group_depth;
            parser.token_index += parser.token_increment;
            continue;
        }
        if (parser.group_depth > 0) {
            if (parser.is_group_close()) {
                --parser.group_depth;
            } else {
                parser.token_index += parser.token_increment;
                continue;
            }
        }
        switch (parser.state) {
        case State::init:
            // The first ":" marks a protocol, so the text up to it is rescanned in the protocol
            // state.
            if (parser.is_protocol_suffix())
                parser.rewind_and_set_state(State::protocol);
            break;
        case State::protocol:
            if (parser.is_protocol_suffix()) {
                if (!parser.compute_protocol_matches_special_scheme_flag())
                    return *parser.error;
                State next_state = State::pathname;
                std::size_t skip = 1;
                // "://" leads to the authority and skips three tokens. A special scheme without
                // slashes, as in "https:host", still has an authority. Otherwise the rest is a
                // path, so "data:text" has pathname "text".
                if (parser.next_is_authority_slashes()) {
                    next_state = State::authority;
                    skip = 3;
                } else if (parser.protocol_matches_special_scheme_flag) {
                    next_state = State::authority;
                }
                parser.change_state(next_state, skip);
            }
            break;
        case State::authority:
            // The authority is scanned ahead to find "@", which means userinfo is present, or a
            // path, search or hash start, which means it was only a host. Either way it is
            // rescanned from its start.
            if (parser.is_identity_terminator())
                parser.rewind_and_set_state(State::username);
            else if (parser.is_pathname_start() || parser.is_search_prefix() || parser.is_hash_prefix())
                parser.rewind_and_set_state(State::hostname);
            break;
        case State::username:
            if (parser.is_password_prefix())
                parser.change_state(State::password, 1);
            else if (parser.is_identity_terminator())
                parser.change_state(State::hostname, 1);
            break;
        case State::password:
            if (parser.is_identity_terminator())
                parser.change_state(State::hostname, 1);
            break;
        case State::hostname:
            // Brackets are tracked so the ":" in "[::1]" is not taken as the port delimiter.
            if (parser.is_ipv6_open())
                ++parser.hostname_ipv6_bracket_depth;
            else if (parser.is_ipv6_close())
                --parser.hostname_ipv6_bracket_depth;
            else if (parser.is_port_prefix() && parser.hostname_ipv6_bracket_depth == 0)
                parser.change_state(State::port, 1);
            else if (parser.is_pathname_start())
                parser.change_state(State::pathname, 0);
            else if (parser.is_search_prefix())
                parser.change_state(State::search, 1);
            else if (parser.is_hash_prefix())
                parser.change_state(State::hash, 1);
            break;
        case State::port:
            if (parser.is_pathname_start())
                parser.change_state(State::pathname, 0);
            else if (parser.is_search_prefix())
                parser.change_state(State::search, 1);
            else if (parser.is_hash_prefix())
                parser.change_state(State::hash, 1);
            break;
        case State::pathname:
            if (parser.is_search_prefix())
                parser.change_state(State::search, 1);
            else if (parser.is_hash_prefix())
                parser.change_state(State::hash, 1);
            break;
        case State::search:
            if (parser.is_hash_prefix())
                parser.change_state(State::hash, 1);
            break;
        case State::hash:
        case State::done:
            break;
        }
        parser.token_index += parser.token_increment;
    }
    // A hostname without a port means the empty port, not any port.
    if (field(parser.result, UrlComponent::hostname) && !field(parser.result, UrlComponent::port))
        field(parser.result, UrlComponent::port) = "";
    return std::move(parser.result);
}

// An IPv6 hostname pattern starts with "[", "{[" or "\\[", and then uses the IPv6 encoder.
bool hostname_pattern_is_ipv6(std::string_view input)
{
    if (input.size() < 2)
        return false;
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

} // namespace

// --- the URL pattern -----------------------------------------------------------------------------------

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

// https://urlpattern.spec.whatwg.org/#url-pattern-create, for a constructor string with no base URL.
Result<UrlPattern> UrlPattern::create(std::string_view constructor_string)
{
    // Every error is reported with the original pattern text in front of its message.
    const auto fail = [&](const Error& error) {
        return make_error(error.code, "cannot parse URL pattern \"" + std::string(constructor_string) + "\": " +
                                          error.message);
    };
    std::u32string points;
    if (!decode_utf8(constructor_string, points))
        return fail(make_error(ErrorCode::parse, "the pattern is not UTF-8"));
    // 1. Parse the constructor string; with no base URL, it must name a protocol.
    Result<Init> parsed = parse_constructor_string(points);
    if (!parsed)
        return fail(parsed.error());
    Init init = std::move(parsed).value();
    // Without a base URL there is nothing to inherit a protocol from.
    if (!field(init, UrlComponent::protocol))
        return fail(make_error(ErrorCode::parse, "a relative pattern needs a base URL"));

    // 2. Process the init for a pattern: strip the delimiters; missing components become "*".
    std::string& protocol = *field(init, UrlComponent::protocol);
    // Drops the delimiters if present, since components are stored without them.
    if (protocol.ends_with(':'))
        protocol.pop_back();
    if (std::optional<std::string>& search = field(init, UrlComponent::search); search && search->starts_with('?'))
        search->erase(0, 1);
    if (std::optional<std::string>& hash = field(init, UrlComponent::hash); hash && hash->starts_with('#'))
        hash->erase(0, 1);
    for (std::optional<std::string>& value : init) {
        if (!value)
            value = "*";
    }
    // The port is always set by now: the dereference relies on the "*" fill above.
    std::string& port = *field(init, UrlComponent::port);
    if (const std::optional<std::uint16_t> default_port = url_internal::default_port(scheme_of(protocol));
        default_port && port == std::to_string(*default_port))
        port.clear();

    // 3. Compile each component.
    auto components = std::make_shared<std::array<Compiled, url_component_count>>();
    // Compiles one component with its encoder and options, storing the result by index. It returns
    // the first error or nothing.
    const auto compile = [&](UrlComponent component, Encoder encode, const Options& options) -> std::optional<Error> {
        Result<Compiled> compiled = compile_component(*field(init, component), encode, options);
        if (!compiled)
            return compiled.error();
        (*components)[static_cast<std::size_t>(component)] = std::move(compiled).value();
        return std::nullopt;
    };
    const std::string& hostname = *field(init, UrlComponent::hostname);
    // The protocol compiles first because the pathname's encoder and options depend on whether it
    // matches a special scheme. Each later step runs only while no error has occurred.
    std::optional<Error> error = compile(UrlComponent::protocol, canonicalize_protocol, default_options);
    if (!error)
        error = compile(UrlComponent::username, canonicalize_userinfo, default_options);
    if (!error)
        error = compile(UrlComponent::password, canonicalize_userinfo, default_options);
    if (!error)
        error = compile(UrlComponent::hostname,
                        hostname_pattern_is_ipv6(hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
                        hostname_options);
    if (!error)
        error = compile(UrlComponent::port, canonicalize_port, default_options);
    if (!error) {
        // Index 0 holds the protocol, the first entry in url_components.
        const bool special = protocol_matches_special_scheme((*components)[0]);
        error = compile(UrlComponent::pathname, special ? canonicalize_pathname : canonicalize_opaque_pathname,
                        special ? pathname_options : default_options);
    }
    if (!error)
        error = compile(UrlComponent::search, canonicalize_search, default_options);
    if (!error)
        error = compile(UrlComponent::hash, canonicalize_hash, default_options);
    if (error)
        return fail(*error);

    UrlPattern pattern;
    pattern.m_text = std::string(constructor_string);
    pattern.m_components = std::move(components);
    return pattern;
}

// The entries follow UrlComponent order. An absent query or fragment becomes "", so it matches "*"
// and "".
std::array<std::string, url_component_count> url_components(const Url& url)
{
    return {std::string(url.scheme()),   std::string(url.username()),  std::string(url.password()),
            std::string(url.hostname()), url.port(),                   std::string(url.pathname()),
            std::string(url.query().value_or("")), std::string(url.fragment().value_or(""))};
}

// Returns false at the first component that fails. No groups are captured.
bool UrlPattern::matches(const Url& url) const
{
    const std::array<std::string, url_component_count> inputs = url_components(url);
    // The origin's components first: they decide most checks and are short.
    constexpr UrlComponent order[] = {UrlComponent::protocol, UrlComponent::hostname, UrlComponent::port,
                                      UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash,
                                      UrlComponent::username, UrlComponent::password};
    // Returns false at the first component that fails, with no groups captured, following the
    // order in the array above.
    for (UrlComponent component : order) {
        const auto index = static_cast<std::size_t>(component);
        if (!component_matches((*m_components)[index], inputs[index]))
            return false;
    }
    return true;
}

// Executes all components in index order. Any mismatch discards the whole result.
std::optional<UrlPatternMatch> UrlPattern::exec(const Url& url) const
{
    const std::array<std::string, url_component_count> inputs = url_components(url);
    UrlPatternMatch result;
    for (std::size_t i = 0; i < url_component_count; ++i) {
        std::optional<ComponentMatch> match = component_exec((*m_components)[i], inputs[i]);
        if (!match)
            return std::nullopt;
        result[i] = std::move(*match);
    }
    return result;
}

// Returns the normalized pattern string rebuilt from the parts, not the text as written.
const std::string& UrlPattern::component(UrlComponent component) const
{
    return (*m_components)[static_cast<std::size_t>(component)].pattern_string;
}

// True if any component holds a custom regexp group; wildcard groups do not count.
bool UrlPattern::has_regexp_groups() const
{
    for (const Compiled& component : *m_components) {
        if (component.has_regexp_groups)
            return true;
    }
    return false;
}

} // namespace host
