// The status-bar menu's texts: shorten() and the find items' texts.
//
// Input: the first byte chooses the limit (1 to 128) and whether the find is unread; the rest, up to a
// NUL, is a title, and after the NUL a stream name.
//
// Properties, for UTF-8 input (any input is handled without a crash):
// - shorten() gives valid UTF-8 of at most the limit in code points: the text trimmed of Unicode white
//   space when it fits, else a prefix of the trimmed text without trailing white space, and "…";
// - a find item's text is valid UTF-8 of at most 93 code points, begins with "● " when the find is
//   unread, and is what the status-bar menu shows for it.
#include "fuzz_app.h"

#include "lib/records.h"
#include "lib/status_icon.h"

namespace {

using fuzz_support::require;

// The Unicode White_Space property, written out from PropList.txt.
bool white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that ends / begins at a position of well-formed UTF-8, and its length.
std::pair<char32_t, std::size_t> last_point(std::string_view text)
{
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const std::size_t length = text.size() - start;
    const auto lead = static_cast<unsigned char>(text[start]);
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[start + k]) & 0x3Fu);
    return {value, length};
}

std::pair<char32_t, std::size_t> first_point(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
    return {value, length};
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && white_space(first_point(text).first))
        text.remove_prefix(first_point(text).second);
    while (!text.empty() && white_space(last_point(text).first))
        text.remove_suffix(last_point(text).second);
    return text;
}

void check_shortened(std::string_view text, std::size_t max)
{
    const std::string out = shell::shorten(text, max);
    if (!fuzz_support::valid_utf8(text))
        return;
    require(fuzz_support::valid_utf8(out), "shorten() keeps UTF-8 valid", out);
    require(fuzz_support::code_point_count(out) <= max, "shorten() stays within the limit", out);
    const std::string_view whole = trimmed(text);
    if (fuzz_support::code_point_count(whole) <= max) {
        require(out == whole, "a text that fits is only trimmed", out);
        return;
    }
    constexpr std::string_view ellipsis = "…";
    require(out.ends_with(ellipsis), "a cut text ends in an ellipsis", out);
    const std::string_view piece = std::string_view(out).substr(0, out.size() - ellipsis.size());
    require(whole.starts_with(piece), "a cut text is a prefix of the trimmed text", out);
    require(piece.empty() || !white_space(last_point(piece).first), "a cut text has no white space before the ellipsis", out);
    // The prefix is as long as it can be: max - 1 code points, less only the white space trimmed.
    const std::string_view rest = whole.substr(piece.size());
    std::size_t dropped = 0;
    for (std::string_view tail = rest; !tail.empty() && white_space(first_point(tail).first); ++dropped)
        tail.remove_prefix(first_point(tail).second);
    require(fuzz_support::code_point_count(piece) + dropped >= max - 1, "a cut keeps max - 1 characters before trimming", out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::SharedApp shared;
    if (size == 0)
        return 0;
    const std::size_t max = 1 + (data[0] & 0x7F);
    const bool unread = (data[0] & 0x80) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const shell::Find find{std::string(rest.substr(0, nul)),
                           nul == std::string_view::npos ? std::string() : std::string(rest.substr(nul + 1)), "/s/1", unread};

    check_shortened(rest, max);
    check_shortened(find.title, 60);
    check_shortened(find.stream, 28);

    const std::string text = shell::find_text(find);
    if (fuzz_support::valid_utf8(find.title) && fuzz_support::valid_utf8(find.stream)) {
        require(fuzz_support::valid_utf8(text), "a find text is valid UTF-8", text);
        require(fuzz_support::code_point_count(text) <= 93, "a find text has at most 93 characters", text);
    }
    require(!unread || text.starts_with("● "), "an unread find begins with its mark", text);

    host::App& app = shared.fresh();
    host::Result<host::Menu> menu = shell::tray_menu(app, {find}, shell::SignedIn::yes);
    require(menu && menu->items.size() == 7 && menu->items[1].text == text, "the menu shows the find text as it is");
    return 0;
}
