/*
 * Checks parse_accelerator against input tables: accepted texts must print through to_string in
 * the expected canonical form, and rejected texts must fail with the exact error text given.
 */
#include <gtest/gtest.h>

#include "shortcut/accelerator.hpp"

namespace quillet::shortcut {
namespace {

TEST(Accelerator, ParsesToCanonicalForm)
{
    // Each pair is an input and its canonical output. Together they show aliases folding
    // (CommandOrControl, CmdOrCtrl and control to Ctrl; Meta, Cmd and Command to Super; option to
    // Alt) and a repeated modifier collapsing. Modifiers are printed as Ctrl, Alt, Shift, Super
    // whatever their input order, spaces around parts are dropped, and letters are upper-cased.
    // Return, Esc, ArrowUp, Del, Comma, Plus, KeyQ and Digit7 become Enter, Escape, Up, Delete,
    // ",", "+", Q and 7.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ctrl+Shift+T", "Ctrl+Shift+T"},
        {"CommandOrControl+Shift+T", "Ctrl+Shift+T"},
        {"CmdOrCtrl+Alt+Space", "Ctrl+Alt+Space"},
        {"control+option+f12", "Ctrl+Alt+F12"},
        {"Shift+Alt+Ctrl+Super+k", "Ctrl+Alt+Shift+Super+K"},
        {"Meta+1", "Super+1"},
        {"Cmd+Command+F24", "Super+F24"},
        {" Ctrl + Shift + T ", "Ctrl+Shift+T"},
        {"Alt+Shift+T", "Alt+Shift+T"},
        {"Ctrl+Shift+Space", "Ctrl+Shift+Space"},
        {"Ctrl+Return", "Ctrl+Enter"},
        {"Ctrl+Esc", "Ctrl+Escape"},
        {"Ctrl+ArrowUp", "Ctrl+Up"},
        {"Alt+PageDown", "Alt+PageDown"},
        {"Alt+Home", "Alt+Home"},
        {"Ctrl+Del", "Ctrl+Delete"},
        {"Ctrl+Insert", "Ctrl+Insert"},
        {"Ctrl+Backspace", "Ctrl+Backspace"},
        {"Ctrl+Tab", "Ctrl+Tab"},
        {"Ctrl+/", "Ctrl+/"},
        {"Ctrl+Comma", "Ctrl+,"},
        {"Ctrl++", "Ctrl++"},
        {"Ctrl+Plus", "Ctrl++"},
        {"Ctrl+KeyQ", "Ctrl+Q"},
        {"Ctrl+Digit7", "Ctrl+7"},
        {"F5", "F5"},
    };
    for (const auto& [text, canonical] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error_text();
        EXPECT_EQ(to_string(*parsed), canonical) << text;
    }
}

TEST(Accelerator, ExplainsWhatIsWrong)
{
    // Each message quotes the whole text and, where there is one, the offending part. "Ctrl++"
    // passes above as Ctrl plus the key "+", but "Ctrl++Shift" fails as an empty part and
    // "Ctrl+A++" as a second key. F24 passes while F0, F25 and F01 fail, and a non-ASCII key is
    // quoted byte for byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "shortcut is empty"},
        {"   ", "shortcut is empty"},
        {"Ctrl+", "shortcut \"Ctrl+\" has no key after the last \"+\""},
        {"Ctrl+Shift", "shortcut \"Ctrl+Shift\" has no key, only modifiers"},
        {"Ctrl++Shift", "shortcut \"Ctrl++Shift\" has an empty part between two \"+\""},
        {"Ctrl+Foo", "unknown key \"Foo\" in shortcut \"Ctrl+Foo\""},
        {"Ctrl+F25", "unknown key \"F25\" in shortcut \"Ctrl+F25\""},
        {"Ctrl+F0", "unknown key \"F0\" in shortcut \"Ctrl+F0\""},
        {"Ctrl+F01", "unknown key \"F01\" in shortcut \"Ctrl+F01\""},
        {"Ctrl+\xC3\xA9", "unknown key \"\xC3\xA9\" in shortcut \"Ctrl+\xC3\xA9\""},
        {"Ctrl+A+B", "shortcut \"Ctrl+A+B\" has more than one key (\"A\" and \"B\")"},
        {"T+Ctrl", "in shortcut \"T+Ctrl\" the modifier \"Ctrl\" must come before the key"},
        {"Ctrl+A++", "shortcut \"Ctrl+A++\" has more than one key (\"A\" and \"+\")"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error_text(), message) << text;
    }
}

TEST(Accelerator, DefaultParses)
{
    // register_default depends on default_shortcut parsing to Ctrl+Shift with the key "T".
    auto parsed = parse_accelerator(default_shortcut);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (platform::accelerator{platform::modifier::control | platform::modifier::shift, "T"}));
}

} // namespace
} // namespace quillet::shortcut
