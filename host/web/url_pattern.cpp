// The URL Pattern Standard (https://urlpattern.spec.whatwg.org/), constructor-string form. The section
// names below are the standard's; each algorithm keeps its steps in the standard's order.
//
// Where the standard compiles each component to an ECMAScript regular expression, this file compiles
// the part list to a small program for a Pike VM (https://swtch.com/~rsc/regexp/regexp2.html) that
// gives the same leftmost-first groups as a backtracking engine, in linear time. Matching is byte-wise:
// the components of a parsed URL are ASCII (the URL parser percent-encodes everything else), and
// regexp groups must be ASCII.
#include "host/web/url_pattern.h"

#include "host/web/ascii.h"
#include "host/web/percent_encoding.h"
#include "host/web/url_host.h"
#include "host/web/url_scheme.h"
#include "host/web/utf8.h"

#include <bitset>
#include <optional>

namespace host {

namespace {

// --- text ------------------------------------------------------------------------------------------

// UTF-8 to code points; false for text that is not UTF-8, with out holding the code points before it.
bool decode_utf8(std::string_view text, std::u32string& out)
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, i);
        if (!sequence.valid)
            return false;
        out.push_back(sequence.value);
        i += sequence.length;
    }
    return true;
}

std::string to_utf8(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(c, out);
    return out;
}

using namespace url_internal;

// ECMAScript IdentifierStart / IdentifierPart, exact for ASCII. Beyond ASCII every code point counts
// except white space, the C1 controls and punctuation blocks (an approximation of ID_Start and
// ID_Continue: the Unicode tables are not carried for names that this application never uses).
bool is_valid_name_code_point(char32_t c, bool first)
{
    if (c < 0x80)
        return is_ascii_alpha(static_cast<char>(c)) || c == '$' || c == '_' || (!first && is_ascii_digit(static_cast<char>(c)));
    if (!first && (c == 0x200C || c == 0x200D))
        return true;
    if (c < 0xA0)
        return false;
    if (c <= 0xBF)
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7)
        return false;
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003) || c == 0xFEFF || c == 0xFFFD ||
        c == 0x1680 || c == 0x2E2F)
        return false;
    return true;
}

// --- encoding callbacks (https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks) ----------------

using Encoder = Result<std::string> (*)(std::string_view);

Error canonicalize_error(std::string_view component, std::string_view value)
{
    return make_error(ErrorCode::parse, "\"" + std::string(value) + "\" is not a valid " + std::string(component));
}

Result<std::string> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    // What the URL parser's scheme state accepts.
    if (!is_ascii_alpha(value[0]))
        return canonicalize_error("protocol", value);
    std::string out;
    for (char c : value) {
        if (!is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.')
            return canonicalize_error("protocol", value);
        out += ascii_lower(c);
    }
    return out;
}

Result<std::string> canonicalize_userinfo(std::string_view value)
{
    std::string out;
    append_encoded(value, userinfo_set, out);
    return out;
}

Result<std::string> canonicalize_hostname(std::string_view value)
{
    if (value.empty())
        return std::string();
    // The basic URL parser drops tabs and newlines; in the hostname state a "/", "?" or "#" ends the
    // host and a ":" outside brackets fails, since the state override forbids a port.
    std::string buffer;
    bool inside_brackets = false;
    for (char c : value) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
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
    if (buffer.empty())
        return std::string();
    std::string out;
    if (parse_host(buffer, true, out) != nullptr)
        return canonicalize_error("hostname", value);
    return out;
}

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

bool is_single_dot_segment(std::string_view s)
{
    return s == "." || s == "%2e" || s == "%2E";
}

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
    if (value.empty())
        return std::string();
    const bool leading_slash = value[0] == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    std::vector<std::string> path;
    std::string buffer;
    // The path start state takes the leading "/".
    for (std::size_t i = 1; i <= modified.size(); ++i) {
        const bool end = i == modified.size();
        if (end || modified[i] == '/') {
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
            append_encoded(std::string_view(&modified[i], 1), path_set, buffer);
        }
    }
    std::string result;
    for (const std::string& segment : path)
        result += "/" + segment;
    if (!leading_slash)
        result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value)
{
    std::string out;
    append_encoded(value, c0_control_set, out);
    return out;
}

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
enum class Policy { strict, lenient };

struct Token {
    TokenType type = TokenType::invalid;
    std::size_t index = 0;
    std::u32string value;
};

struct Tokenizer {
    const std::u32string& input;
    Policy policy;
    std::vector<Token> tokens;
    std::size_t index = 0;
    std::size_t next_index = 0;
    char32_t code_point = 0;
    bool failed = false;

