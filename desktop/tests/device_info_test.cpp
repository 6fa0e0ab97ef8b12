/*
 * Checks how device facts are built from raw platform inputs, using hand-made command results in
 * place of real programs: the Windows machine name from an environment value with a fallback to
 * hostname output, the OS version parsed from ver output, the Linux name and version from hostname
 * and os-release text, and the fixed JSON shape sent to the page. It also checks UTF-8 validation
 * and how auth callback deep links turn into the payload given to the page.
 */
#include <gtest/gtest.h>

#include "auth_deeplink/auth_callback.hpp"
#include "lib/deep_link.hpp"
#include "platform/device_info.hpp"

namespace quillet {
namespace {

using platform::process_output;

// Stands for a program that started and printed text; the exit code defaults to success so most
// rows only give the output.
result<process_output> printed(std::string text, int exit_code = 0)
{
    return process_output{exit_code, std::move(text)};
}
// Stands for a program that could not be started at all, so the builder gets an error instead of
// output.
result<process_output> cannot_start()
{
    return make_error("program not found");
}

TEST(WindowsDeviceInfo, MachineNameRules)
{
    struct row {
        std::optional<std::string> computername;
        result<process_output> hostname;
        const char* expected;
    };
    // Each row pairs the environment value and the hostname result with the expected name. A value
    // that is not blank is used exactly as given, while a blank, empty or unset one falls back to
    // the trimmed hostname output. A failing exit, output that is not valid text, or a program
    // that cannot start all end at the fixed fallback name.
    const std::vector<row> rows{
        {"DESK-01", printed("other\r\n"), "DESK-01"},
        {" DESK 01 ", printed("other"), " DESK 01 "}, // kept unchanged when not blank
        {"   ", printed("  host-from-program \r\n"), "host-from-program"},
        {"", printed("host-from-program"), "host-from-program"},
        {std::nullopt, printed("host\n"), "host"},
        {std::nullopt, printed("host\n", 1), "This computer"},
        {std::nullopt, printed("\xff\xfehost"), "This computer"},
        {std::nullopt, cannot_start(), "This computer"},
    };
    for (const auto& r : rows) {
        // The ver result is always a failure here, so only the name rules are exercised.
        const auto info = windows_device_info(r.computername, r.hostname, cannot_start());
        EXPECT_EQ(info.machine_name, r.expected) << r.computername.value_or("<unset>");
    }
}

TEST(WindowsDeviceInfo, VersionFromVer)
{
    struct row {
        result<process_output> ver;
        std::optional<std::string> expected;
    };
    // The version is read from inside the bracket after the word Version, and trailing brackets
    // are ignored. A bracket with another word, empty output, a non-zero exit, text that is not
    // valid, or a failed start all give no version.
    const std::vector<row> rows{
        {printed("\r\nMicrosoft Windows [Version 10.0.22631.4317]\r\n"), "10.0.22631.4317"},
        {printed("Microsoft Windows [Version 10.0.19045.2965]]]"), "10.0.19045.2965"},
        {printed("Microsoft Windows [Versão 10.0.19045]"), std::nullopt},
        {printed(""), std::nullopt},
        {printed("Microsoft Windows [Version 10.0.1]", 1), std::nullopt},
        {printed("[Version \xff]"), std::nullopt},
        {cannot_start(), std::nullopt},
    };
    for (const auto& r : rows) {
        // Name and OS family stay fixed whatever ver returns.
        const auto info = windows_device_info("PC", cannot_start(), r.ver);
        EXPECT_EQ(info.os_version, r.expected);
        EXPECT_EQ(info.os_name, "Windows");
        EXPECT_EQ(info.architecture, "x86_64");
    }
}

TEST(DeviceInfo, SerialisesInContractOrder)
{
    // Keys must come out in this order and in camelCase, and a missing version is written as null
    // rather than left out.
    device_info info{"PC", "Windows", std::nullopt, "x86_64"};
    EXPECT_EQ(to_json(info).dump(),
              R"({"machineName":"PC","osName":"Windows","osVersion":null,"architecture":"x86_64"})");
}

TEST(LinuxDeviceInfo, HostNameAndOsRelease)
{
    // The hostname loses its trailing newline, and VERSION_ID loses its quotes while the other
    // os-release keys are ignored.
    const auto info = linux_device_info("workstation\n", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    EXPECT_EQ(info.machine_name, "workstation");
    EXPECT_EQ(info.os_name, "Linux");
    EXPECT_EQ(info.os_version, "12");
    EXPECT_EQ(info.architecture, "x86_64");
    EXPECT_EQ(linux_device_info("", std::nullopt).machine_name, "This computer");
    EXPECT_EQ(linux_device_info("h", std::nullopt).os_version, std::nullopt);
    EXPECT_EQ(os_release_version_id("ID=arch\n"), std::nullopt);
    EXPECT_EQ(os_release_version_id("VERSION_ID=24.04\n"), "24.04");
    // The key must start its line, so XVERSION_ID is skipped, and single quotes are stripped just
    // like double ones.
    EXPECT_EQ(os_release_version_id("XVERSION_ID=1\nVERSION_ID='3.19'"), "3.19");
}

TEST(Utf8, Validation)
{
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("žluťoučký ✓ 𝄞"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));         // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(is_valid_utf8("\xe2\x82"));         // truncated
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80")); // above U+10FFFF
}

TEST(DeepLink, AuthCallbackFromUrl)
{
    struct row {
        const char* url;
        std::optional<std::string> payload;
    };
    // Only the first value of a repeated key counts, a plus sign becomes a space, and broken
    // percent escapes stay as written. A bare key gives an empty value, and keys are
    // percent-decoded too. Text after the hash is not read as query, and a link with neither code
    // nor error gives no callback.
    const std::vector<row> rows{
        {"quillettime://auth?code=a%2Bb&state=x", R"({"code":"a+b","error":null})"},
        {"quillettime://auth?error=access_denied", R"({"code":null,"error":"access_denied"})"},
        {"quillettime://auth?code=first&code=second&error=e", R"({"code":"first","error":"e"})"},
        {"quillettime://auth?code=a+b%zz%4", R"({"code":"a b%zz%4","error":null})"},
        {"quillettime://auth?&&code&x=1", R"({"code":"","error":null})"},
        {"quillettime://auth?c%6fde=1", R"({"code":"1","error":null})"},
        {"quillettime://auth?x=1#code=2", std::nullopt},
        {"quillettime://", std::nullopt},
        {"quillettime://auth?state=x", std::nullopt},
    };
    for (const auto& r : rows) {
        auto callback = auth::callback_from_url(r.url);
        // Printing the URL on failure tells the rows apart.
        EXPECT_EQ(callback ? std::optional<std::string>(auth::to_payload(*callback).dump()) : std::nullopt, r.payload)
            << r.url;
    }
    // The scheme matches whatever its letter case, and other schemes or plain flags are not deep
    // links.
    EXPECT_TRUE(is_deep_link("QuilletTime://auth"));
    EXPECT_FALSE(is_deep_link("https://quillettime"));
    EXPECT_FALSE(is_deep_link("--flag"));
}

} // namespace
} // namespace quillet
