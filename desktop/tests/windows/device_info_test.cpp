// Device information as native_device_info reports it on Windows: the shared rules over the
// real COMPUTERNAME, "hostname.exe" and "cmd.exe /C ver".
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/device_info.hpp"
#include "platform/windows/process_runner.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

TEST(device_info_test, reads_the_real_computer_through_hostname_and_ver)
{
    create_process_runner runner;
    auto hostname = runner.run("hostname.exe", {});
    ASSERT_TRUE(hostname) << hostname.error_text();
    ASSERT_EQ(hostname->exit_code, 0);
    // The output of hostname.exe ends in a line break, so trimming gives the bare name the
    // fallback should produce.
    const std::string host = trim_white_space(hostname->standard_output);
    ASSERT_FALSE(host.empty());

    auto ver = runner.run("cmd.exe", {"/C", "ver"});
    ASSERT_TRUE(ver) << ver.error_text();
    ASSERT_EQ(ver->exit_code, 0);
    ASSERT_NE(ver->standard_output.find("Windows"), std::string::npos) << ver->standard_output;

    // A blank COMPUTERNAME falls back to hostname.exe.
    const auto blank = windows_device_info(std::string("   "), hostname, ver);
    EXPECT_EQ(blank.machine_name, host);
    EXPECT_EQ(blank.os_name, "Windows");
    EXPECT_EQ(blank.architecture, "x86_64");
    EXPECT_EQ(blank.os_version, windows_version_from_ver(ver->standard_output));
    // The branch follows the real output of ver, so the test holds both where ver prints a
    // bracketed Version and where it does not.
    if (ver->standard_output.find("Version ") != std::string::npos) {
        ASSERT_TRUE(blank.os_version);
        // A version that was found must not include the closing bracket of the ver banner.
        EXPECT_EQ(blank.os_version->find(']'), std::string::npos);
    } else {
        // Wine's "ver" prints "Microsoft Windows 6.1.7601" without the word Version.
        EXPECT_FALSE(blank.os_version);
    }

    wchar_t computer[256] = {};
    // Returns 0 when the variable is unset, and then only the fallback is tested. A non-blank
    // COMPUTERNAME must be used as it stands, ahead of hostname.exe.
    if (GetEnvironmentVariableW(L"COMPUTERNAME", computer, 256) > 0) {
        const auto named = windows_device_info(to_utf8_lossy(computer), hostname, ver);
        EXPECT_EQ(named.machine_name, to_utf8_lossy(computer));
    }
}

TEST(device_info_test, version_is_read_from_ver_output)
{
    // The cases cover CRLF framing, repeated closing brackets that must be cut at the first one, a
    // banner without the word Version, and empty output.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"\r\nMicrosoft Windows [Version 10.0.22631.4317]\r\n", "10.0.22631.4317"},
        {"Microsoft Windows [Version 10.0.19045.3803]]]", "10.0.19045.3803"},
        {"\r\nMicrosoft Windows 6.1.7601\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, version] : cases) {
        // Each input is trimmed first, so the CRLF around the first and third cases never reaches
        // the parser.
        EXPECT_EQ(windows_version_from_ver(trim_white_space(output)), version) << output;
    }
}

} // namespace
} // namespace quillet::platform::windows