    void get_next_code_point() { code_point = input[next_index++]; }
    void seek_and_get_next_code_point(std::size_t at)
    {
        next_index = at;
        get_next_code_point();
    }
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
            if (t.index == input.size() - 1) {
                t.process_error(t.next_index, t.index);
                continue;
            }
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
            std::size_t name_position = t.next_index;
            const std::size_t name_start = name_position;
            while (name_position < input.size()) {
                t.seek_and_get_next_code_point(name_position);
                if (!is_valid_name_code_point(t.code_point, name_position == name_start))
                    break;
                name_position = t.next_index;
            }
            if (name_position <= name_start) {
                t.process_error(name_start, t.index);
                continue;
            }
            t.add_token_with_default_length(TokenType::name, name_position, name_start);
            continue;
        }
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
            if (depth != 0) {
                t.process_error(regexp_start, t.index);
                continue;
            }
            const std::size_t regexp_length = regexp_position - regexp_start - 1;
            if (regexp_length == 0) {
                t.process_error(regexp_start, t.index);
                continue;
            }
            t.add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
            continue;
        }
        t.add_token_with_default_position_and_length(TokenType::character);
    }
    if (t.failed)
        return make_error(ErrorCode::parse, "invalid pattern syntax");
    t.add_token_with_default_length(TokenType::end, t.index, t.index);
    return std::move(t.tokens);
}

// --- parts and the pattern parser (https://urlpattern.spec.whatwg.org/#parsing) ---------------------

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type = PartType::fixed_text;
    std::string value;
    Modifier modifier = Modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

struct Options {
    char delimiter = 0; // 0: none
    char prefix = 0;    // 0: none
};

constexpr Options default_options{};
constexpr Options hostname_options{'.', 0};
constexpr Options pathname_options{'/', '/'};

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

std::string segment_wildcard_regexp(const Options& options)
{
    std::string result = "[^";
    if (options.delimiter)
        result += escape_regexp_string(std::string(1, options.delimiter));
    return result + "]+?";
}

constexpr std::string_view full_wildcard_regexp = ".*";

struct PatternParser {
    std::vector<Token> tokens;
    Encoder encode = nullptr;
    std::string segment_wildcard;
    std::vector<Part> parts;
    std::string pending_fixed_value;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;
    std::optional<Error> error;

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
    bool is_duplicate_name(std::string_view name) const
    {
        for (const Part& part : parts) {
            if (part.name == name)
                return true;
        }
        return false;
    }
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
        if (!name_token && !regexp_or_wildcard_token && modifier == Modifier::none) {
            pending_fixed_value += prefix;
            return true;
        }
        if (!maybe_add_part_from_pending_fixed_value())
            return false;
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
        std::string regexp_value;
        if (!regexp_or_wildcard_token)
            regexp_value = segment_wildcard;
        else if (regexp_or_wildcard_token->type == TokenType::asterisk)
            regexp_value = std::string(full_wildcard_regexp);
        else
            regexp_value = to_utf8(regexp_or_wildcard_token->value);
        Part part;
        part.type = PartType::regexp;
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
        const Token* char_token = parser.try_consume(TokenType::character);
        const Token* name_token = parser.try_consume(TokenType::name);
        const Token* regexp_or_wildcard_token = parser.try_consume_regexp_or_wildcard(name_token);
        if (name_token || regexp_or_wildcard_token) {
            std::string prefix = char_token ? to_utf8(char_token->value) : std::string();
            if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options.prefix)) {
                parser.pending_fixed_value += prefix;
                prefix.clear();
            }
            if (!parser.maybe_add_part_from_pending_fixed_value())
                return *parser.error;
            const Token* modifier_token = parser.try_consume_modifier();
            if (!parser.add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token))
                return *parser.error;
            continue;
        }
        const Token* fixed_token = char_token;
        if (!fixed_token)
            fixed_token = parser.try_consume(TokenType::escaped_character);
        if (fixed_token) {
            parser.pending_fixed_value += to_utf8(fixed_token->value);
            continue;
        }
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

char32_t first_code_point(std::string_view text)
{
    std::u32string points;
    decode_utf8(text, points);
    return points.empty() ? 0 : points.front();
}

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
        const bool custom_name = !is_ascii_digit(part.name[0]);
        const bool prefix_is_option = part.prefix.size() == 1 && part.prefix[0] == options.prefix;
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_option);
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text)
                needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
            else
                needs_grouping = is_ascii_digit(next->name[0]);
        }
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
            if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                                 previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                result += "(" + std::string(full_wildcard_regexp) + ")";
        }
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

// --- regular expressions: syntax tree ------------------------------------------------------------------

using ByteSet = std::bitset<256>;

