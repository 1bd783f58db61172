// application/x-www-form-urlencoded (https://url.spec.whatwg.org/#application/x-www-form-urlencoded).
#include "host/web/url.h"

#include "host/web/percent_encoding.h"
#include "host/web/utf8.h"

namespace host {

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
