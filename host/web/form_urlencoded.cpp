// Percent-encoding, UTF-8 repair, and application/x-www-form-urlencoded
// (https://url.spec.whatwg.org/#application/x-www-form-urlencoded).
#include "host/web/url.h"
#include "host/web/url_internal.h"
#include "host/web/utf8.h"

namespace host {
namespace url_internal {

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
        if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) && is_ascii_hex_digit(input[i + 2])) {
            output += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            output += plus_as_space && c == '+' ? ' ' : c;
        }
    }
    return output;
}

void append_decimal(std::uint32_t value, std::string& out)
{
    char buffer[10];
    int length = 0;
    do {
        buffer[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) out += buffer[--length];
}

void append_utf8_repaired(std::string_view text, std::string& out, bool drop_tabs_and_newlines)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, at);
        char c = text[at];
        if (!sequence.valid) out += "\xEF\xBF\xBD";
        else if (sequence.length > 1 || !drop_tabs_and_newlines || (c != '\t' && c != '\n' && c != '\r'))
            out.append(text, at, sequence.length);
        at += sequence.length;
    }
}

} // namespace url_internal

namespace {

using namespace url_internal;

// Steps 3.4-3.5 of the parser for a name or a value: "+" is a space, then percent-decoding, then UTF-8
// decoding with U+FFFD for invalid bytes.
std::string decode_form_component(std::string_view input)
{
    bool plain = true;
    for (char c : input) plain = plain && c != '+' && c != '%' && static_cast<unsigned char>(c) < 0x80;
    if (plain) return std::string(input);
    std::string bytes = percent_decode(input, true);
    if (is_valid_utf8(bytes)) return bytes;
    std::string text;
    text.reserve(bytes.size() + 8);
    append_utf8_repaired(bytes, text);
    return text;
}

// A name or value as the serializer writes it. Invalid UTF-8 is written as U+FFFD, as the scalar value
// string that the serializer expects would hold it.
void append_form_encoded(std::string_view text, std::string& out)
{
    std::string repaired;
    if (!is_valid_utf8(text)) {
        append_utf8_repaired(text, repaired);
        text = repaired;
    }
    for (char c : text) {
        if (c == ' ') out += '+';
        else if (in_set(c, form_set)) append_percent_encoded(static_cast<unsigned char>(c), out);
        else out += c;
    }
}

} // namespace

// https://url.spec.whatwg.org/#concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input)
{
    std::vector<std::pair<std::string, std::string>> output;
    std::size_t pieces = 1;
    for (char c : input) pieces += c == '&';
    output.reserve(pieces);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view bytes = input.substr(start, end - start);
        start = end + 1;
        if (bytes.empty()) continue;
        std::size_t equals = bytes.find('=');
        std::string_view name = bytes.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1);
        output.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string output;
    for (const auto& [name, value] : pairs) {
        if (!output.empty()) output += '&';
        append_form_encoded(name, output);
        output += '=';
        append_form_encoded(value, output);
    }
    return output;
}

} // namespace host