struct Node {
    enum class Kind { literal, bytes, concat, alternate, repeat, capture, start, end, word_boundary, not_word_boundary };
    Kind kind = Kind::concat;
    std::string text;   // literal
    ByteSet set;        // bytes
    std::vector<Node> children;
    std::size_t min = 0;
    std::optional<std::size_t> max; // nullopt: unbounded
    bool greedy = true;
    std::size_t capture = 0;
};

Node literal_node(std::string text)
{
    Node node;
    node.kind = Node::Kind::literal;
    node.text = std::move(text);
    return node;
}

Node bytes_node(ByteSet set)
{
    Node node;
    node.kind = Node::Kind::bytes;
    node.set = set;
    return node;
}

Node concat_node(std::vector<Node> children)
{
    Node node;
    node.kind = Node::Kind::concat;
    node.children = std::move(children);
    return node;
}

Node repeat_node(Node child, std::size_t min, std::optional<std::size_t> max, bool greedy = true)
{
    Node node;
    node.kind = Node::Kind::repeat;
    node.min = min;
    node.max = max;
    node.greedy = greedy;
    node.children.push_back(std::move(child));
    return node;
}

Node capture_node(Node child, std::size_t index)
{
    Node node;
    node.kind = Node::Kind::capture;
    node.capture = index;
    node.children.push_back(std::move(child));
    return node;
}

Node simple_node(Node::Kind kind)
{
    Node node;
    node.kind = kind;
    return node;
}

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

ByteSet all_bytes() { return ByteSet().set(); }

ByteSet dot_bytes()
{
    ByteSet set = all_bytes();
    set.reset('\n');
    set.reset('\r');
    return set;
}

ByteSet digit_bytes()
{
    ByteSet set;
    for (int c = '0'; c <= '9'; ++c)
        set.set(static_cast<std::size_t>(c));
    return set;
}

bool is_word_byte(unsigned char c) { return is_ascii_alphanumeric(static_cast<char>(c)) || c == '_'; }

ByteSet word_bytes()
{
    ByteSet set;
    for (int c = 0; c < 128; ++c) {
        if (is_word_byte(static_cast<unsigned char>(c)))
            set.set(static_cast<std::size_t>(c));
    }
    return set;
}

ByteSet space_bytes()
{
    ByteSet set;
    for (char c : std::string_view(" \t\n\v\f\r"))
        set.set(static_cast<unsigned char>(c));
    return set;
}

// --- regular expressions: the regexp groups' own syntax -----------------------------------------------

struct RegexpParser {
    std::string_view text;
    std::size_t at = 0;
    std::optional<Error> error;

    bool fail(ErrorCode code, std::string_view what)
    {
        if (!error)
            error = make_error(code, "regexp group \"" + std::string(text) + "\": " + std::string(what));
        return false;
    }
    bool done() const { return at >= text.size(); }
    char peek() const { return text[at]; }

    bool parse_disjunction(Node& out)
    {
        Node alternate;
        alternate.kind = Node::Kind::alternate;
        while (true) {
            Node alternative;
            if (!parse_alternative(alternative))
                return false;
            alternate.children.push_back(std::move(alternative));
            if (done() || peek() != '|')
                break;
            ++at;
        }
        out = alternate.children.size() == 1 ? std::move(alternate.children.front()) : std::move(alternate);
        return true;
    }

    bool parse_alternative(Node& out)
    {
        out = concat_node({});
        while (!done() && peek() != '|' && peek() != ')') {
            Node term;
            bool quantifiable = true;
            if (!parse_term(term, quantifiable))
                return false;
            if (!done() && std::string_view("*+?{").find(peek()) != std::string_view::npos) {
                if (!quantifiable)
                    return fail(ErrorCode::parse, "nothing to repeat");
                if (!parse_quantifier(term))
                    return false;
            }
            out.children.push_back(std::move(term));
        }
        return true;
    }

    bool parse_number(std::size_t& out)
    {
        const std::size_t start = at;
        out = 0;
        while (!done() && is_ascii_digit(peek())) {
            out = out * 10 + static_cast<std::size_t>(peek() - '0');
            if (out > 1000)
                return fail(ErrorCode::unsupported, "a repetition count above 1000");
            ++at;
        }
        return at > start || fail(ErrorCode::parse, "a malformed repetition");
    }

