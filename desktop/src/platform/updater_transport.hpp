#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quillet::platform {

struct http_response {
    int status_code = 0;
    std::vector<std::uint8_t> body;
};

// Progress of a download: `content_length` once known (nullopt when the server did not
// say), then each received chunk's size.
struct download_progress {
    std::function<void(std::optional<std::uint64_t> content_length)> on_started;
    std::function<void(std::uint64_t chunk_length)> on_chunk;
};

// Network and installation primitives for the updater. Signature checks and version
// rules live above this layer; the transport only moves bytes.
class updater_transport {
public:
    virtual ~updater_transport() = default;

    result<http_response> fetch(const std::string& url)
    {
        if (auto checked = check_url(url); !checked) {
            return checked.failure();
        }
        return fetch_impl(url);
    }
    result<http_response> download(const std::string& url, const download_progress& progress)
    {
        if (auto checked = check_url(url); !checked) {
            return checked.failure();
        }
        return download_impl(url, progress);
    }
    // Replaces the installed program with the verified package. On success the caller
    // restarts the process.
    status install(std::span<const std::uint8_t> package)
    {
        if (package.empty()) {
            return make_error("update package is empty");
        }
        return install_impl(package);
    }

private:
    static status check_url(const std::string& url)
    {
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
            return make_error("update URL must be http or https: " + url);
        }
        return ok();
    }

    virtual result<http_response> fetch_impl(const std::string& url) = 0;
    virtual result<http_response> download_impl(const std::string& url, const download_progress& progress) = 0;
    virtual status install_impl(std::span<const std::uint8_t> package) = 0;
};

} // namespace quillet::platform
