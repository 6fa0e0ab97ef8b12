#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/updater_transport.hpp"

namespace quillet::self_heal {

enum class http_policy {
    // Release builds: every request over HTTPS with certificate checks.
    https_only,
    // Development builds: plain http is also allowed, to 127.0.0.1 only.
    allow_loopback_http,
};

struct transport_options {
    http_policy policy = http_policy::https_only;
    // The program file an installed update replaces.
    std::filesystem::path executable;
    std::uint64_t max_manifest_bytes = 1024 * 1024;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
};

// Downloads with libcurl and installs by writing the package next to the executable and
// renaming it over, so the program file is either the old one or the whole new one.
class posix_update_transport final : public platform::updater_transport {
public:
    explicit posix_update_transport(transport_options options);

    // The running program's own file.
    static std::filesystem::path current_executable();

private:
    result<platform::http_response> fetch_impl(const std::string& url) override;
    result<platform::http_response> download_impl(const std::string& url,
                                                  const platform::download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    result<platform::http_response> get(const std::string& url, std::uint64_t limit,
                                        const platform::download_progress* progress);

    transport_options m_options;
};

// Whether `url` may be requested under `policy`; the error names the URL.
status check_update_url(const std::string& url, http_policy policy);

} // namespace quillet::self_heal