    bool parse_quantifier(Node& term)
    {
        std::size_t min = 0;
        std::optional<std::size_t> max;
        const char c = text[at++];
        if (c == '*') {
        } else if (c == '+') {
            min = 1;
        } else if (c == '?') {
            max = 1;
        } else {
            if (!parse_number(min))
                return false;
            max = min;
            if (!done() && peek() == ',') {
                ++at;
                max.reset();
                if (!done() && peek() != '}') {
                    std::size_t bound = 0;
                    if (!parse_number(bound))
                        return false;
                    max = bound;
                }
            }
            if (done() || peek() != '}')
                return fail(ErrorCode::parse, "a malformed repetition");
            ++at;
            if (max && *max < min)
                return fail(ErrorCode::parse, "numbers out of order in a repetition");
        }
        bool greedy = true;
        if (!done() && peek() == '?') {
            greedy = false;
            ++at;
        }
        term = repeat_node(std::move(term), min, max, greedy);
        return true;
    }

    // An escape after "\", as an atom (in_class false) or a class member; sets either a set or a byte.
    bool parse_escape(bool in_class, ByteSet& set, bool& is_set, char& byte)
    {
        if (done())
            return fail(ErrorCode::parse, "\\ at end of pattern");
        const char c = text[at++];
        is_set = true;
        switch (c) {
        case 'd': set = digit_bytes(); return true;
        case 'D': set = ~digit_bytes(); return true;
        case 'w': set = word_bytes(); return true;
        case 'W': set = ~word_bytes(); return true;
        case 's': set = space_bytes(); return true;
        case 'S': set = ~space_bytes(); return true;
        default: break;
        }
        is_set = false;
        switch (c) {
        case 'n': byte = '\n'; return true;
        case 'r': byte = '\r'; return true;
        case 't': byte = '\t'; return true;
        case 'f': byte = '\f'; return true;
        case 'v': byte = '\v'; return true;
        case 'b':
            if (in_class) {
                byte = '\b';
                return true;
            }
            break;
        case '0':
            if (done() || !is_ascii_digit(peek())) {
                byte = '\0';
                return true;
            }
            return fail(ErrorCode::parse, "invalid decimal escape");
        case 'c':
            if (!done() && is_ascii_alpha(peek())) {
                byte = static_cast<char>(text[at++] % 32);
                return true;
            }
            return fail(ErrorCode::parse, "invalid control escape");
        case 'x':
        case 'u': {
            const std::size_t digits = c == 'x' ? 2 : 4;
            if (c == 'u' && !done() && peek() == '{')
                return fail(ErrorCode::unsupported, "code point escapes");
            if (at + digits > text.size())
                return fail(ErrorCode::parse, "invalid escape");
            unsigned value = 0;
            for (std::size_t i = 0; i < digits; ++i) {
                const char h = text[at++];
                if (!is_ascii_hex_digit(h))
                    return fail(ErrorCode::parse, "invalid escape");
                value = value * 16 + static_cast<unsigned>(is_ascii_digit(h)
                                                               ? h - '0'
                                                               : ascii_lower(h) - 'a' + 10);
            }
            if (value > 0x7F)
                return fail(ErrorCode::unsupported, "escapes of characters beyond ASCII");
            byte = static_cast<char>(value);
            return true;
        }
        case 'k':
            return fail(ErrorCode::unsupported, "named back references");
        case 'p':
        case 'P':
            return fail(ErrorCode::unsupported, "Unicode property escapes");
        default:
            break;
        }
        if (is_ascii_digit(c))
            return fail(ErrorCode::unsupported, "back references");
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos || (in_class && c == '-')) {
            byte = c;
            return true;
        }
        return fail(ErrorCode::parse, "invalid escape");
    }

    bool parse_class(Node& out)
    {
        bool negated = false;
        if (!done() && peek() == '^') {
            negated = true;
            ++at;
        }
        ByteSet set;
        while (true) {
            if (done())
                return fail(ErrorCode::parse, "unterminated character class");
            if (peek() == ']') {
                ++at;
                break;
            }
            if (peek() == '[')
                return fail(ErrorCode::unsupported, "nested classes");
            if (text.substr(at, 2) == "&&" || text.substr(at, 2) == "--")
                return fail(ErrorCode::unsupported, "class set operations");
            ByteSet member;
            bool member_is_set = false;
            char low = 0;
            if (!parse_class_atom(member, member_is_set, low))
                return false;
            if (!member_is_set && !done() && peek() == '-' && at + 1 < text.size() && text[at + 1] != ']') {
                ++at;
                ByteSet ignored;
                bool high_is_set = false;
                char high = 0;
                if (!parse_class_atom(ignored, high_is_set, high))
                    return false;
                if (high_is_set)
                    return fail(ErrorCode::parse, "invalid character class");
                if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low))
                    return fail(ErrorCode::parse, "range out of order in character class");
                for (int c = static_cast<unsigned char>(low); c <= static_cast<unsigned char>(high); ++c)
                    set.set(static_cast<std::size_t>(c));
                continue;
            }
            if (member_is_set)
                set |= member;
            else
                set.set(static_cast<unsigned char>(low));
        }
        out = bytes_node(negated ? ~set : set);
        return true;
    }

    bool parse_class_atom(ByteSet& set, bool& is_set, char& byte)
    {
        const char c = text[at++];
        if (c == '\\')
            return parse_escape(true, set, is_set, byte);
        is_set = false;
        byte = c;
        return true;
    }

    bool parse_term(Node& out, bool& quantifiable)
    {
        const char c = text[at];
        quantifiable = true;
        if (c == '^' || c == '$') {
            ++at;
            out = simple_node(c == '^' ? Node::Kind::start : Node::Kind::end);
            quantifiable = false;
            return true;
        }
        if (c == '\\' && at + 1 < text.size() && (text[at + 1] == 'b' || text[at + 1] == 'B')) {
            out = simple_node(text[at + 1] == 'b' ? Node::Kind::word_boundary : Node::Kind::not_word_boundary);
            at += 2;
            quantifiable = false;
            return true;
        }
        if (c == '(') {
            if (text.substr(at, 3) != "(?:")
                return fail(ErrorCode::unsupported, "lookaround, named and capturing groups");
            at += 3;
            if (!parse_disjunction(out))
                return false;
            if (done() || peek() != ')')
                return fail(ErrorCode::parse, "unterminated group");
            ++at;
            return true;
        }
        if (c == ')')
            return fail(ErrorCode::parse, "unmatched )");
        if (c == '*' || c == '+' || c == '?' || c == '{')
            return fail(ErrorCode::parse, "nothing to repeat");
        if (c == '}' || c == ']')
            return fail(ErrorCode::parse, "lone quantifier brackets");
        ++at;
        if (c == '.') {
            out = bytes_node(dot_bytes());
            return true;
        }
        if (c == '[')
            return parse_class(out);
        if (c == '\\') {
            ByteSet set;
            bool is_set = false;
            char byte = 0;
            if (!parse_escape(false, set, is_set, byte))
                return false;
            out = is_set ? bytes_node(set) : literal_node(std::string(1, byte));
            return true;
        }
        out = literal_node(std::string(1, c));
        return true;
    }
};

