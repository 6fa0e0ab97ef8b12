/*
 * Checks the text helpers behind the autostart desktop entry: Exec quoting, the generated entry,
 * the enabled check on existing entries and the choice of directory.
 */
#include <gtest/gtest.h>

#include "shortcut/autostart_entry.hpp"

namespace quillet::shortcut {
namespace {

TEST(AutostartEntry, ExecArgumentsAreQuotedWhenNeeded)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/quillet-time", "/usr/bin/quillet-time"},
        {"/opt/Quillet Time/quillet-time", "\"/opt/Quillet Time/quillet-time\""},
        {"/home/a$b/q", "\"/home/a\\$b/q\""},
        {"/x/\"q\"", "\"/x/\\\"q\\\"\""},
        {"/x/back\\slash", "\"/x/back\\\\slash\""},
        {"/x/100%/q", "/x/100%%/q"},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(exec_argument(argument), quoted) << argument;
    }
}

TEST(AutostartEntry, EntryStartsTheExecutable)
{
    // The single backslash in this path appears four times in the Exec line: the Exec quoting
    // doubles it, and the entry's own value escaping doubles it again.
    const auto text = autostart_entry("Quillet Time", "/opt/Quillet Time/a\\b");
    EXPECT_EQ(text, "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Version=1.0\n"
                    "Name=Quillet Time\n"
                    "Exec=\"/opt/Quillet Time/a\\\\\\\\b\"\n"
                    "Terminal=false\n"
                    "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(entry_is_enabled(text));
}

TEST(AutostartEntry, SwitchedOffEntriesCountAsDisabled)
{
    // Only keys in the [Desktop Entry] group count. Spaces around "=" and a CRLF line ending are
    // tolerated, while the same key under another group or in a comment line leaves the entry
    // enabled.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[Desktop Entry]\nExec=q\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\r\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\n", true},
    };
    for (const auto& [text, enabled] : cases) {
        EXPECT_EQ(entry_is_enabled(text), enabled) << text;
    }
}

TEST(AutostartEntry, DirectoryFollowsTheBaseDirectoryRules)
{
    // XDG_CONFIG_HOME is used only when it is absolute. An empty or relative value falls back to
    // HOME/.config, and the call fails when no absolute value is available.
    EXPECT_EQ(*autostart_directory("/cfg", "/home/u"), "/cfg/autostart");
    EXPECT_EQ(*autostart_directory(std::nullopt, "/home/u"), "/home/u/.config/autostart");
    EXPECT_EQ(*autostart_directory("", "/home/u"), "/home/u/.config/autostart");
    EXPECT_EQ(*autostart_directory("relative", "/home/u"), "/home/u/.config/autostart");
    EXPECT_FALSE(autostart_directory(std::nullopt, std::nullopt));
    EXPECT_FALSE(autostart_directory("relative", "also-relative"));
}

} // namespace
} // namespace quillet::shortcut
