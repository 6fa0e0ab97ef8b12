// The update transport's URL rule and what becomes of a downloaded package.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/windows/update_transport.hpp"
#include "self_heal/tests/update_url_cases.hpp"

namespace quillet::platform::windows {
namespace {

using self_heal::http_policy;

// A package with the Windows Installer signature; nothing here ever runs it.
const std::vector<std::uint8_t> installer_package{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 'm', 's', 'i'};

// Counts .msi files in the package folder; with the error_code overload a folder that cannot be
// opened yields no entries, so the count is 0.
std::size_t packages_left()
{
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(winhttp_updater_transport::package_folder(), error)) {
        count += entry.path().extension() == ".msi" ? 1 : 0;
    }
    return count;
}

TEST(updater_transport_test, only_https_or_loopback_http_in_development)
{
    // Runs the shared URL cases against this platform's check_update_url.
    test_cases::expect_update_url_rule(check_update_url);
    EXPECT_EQ(self_heal::http_policy_for_this_build(), http_policy::https_only)
        << "the test build is not a development build";

    // The transport applies the rule before it connects anywhere.
    winhttp_updater_transport release(
        "Quillet Time tests", [] {}, http_policy::https_only);
    // Even loopback http is refused once the transport is built with https_only, and the error
    // text names the refused URL.
    EXPECT_EQ(release.fetch("http://127.0.0.1:9/downloads/updater.json").error_text(),
              "updates are only downloaded over https: http://127.0.0.1:9/downloads/updater.json");
    EXPECT_EQ(release.download("http://time.quillet.app/quillet-time.msi", {}).error_text(),
              "updates are only downloaded over https: http://time.quillet.app/quillet-time.msi");
}

// The fourth constructor argument stands in for starting the installer, so nothing is ever run;
// here it records the path, notes whether the file exists at that moment, and then fails.
TEST(updater_transport_test, a_package_whose_installer_cannot_start_is_deleted_at_once)
{
    std::wstring handed_over;
    bool existed_for_installer = false;
    bool exited = false;
    winhttp_updater_transport transport(
        "Quillet Time tests", [&] { exited = true; }, http_policy::https_only,
        [&](const std::wstring& path) -> status {
            handed_over = path;
            existed_for_installer = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
            return make_error("cannot start the Windows Installer");
        });
    EXPECT_EQ(transport.install(installer_package).error_text(), "cannot start the Windows Installer");
    EXPECT_TRUE(existed_for_installer);
    // After the failed start the handed-over file and every other .msi are gone, and the exit
    // callback did not run.
    EXPECT_EQ(GetFileAttributesW(handed_over.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(packages_left(), 0u);
    EXPECT_FALSE(exited);
}

TEST(updater_transport_test, a_package_that_was_installed_is_deleted_at_the_next_start)
{
    std::wstring handed_over;
    bool exited = false;
    {
        winhttp_updater_transport transport(
            "Quillet Time tests", [&] { exited = true; }, http_policy::https_only,
            [&](const std::wstring& path) -> status {
                handed_over = path;
                return ok();
            });
        // ASSERT rather than EXPECT, since the checks below rely on handed_over having been set by
        // the launcher.
        ASSERT_TRUE(transport.install(installer_package));
        EXPECT_TRUE(exited);
        // The installer still needs its package while it runs.
        EXPECT_NE(GetFileAttributesW(handed_over.c_str()), INVALID_FILE_ATTRIBUTES);
        // The package sits in package_folder, the place a later start looks in.
        EXPECT_EQ(std::filesystem::path(handed_over).parent_path(),
                  std::filesystem::path(winhttp_updater_transport::package_folder()));
    }
    // The program comes back once the installer is done.
    winhttp_updater_transport next_start(
        "Quillet Time tests", [] {}, http_policy::https_only);
    // Constructing a new transport was enough to remove the package left by the earlier install.
    EXPECT_EQ(GetFileAttributesW(handed_over.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(packages_left(), 0u);
}

} // namespace
} // namespace quillet::platform::windows