Result<Node> parse_regexp(std::string_view text)
{
    RegexpParser parser;
    parser.text = text;
    Node node;
    if (!parser.parse_disjunction(node))
        return *parser.error;
    if (!parser.done())
        return make_error(ErrorCode::parse, "regexp group \"" + std::string(text) + "\": unmatched )");
    return node;
}

// --- regular expressions: the program and the Pike VM --------------------------------------------------

struct Instruction {
    enum class Op : std::uint8_t { byte, bytes, split, jump, save, start, end, word_boundary, not_word_boundary, match };
    Op op = Op::match;
    std::uint32_t x = 0; // byte value, set index, first branch, jump target or slot
    std::uint32_t y = 0; // second branch of a split
};

struct Program {
    std::vector<Instruction> code;
    std::vector<ByteSet> sets;
    std::size_t slots = 0;
};

constexpr std::size_t max_program_size = 50000;

struct Compiler {
    Program& program;
    bool too_large = false;

    std::uint32_t here() const { return static_cast<std::uint32_t>(program.code.size()); }
    std::uint32_t emit(Instruction::Op op, std::uint32_t x = 0, std::uint32_t y = 0)
    {
        if (program.code.size() >= max_program_size) {
            too_large = true;
            return here();
        }
        program.code.push_back(Instruction{op, x, y});
        return here() - 1;
    }
    void patch_split(std::uint32_t at, std::uint32_t taken, std::uint32_t skipped, bool greedy)
    {
        if (at >= program.code.size())
            return;
        program.code[at].x = greedy ? taken : skipped;
        program.code[at].y = greedy ? skipped : taken;
    }

