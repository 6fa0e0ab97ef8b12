#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/updater_transport.hpp"
#include "self_heal/update_url.hpp"

namespace quillet::platform::windows {

// True for a Windows Installer package (an OLE compound file).
bool is_windows_installer_package(std::span<const std::uint8_t> package);

// Whether `url` may be requested under `policy`: WinHTTP parses it, the shared rule
// (check_update_url_parts) decides.
status check_update_url(const std::string& url, self_heal::http_policy policy);

// Starts the installer on a package file and returns once it runs.
using installer_launcher = std::function<status(const std::wstring& package_path)>;

// Downloads over WinHTTP (TLS with the system's certificate checks, the system proxy)
// and installs a verified update by handing the package to the Windows Installer in
// passive mode; the program then exits so its files can be replaced.
//
// Packages are written to a folder of their own under the user's temporary folder. One
// whose installer cannot be started is deleted at once; one whose installer ran is
// deleted by the next transport made (the next start, after the installer is done) or the
// next install.
class winhttp_updater_transport final : public updater_transport {
public:
    // `exit_for_installer` ends the process once the installer runs; tests replace it and
    // `launch_installer` (msiexec when empty).
    winhttp_updater_transport(std::string user_agent, std::function<void()> exit_for_installer,
                              self_heal::http_policy policy = self_heal::http_policy_for_this_build(),
                              installer_launcher launch_installer = {});

    // The folder packages are written to.
    static std::wstring package_folder();

    static constexpr std::uint64_t max_manifest_bytes = 1 << 20;
    static constexpr std::uint64_t max_package_bytes = 512ull << 20;

private:
    result<http_response> fetch_impl(const std::string& url) override;
    result<http_response> download_impl(const std::string& url, const download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    result<http_response> get(const std::string& url, std::uint64_t limit, const download_progress* progress);

    std::string m_user_agent;
    std::function<void()> m_exit_for_installer;
    self_heal::http_policy m_policy;
    installer_launcher m_launch_installer;
};

} // namespace quillet::platform::windows
