// Glob patterns over labels: the input up to its first NUL is the pattern, the rest the label (the
// pattern itself when there is no NUL).
//
// Properties:
// - any text compiles or is refused, without a crash;
// - for patterns of literals, "?", "*" and escapes, matching agrees with a plain dynamic-programming
//   matcher over code points written here;
// - a label with every character escaped is a pattern that matches exactly that label.
#include "fuzz_support.h"

#include "host/web/glob.h"

#include <vector>

namespace {

using fuzz_support::require;

// Code points of well-formed UTF-8 (the callers check it first).
std::vector<char32_t> decode(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        points.push_back(value);
        i += length;
    }
    return points;
}

struct Element {
    enum class Kind { literal, one, run } kind;
    char32_t literal = 0;
};

// nullopt when the pattern holds a class (outside what this reference knows) or a trailing "\".
std::optional<std::vector<Element>> simple_elements(const std::vector<char32_t>& pattern)
{
    std::vector<Element> elements;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        if (c == '[')
            return std::nullopt;
        if (c == '\\') {
            if (++i == pattern.size())
                return std::nullopt;
            elements.push_back({Element::Kind::literal, pattern[i]});
        } else if (c == '*') {
            elements.push_back({Element::Kind::run, 0});
        } else if (c == '?') {
            elements.push_back({Element::Kind::one, 0});
        } else {
            elements.push_back({Element::Kind::literal, c});
        }
    }
    return elements;
}

bool reference_match(const std::vector<Element>& pattern, const std::vector<char32_t>& label)
{
    // matched[j]: the pattern so far matches the first j characters of the label.
    std::vector<char> matched(label.size() + 1, 0);
    matched[0] = 1;
    for (const Element& element : pattern) {
        std::vector<char> next(label.size() + 1, 0);
        for (std::size_t j = 0; j <= label.size(); ++j) {
            if (element.kind == Element::Kind::run)
                next[j] = matched[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && matched[j - 1])
                next[j] = element.kind == Element::Kind::one || element.literal == label[j - 1];
        }
        matched = std::move(next);
    }
    return matched[label.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view pattern_text = input.substr(0, nul);
    const std::string_view label = nul == std::string_view::npos ? input : input.substr(nul + 1);

    host::Result<host::GlobPattern> glob = host::GlobPattern::create(pattern_text);
    require(glob.ok() || !fuzz_support::valid_utf8(pattern_text) || pattern_text.find_first_of("[\\") != std::string_view::npos,
            "a pattern of UTF-8 without classes or escapes always compiles", std::string(pattern_text));
    const bool label_utf8 = fuzz_support::valid_utf8(label);
    if (glob) {
        const bool matched = glob->matches(label);
        require(label_utf8 || !matched, "no pattern matches a label that is not UTF-8");
        if (label_utf8) {
            if (const auto elements = simple_elements(decode(pattern_text)))
                require(matched == reference_match(*elements, decode(label)), "matching agrees with the reference",
                        std::string(pattern_text) + "\n" + std::string(label));
        }
    }
    if (label_utf8) {
        std::string escaped;
        const std::vector<char32_t> points = decode(label);
        for (std::size_t i = 0, at = 0; i < points.size(); ++i) {
            const std::size_t length = points[i] < 0x80 ? 1 : points[i] < 0x800 ? 2 : points[i] < 0x10000 ? 3 : 4;
            escaped += '\\';
            escaped += label.substr(at, length);
            at += length;
        }
        host::Result<host::GlobPattern> literal = host::GlobPattern::create(escaped);
        require(literal.ok() && literal->matches(label), "a fully escaped label matches itself", escaped);
    }
    return 0;
}