    void compile(const Node& node)
    {
        if (too_large)
            return;
        switch (node.kind) {
        case Node::Kind::literal:
            for (char c : node.text)
                emit(Instruction::Op::byte, static_cast<unsigned char>(c));
            return;
        case Node::Kind::bytes:
            program.sets.push_back(node.set);
            emit(Instruction::Op::bytes, static_cast<std::uint32_t>(program.sets.size() - 1));
            return;
        case Node::Kind::concat:
            for (const Node& child : node.children)
                compile(child);
            return;
        case Node::Kind::alternate: {
            std::vector<std::uint32_t> jumps;
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                if (i + 1 < node.children.size()) {
                    const std::uint32_t split = emit(Instruction::Op::split);
                    compile(node.children[i]);
                    jumps.push_back(emit(Instruction::Op::jump));
                    patch_split(split, split + 1, here(), true);
                } else {
                    compile(node.children[i]);
                }
            }
            for (std::uint32_t jump : jumps) {
                if (jump < program.code.size())
                    program.code[jump].x = here();
            }
            return;
        }
        case Node::Kind::repeat: {
            const Node& child = node.children.front();
            for (std::size_t i = 0; i < node.min; ++i)
                compile(child);
            if (!node.max) {
                const std::uint32_t split = emit(Instruction::Op::split);
                compile(child);
                emit(Instruction::Op::jump, split);
                patch_split(split, split + 1, here(), node.greedy);
                return;
            }
            std::vector<std::uint32_t> splits;
            for (std::size_t i = node.min; i < *node.max; ++i) {
                splits.push_back(emit(Instruction::Op::split));
                compile(child);
            }
            for (std::uint32_t split : splits)
                patch_split(split, split + 1, here(), node.greedy);
            return;
        }
        case Node::Kind::capture:
            emit(Instruction::Op::save, static_cast<std::uint32_t>(2 * node.capture));
            compile(node.children.front());
            emit(Instruction::Op::save, static_cast<std::uint32_t>(2 * node.capture + 1));
            return;
        case Node::Kind::start:
            emit(Instruction::Op::start);
            return;
        case Node::Kind::end:
            emit(Instruction::Op::end);
            return;
        case Node::Kind::word_boundary:
            emit(Instruction::Op::word_boundary);
            return;
        case Node::Kind::not_word_boundary:
            emit(Instruction::Op::not_word_boundary);
            return;
        }
    }
};

// One list of threads for one input position: the program counters in priority order (a sparse set,
// so each counter is kept once) and each thread's capture slots.
struct ThreadList {
    std::vector<std::uint32_t> sparse;
    std::vector<std::uint32_t> dense;
    std::vector<int> captures;
    std::size_t size = 0;

    void reset(std::size_t program_size, std::size_t slots)
    {
        sparse.assign(program_size, 0);
        dense.assign(program_size, 0);
        captures.assign(program_size * slots, -1);
        size = 0;
    }
    bool contains(std::uint32_t pc) const { return sparse[pc] < size && dense[sparse[pc]] == pc; }
    std::size_t insert(std::uint32_t pc)
    {
        sparse[pc] = static_cast<std::uint32_t>(size);
        dense[size] = pc;
        return size++;
    }
};

class Vm {
public:
    Vm(const Program& program, std::string_view input, bool captures)
        : m_program(program), m_input(input), m_slots(captures ? program.slots : 0)
    {
        m_current.reset(program.code.size(), m_slots);
        m_next.reset(program.code.size(), m_slots);
        m_work.assign(m_slots, -1);
    }

    // Runs the anchored program over the whole input; on a match, out (when captures were asked
    // for) holds the winning thread's slots.
    bool run(std::vector<int>* out)
    {
        add_thread(m_current, 0, 0);
        bool matched = false;
        for (std::size_t position = 0;; ++position) {
            if (m_current.size == 0)
                break;
            m_next.size = 0;
            for (std::size_t i = 0; i < m_current.size; ++i) {
                const std::uint32_t pc = m_current.dense[i];
                const Instruction& instruction = m_program.code[pc];
                const int* slots = m_current.captures.data() + i * m_slots;
                if (instruction.op == Instruction::Op::match) {
                    matched = true;
                    if (out)
                        out->assign(slots, slots + m_slots);
                    break; // every later thread has a lower priority
                }
                if (position >= m_input.size())
                    continue;
                const auto c = static_cast<unsigned char>(m_input[position]);
                const bool consumes = instruction.op == Instruction::Op::byte
                                          ? instruction.x == c
                                          : instruction.op == Instruction::Op::bytes && m_program.sets[instruction.x].test(c);
                if (consumes) {
                    std::copy(slots, slots + m_slots, m_work.begin());
                    add_thread(m_next, pc + 1, position + 1);
                }
            }
            if (position >= m_input.size())
                break;
            std::swap(m_current, m_next);
        }
        return matched;
    }

private:
    bool word_at(std::size_t position) const
    {
        return position < m_input.size() && is_word_byte(static_cast<unsigned char>(m_input[position]));
    }
    bool boundary_at(std::size_t position) const
    {
        return (position > 0 && word_at(position - 1)) != word_at(position);
    }

