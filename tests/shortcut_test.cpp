// The host's shortcut notation, which both back ends read through parse_shortcut.
#include "host/shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row gives an accepted text and the fields it must parse to. Unset fields default to zero or
// none, so a row names only its one key. The rows show that letters come back lowercased ("N"
// gives 'n') and modifier names are case-insensitive. "Plus" and a trailing "++" both give
// NamedKey::plus, Option reads as alt, and Cmd and Meta together give only super.
TEST(Shortcut, ReadsModifiersAndOneKey)
{
    struct Row {
        const char* text;
        std::uint8_t modifiers;
        char character = 0;
        int function_key = 0;
        host::NamedKey named = host::NamedKey::none;
    };
    const std::vector<Row> rows{
        {"CmdOrCtrl+,", host::modifier_command_or_control, ','},
        {"CmdOrCtrl+N", host::modifier_command_or_control, 'n'},
        {"cmdorctrl+r", host::modifier_command_or_control, 'r'},
        {"Shift+CmdOrCtrl+Z", host::modifier_shift | host::modifier_command_or_control, 'z'},
        {"CommandOrControl+Plus", host::modifier_command_or_control, 0, 0, host::NamedKey::plus},
        {"Ctrl++", host::modifier_control, 0, 0, host::NamedKey::plus},
        {"F11", 0, 0, 11},
        {"Shift+F24", host::modifier_shift, 0, 24},
        {"Alt+Left", host::modifier_alt, 0, 0, host::NamedKey::left},
        {"Option+Esc", host::modifier_alt, 0, 0, host::NamedKey::escape},
        {"Super+Return", host::modifier_super, 0, 0, host::NamedKey::enter},
        {"Cmd+Meta+1", host::modifier_super, '1'},
    };
    for (const Row& row : rows) {
        // Every failure inside the loop is labelled with the row's text.
        SCOPED_TRACE(row.text);
        host::Result<host::Shortcut> shortcut = host::parse_shortcut(row.text);
        // ASSERT ends the test at the first refused text, since the reads below need a parsed
        // value.
        ASSERT_TRUE(shortcut) << shortcut.error().message;
        EXPECT_EQ(shortcut->modifiers, row.modifiers);
        EXPECT_EQ(shortcut->character, row.character);
        EXPECT_EQ(shortcut->function_key, row.function_key);
        EXPECT_EQ(shortcut->named, row.named);
    }
}

// Every refusal must carry invalid_argument and a message of the form: cannot parse accelerator
// "<text>": reason.
TEST(Shortcut, RefusesWhatNamesNoKeyOrWouldTakeTyping)
{
    struct Row {
        std::string text;
        const char* why; // nullptr: the message is not compared (it holds the NUL)
    };
    // The rows show that function keys run from F1 to F24 with no leading zero. A lone letter or
    // "+" needs CmdOrCtrl, Control, Alt or Super, and Shift alone is not enough. Every part before
    // the last "+" is read as a modifier, so in "CmdOrCtrl+R+S" the R is refused as a modifier.
    const std::vector<Row> rows{
        {"", "it names no key"},
        {"CmdOrCtrl+", "it ends with \"+\" and names no key"},
        {"Hyper+R", "unknown modifier \"Hyper\""},
        {"CmdOrCtrl+Nope", "unknown key \"Nope\""},
        {"CmdOrCtrl+F25", "unknown key \"F25\""},
        {"CmdOrCtrl+F0", "unknown key \"F0\""},
        {"CmdOrCtrl+F01", "unknown key \"F01\""},
        {"CmdOrCtrl+é", "unknown key \"é\""},
        {"CmdOrCtrl+ ", "unknown key \" \""},
        {std::string("CmdOrCtrl+\0", 11), nullptr},
        {"Shift", "unknown key \"Shift\""},
        {"+", "only a function key may go without CmdOrCtrl, Control, Alt or Super"},
        {"R", "only a function key may go without CmdOrCtrl, Control, Alt or Super"},
        {"Shift+R", "only a function key may go without CmdOrCtrl, Control, Alt or Super"},
        {"CmdOrCtrl+R+", "it ends with \"+\" and names no key"},
        {"CmdOrCtrl+R+S", "unknown modifier \"R\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host::Result<host::Shortcut> shortcut = host::parse_shortcut(row.text);
        ASSERT_FALSE(shortcut);
        EXPECT_EQ(shortcut.error().code, host::ErrorCode::invalid_argument);
        // Only the row holding the embedded NUL skips the message check. That row's text is built
        // with an explicit length of 11 so the NUL is kept.
        if (row.why) {
            EXPECT_EQ(shortcut.error().message, "cannot parse accelerator \"" + row.text + "\": " + std::string(row.why));
        }
    }
}

} // namespace
