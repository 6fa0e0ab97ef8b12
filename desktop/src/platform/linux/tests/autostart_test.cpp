/*
 * Checks the XDG autostart entry against a temporary folder: enable writes an entry file that
 * is_enabled then reads back, and disable removes it. Each test gets its own folder from mkdtemp,
 * which TearDown deletes whole. The last test instead builds the store from the XDG_CONFIG_HOME
 * environment variable.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/autostart.hpp"

namespace quillet::shortcut {
namespace {

struct LinuxAutostartTest : ::testing::Test {
    std::filesystem::path root;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-autostart-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable string;
        // a null result stops SetUp here.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(LinuxAutostartTest, EnableDisableAndAsk)
{
    // The executable path has a space in it, so the Exec line must quote it.
    xdg_autostart autostart(root / "config" / "autostart", "/opt/Quillet Time/quillet-time");
    EXPECT_EQ(*autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(*autostart.is_enabled(), true);
    // The file name is fixed and does not depend on the executable path.
    EXPECT_EQ(autostart.entry_path(), root / "config" / "autostart" / "com.quillet.time.desktop");

    std::ifstream file(autostart.entry_path());
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The whole path is wrapped in double quotes and the line ends with a newline.
    EXPECT_NE(text.find("Exec=\"/opt/Quillet Time/quillet-time\"\n"), std::string::npos);

    ASSERT_TRUE(autostart.enable()) << "enabling twice replaces the entry";
    ASSERT_TRUE(autostart.disable());
    EXPECT_EQ(*autostart.is_enabled(), false);
    EXPECT_TRUE(autostart.disable()) << "a missing entry counts as disabled";
    // No temporary files are left behind.
    EXPECT_TRUE(std::filesystem::is_empty(root / "config" / "autostart"));
}

TEST_F(LinuxAutostartTest, EntryHiddenByTheUserIsNotEnabled)
{
    xdg_autostart autostart(root, "/usr/bin/q");
    // The entry is written by hand, as a user would edit it, with Hidden=true.
    std::ofstream(root / "com.quillet.time.desktop") << "[Desktop Entry]\nExec=q\nHidden=true\n";
    EXPECT_EQ(*autostart.is_enabled(), false);
}

TEST_F(LinuxAutostartTest, FolderThatCannotBeMadeIsAnError)
{
    // A file where the folder should be stops even a privileged user.
    std::ofstream(root / "blocked") << "not a folder";
    xdg_autostart autostart(root / "blocked" / "autostart", "/usr/bin/q");
    auto outcome = autostart.enable();
    ASSERT_FALSE(outcome);
    // The error text names the blocking path, so the user can find it.
    EXPECT_NE(outcome.error_text().find((root / "blocked").string()), std::string::npos);
    // Both an error and a false answer pass here; only a true answer fails.
    EXPECT_FALSE(autostart.is_enabled() && *autostart.is_enabled());
}

TEST_F(LinuxAutostartTest, CurrentUserFollowsTheEnvironment)
{
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    auto autostart = xdg_autostart::for_current_user();
    ASSERT_TRUE(autostart) << autostart.error_text();
    EXPECT_EQ((*autostart)->entry_path(), root / "autostart" / "com.quillet.time.desktop");
}

} // namespace
} // namespace quillet::shortcut