    // Follows the non-consuming instructions from pc in priority order, with an explicit stack; m_work
    // holds the thread's slots and is restored on the way back.
    void add_thread(ThreadList& list, std::uint32_t start, std::size_t position)
    {
        m_stack.clear();
        m_stack.push_back(Frame{start, -1, 0});
        while (!m_stack.empty()) {
            const Frame frame = m_stack.back();
            m_stack.pop_back();
            if (frame.restore_slot >= 0) {
                m_work[static_cast<std::size_t>(frame.restore_slot)] = frame.restore_value;
                continue;
            }
            const std::uint32_t pc = frame.pc;
            if (list.contains(pc))
                continue;
            const std::size_t index = list.insert(pc);
            const Instruction& instruction = m_program.code[pc];
            switch (instruction.op) {
            case Instruction::Op::jump:
                m_stack.push_back(Frame{instruction.x, -1, 0});
                break;
            case Instruction::Op::split:
                m_stack.push_back(Frame{instruction.y, -1, 0});
                m_stack.push_back(Frame{instruction.x, -1, 0});
                break;
            case Instruction::Op::save:
                if (instruction.x < m_slots) {
                    m_stack.push_back(Frame{0, static_cast<int>(instruction.x), m_work[instruction.x]});
                    m_work[instruction.x] = static_cast<int>(position);
                }
                m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::start:
                if (position == 0)
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::end:
                if (position == m_input.size())
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::word_boundary:
            case Instruction::Op::not_word_boundary:
                if (boundary_at(position) == (instruction.op == Instruction::Op::word_boundary))
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::byte:
            case Instruction::Op::bytes:
            case Instruction::Op::match:
                std::copy(m_work.begin(), m_work.end(), list.captures.begin() + static_cast<std::ptrdiff_t>(index * m_slots));
                break;
            }
        }
    }

    struct Frame {
        std::uint32_t pc;
        int restore_slot; // >= 0: put restore_value back into this slot instead
        int restore_value;
    };

    const Program& m_program;
    std::string_view m_input;
    std::size_t m_slots;
    ThreadList m_current;
    ThreadList m_next;
    std::vector<int> m_work;
    std::vector<Frame> m_stack;
};

} // namespace

// --- components -------------------------------------------------------------------------------------

struct UrlPattern::Compiled {
    std::string pattern_string;
    std::vector<Part> parts;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
    // "*": the regular expression ^(.*)$, which every component of a parsed URL matches (they hold
    // no line breaks), so matching skips the program.
    bool universal = false;
    Program program;
};

namespace {

// https://urlpattern.spec.whatwg.org/#compile-a-component, with the regular expression built as a
// syntax tree that follows "generate a regular expression and name list" form by form.
Result<UrlPattern::Compiled> compile_component(std::string_view input, Encoder encode, const Options& options)
{
    std::u32string points;
    if (!decode_utf8(input, points))
        return make_error(ErrorCode::parse, "the pattern is not UTF-8");
    Result<std::vector<Part>> parts = parse_pattern_string(points, options, encode);
    if (!parts)
        return parts.error();

    UrlPattern::Compiled compiled;
    compiled.parts = std::move(parts).value();
    std::vector<Node> sequence;
    sequence.push_back(simple_node(Node::Kind::start));
    std::size_t group = 0;
    for (const Part& part : compiled.parts) {
        if (part.type == PartType::fixed_text) {
            sequence.push_back(modified(literal_node(part.value), part.modifier));
            continue;
        }
        compiled.names.push_back(part.name);
        Node value;
        if (part.type == PartType::segment_wildcard) {
            ByteSet set = all_bytes();
            if (options.delimiter)
                set.reset(static_cast<unsigned char>(options.delimiter));
            value = repeat_node(bytes_node(set), 1, std::nullopt, false);
        } else if (part.type == PartType::full_wildcard) {
            value = repeat_node(bytes_node(dot_bytes()), 0, std::nullopt);
        } else {
            compiled.has_regexp_groups = true;
            Result<Node> parsed = parse_regexp(part.value);
            if (!parsed)
                return parsed.error();
            value = std::move(parsed).value();
        }
        const std::size_t index = group++;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::none || part.modifier == Modifier::optional)
                sequence.push_back(modified(capture_node(std::move(value), index), part.modifier));
            else
                sequence.push_back(capture_node(modified(std::move(value), part.modifier), index));
            continue;
        }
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
        sequence.push_back(part.modifier == Modifier::zero_or_more ? repeat_node(std::move(whole), 0, 1)
                                                                   : std::move(whole));
    }
    sequence.push_back(simple_node(Node::Kind::end));

    compiled.program.slots = 2 * group;
    Compiler compiler{compiled.program};
    compiler.compile(concat_node(std::move(sequence)));
    compiler.emit(Instruction::Op::match);
    if (compiler.too_large)
        return make_error(ErrorCode::unsupported, "the pattern compiles to too large a matcher");

    compiled.pattern_string = generate_pattern_string(compiled.parts, options);
    const std::vector<Part>& list = compiled.parts;
    compiled.universal = list.size() == 1 && list[0].type == PartType::full_wildcard &&
                         list[0].modifier == Modifier::none && list[0].prefix.empty() && list[0].suffix.empty();
    return compiled;
}

