// The host's shortcut notation for menu items ("CmdOrCtrl+R", "Shift+CmdOrCtrl+Z", "F11"), read once
// for every back end: a back end maps the result to its own key codes and never reads the text itself.
#pragma once

#include "host/result.h"

#include <cstdint>
#include <string_view>

namespace host {

// Modifier bits. CmdOrCtrl (and CommandOrControl) is the Command key on macOS and Control elsewhere;
// Cmd, Command, Super and Meta are the Command (logo) key everywhere.
enum Modifier : std::uint8_t {
    modifier_command_or_control = 1,
    modifier_control = 2,
    modifier_alt = 4,
    modifier_shift = 8,
    modifier_super = 16,
};

enum class NamedKey {
    none, plus, minus, space, tab, enter, escape, backspace, delete_key, insert, home, end, page_up, page_down,
    up, down, left, right,
};

struct Shortcut {
    std::uint8_t modifiers = 0; // Modifier bits
    char character = 0;         // a printable ASCII key, letters in lower case; 0 for the other kinds
    int function_key = 0;       // 1 to 24 for F1 to F24
    NamedKey named = NamedKey::none;
};

// Parts are joined by "+", modifiers first, the key last; names are read without regard to letter case,
// and a trailing "++" is the plus key. A key other than a function key needs CmdOrCtrl, Control, Alt or
// Super, since the window sees a shortcut before the page does and a bare key would take typing from
// it. Fails with ErrorCode::invalid_argument naming the text and the reason.
Result<Shortcut> parse_shortcut(std::string_view text);

} // namespace host
