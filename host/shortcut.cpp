/*
 * Turns accelerator text such as "Shift+CmdOrCtrl+Z" into a Shortcut. parse_shortcut splits the
 * text on "+", reads every part but the last through modifier_named and the last through
 * key_named, and both ignore ASCII letter case. Modifier bits are ORed together, so their order
 * and any repeats do not change the result. The helpers keep no state, and every failure comes
 * from shortcut_error as invalid_argument quoting the whole text.
 */
#include "host/shortcut.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace host {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<std::uint8_t> modifier_named(std::string_view name)
{
    const std::string key = lower(name);
    if (key == "cmdorctrl" || key == "commandorcontrol")
        return modifier_command_or_control;
    if (key == "ctrl" || key == "control")
        return modifier_control;
    if (key == "alt" || key == "option")
        return modifier_alt;
    if (key == "shift")
        return modifier_shift;
    if (key == "super" || key == "meta" || key == "cmd" || key == "command")
        return modifier_super;
    return std::nullopt;
}

std::optional<Shortcut> key_named(std::string_view name)
{
    Shortcut key;
    if (name.size() == 1) {
        const char c = name[0];
        // Rejects space, control bytes, DEL and any non-ASCII byte whether char is signed or not;
        // "+" alone is refused here because parse_shortcut passes it in as "Plus".
        if (c <= 0x20 || c >= 0x7f || c == '+')
            return std::nullopt;
        key.character = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return key;
    }
    const std::string text = lower(name);
    // Reads F1 to F24 as one or two digits with no leading zero, so "F0" and "F07" fail here and
    // "F25" fails the range check; a lone "F" is the letter, taken above.
    if (text.size() <= 3 && text[0] == 'f' && text.find_first_not_of("0123456789", 1) == std::string::npos &&
        text[1] != '0') {
        const int number = std::stoi(text.substr(1));
        if (number < 1 || number > 24)
            return std::nullopt;
        key.function_key = number;
        return key;
    }
    struct Named {
        std::string_view name;
        NamedKey key;
    };
    // Compared after lower-casing, so "PageUp" and "pageup" are one key; enter and return, escape
    // and esc are pairs of names for one key.
    static constexpr std::array<Named, 19> named{{
        {"plus", NamedKey::plus},       {"minus", NamedKey::minus},         {"space", NamedKey::space},
        {"tab", NamedKey::tab},         {"enter", NamedKey::enter},         {"return", NamedKey::enter},
        {"escape", NamedKey::escape},   {"esc", NamedKey::escape},          {"backspace", NamedKey::backspace},
        {"delete", NamedKey::delete_key}, {"insert", NamedKey::insert},     {"home", NamedKey::home},
        {"end", NamedKey::end},         {"pageup", NamedKey::page_up},      {"pagedown", NamedKey::page_down},
        {"up", NamedKey::up},           {"down", NamedKey::down},           {"left", NamedKey::left},
        {"right", NamedKey::right},
    }};
    for (const Named& entry : named) {
        if (text == entry.name) {
            key.named = entry.key;
            return key;
        }
    }
    return std::nullopt;
}

Error shortcut_error(std::string_view text, std::string_view why)
{
    return make_error(ErrorCode::invalid_argument,
                      "cannot parse accelerator \"" + std::string(text) + "\": " + std::string(why));
}

} // namespace

Result<Shortcut> parse_shortcut(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t plus = rest.find('+');
        // A "+" that is the whole remainder is the key itself, so "Ctrl++" splits into "Ctrl" and
        // "+".
        if (plus == std::string_view::npos || (plus == 0 && rest.size() == 1)) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.substr(0, plus));
        rest.remove_prefix(plus + 1);
        if (rest.empty())
            return shortcut_error(text, "it ends with \"+\" and names no key");
    }
    // Only the empty text gets here.
    if (parts.empty())
        return shortcut_error(text, "it names no key");

    std::uint8_t modifiers = 0;
    // Every part but the last is a modifier; the empty part that "Ctrl++A" yields between its two
    // "+" is reported as an unknown modifier.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::optional<std::uint8_t> modifier = modifier_named(parts[i]);
        if (!modifier)
            return shortcut_error(text, "unknown modifier \"" + std::string(parts[i]) + "\"");
        modifiers = static_cast<std::uint8_t>(modifiers | *modifier);
    }
    const std::string_view key_part = parts.back() == "+" ? std::string_view("Plus") : parts.back();
    std::optional<Shortcut> shortcut = key_named(key_part);
    if (!shortcut)
        return shortcut_error(text, "unknown key \"" + std::string(key_part) + "\"");
    shortcut->modifiers = modifiers;
    constexpr std::uint8_t command_keys = modifier_command_or_control | modifier_control | modifier_alt | modifier_super;
    // "Shift+A" fails, while "F11" and "Shift+F5" pass.
    if (shortcut->function_key == 0 && (modifiers & command_keys) == 0)
        return shortcut_error(text, "only a function key may go without CmdOrCtrl, Control, Alt or Super");
    return *shortcut;
}

} // namespace host