bool component_matches(const UrlPattern::Compiled& component, std::string_view input)
{
    if (component.universal)
        return true;
    return Vm(component.program, input, false).run(nullptr);
}

std::optional<ComponentMatch> component_exec(const UrlPattern::Compiled& component, std::string_view input)
{
    ComponentMatch match;
    match.input = std::string(input);
    if (component.universal) {
        match.groups.emplace_back(component.names.front(), std::string(input));
        return match;
    }
    std::vector<int> slots;
    if (!Vm(component.program, input, true).run(&slots))
        return std::nullopt;
    for (std::size_t i = 0; i < component.names.size(); ++i) {
        const int start = slots[2 * i], end = slots[2 * i + 1];
        std::optional<std::string> value;
        if (start >= 0 && end >= start)
            value = std::string(input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        match.groups.emplace_back(component.names[i], std::move(value));
    }
    return match;
}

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

std::optional<std::string>& field(Init& init, UrlComponent component)
{
    return init[static_cast<std::size_t>(component)];
}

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
        token_index += skip;
        component_start = token_index;
        token_increment = 0;
    }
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

Result<Init> parse_constructor_string(const std::u32string& input)
{
    Result<std::vector<Token>> tokens = tokenize(input, Policy::lenient);
    if (!tokens)
        return tokens.error();
    ConstructorParser parser(input, std::move(tokens).value());
    while (parser.token_index < parser.tokens.size()) {
        parser.token_increment = 1;
        if (parser.tokens[parser.token_index].type == TokenType::end) {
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
            if (parser.state == State::authority) {
                parser.rewind_and_set_state(State::hostname);
                parser.token_index += parser.token_increment;
                continue;
            }
            parser.change_state(State::done, 0);
            break;
        }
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
            if (parser.is_protocol_suffix())
                parser.rewind_and_set_state(State::protocol);
            break;
        case State::protocol:
            if (parser.is_protocol_suffix()) {
                if (!parser.compute_protocol_matches_special_scheme_flag())
                    return *parser.error;
                State next_state = State::pathname;
                std::size_t skip = 1;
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
    if (field(parser.result, UrlComponent::hostname) && !field(parser.result, UrlComponent::port))
        field(parser.result, UrlComponent::port) = "";
    return std::move(parser.result);
}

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
    if (!field(init, UrlComponent::protocol))
        return fail(make_error(ErrorCode::parse, "a relative pattern needs a base URL"));

    // 2. Process the init for a pattern: strip the delimiters; missing components become "*".
    std::string& protocol = *field(init, UrlComponent::protocol);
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
    std::string& port = *field(init, UrlComponent::port);
    if (const std::optional<std::uint16_t> default_port = url_internal::default_port(scheme_of(protocol));
        default_port && port == std::to_string(*default_port))
        port.clear();

    // 3. Compile each component.
    auto components = std::make_shared<std::array<Compiled, url_component_count>>();
    const auto compile = [&](UrlComponent component, Encoder encode, const Options& options) -> std::optional<Error> {
        Result<Compiled> compiled = compile_component(*field(init, component), encode, options);
        if (!compiled)
            return compiled.error();
        (*components)[static_cast<std::size_t>(component)] = std::move(compiled).value();
        return std::nullopt;
    };
    const std::string& hostname = *field(init, UrlComponent::hostname);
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

std::array<std::string, url_component_count> url_components(const Url& url)
{
    return {std::string(url.scheme()),   std::string(url.username()),  std::string(url.password()),
            std::string(url.hostname()), url.port(),                   std::string(url.pathname()),
            std::string(url.query().value_or("")), std::string(url.fragment().value_or(""))};
}

bool UrlPattern::matches(const Url& url) const
{
    const std::array<std::string, url_component_count> inputs = url_components(url);
    // The origin's components first: they decide most checks and are short.
    constexpr UrlComponent order[] = {UrlComponent::protocol, UrlComponent::hostname, UrlComponent::port,
                                      UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash,
                                      UrlComponent::username, UrlComponent::password};
    for (UrlComponent component : order) {
        const auto index = static_cast<std::size_t>(component);
        if (!component_matches((*m_components)[index], inputs[index]))
            return false;
    }
    return true;
}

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

const std::string& UrlPattern::component(UrlComponent component) const
{
    return (*m_components)[static_cast<std::size_t>(component)].pattern_string;
}

bool UrlPattern::has_regexp_groups() const
{
    for (const Compiled& component : *m_components) {
        if (component.has_regexp_groups)
            return true;
    }
    return false;
}

} // namespace host
