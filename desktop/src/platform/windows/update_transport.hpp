#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/updater_transport.hpp"

namespace quillet::platform::windows {

// True for a Windows Installer package (an OLE compound file).
bool is_windows_installer_package(std::span<const std::uint8_t> package);

// Downloads over WinHTTP (TLS with the system's certificate checks, the system proxy)
// and installs a verified update by handing the package to the Windows Installer in
// passive mode; the program then exits so its files can be replaced.
class winhttp_updater_transport final : public updater_transport {
public:
    // `exit_for_installer` ends the process once the installer runs (tests replace it).
    winhttp_updater_transport(std::string user_agent, std::function<void()> exit_for_installer);

    static constexpr std::uint64_t max_manifest_bytes = 1 << 20;
    static constexpr std::uint64_t max_package_bytes = 512ull << 20;

private:
    result<http_response> fetch_impl(const std::string& url) override;
    result<http_response> download_impl(const std::string& url, const download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    result<http_response> get(const std::string& url, std::uint64_t limit, const download_progress* progress);

    std::string m_user_agent;
    std::function<void()> m_exit_for_installer;
};

} // namespace quillet::platform::windows
