#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace quillet::self_heal {

enum class http_policy {
    // Release builds: every request over HTTPS with certificate checks.
    https_only,
    // Development builds: plain http is also allowed, to 127.0.0.1 only.
    allow_loopback_http,
};

// https_only, or allow_loopback_http in a development build: the one place both backends
// ask, so a release build can never be talked into plain http by one of them.
http_policy http_policy_for_this_build();

// What a backend's URL parser found in an update URL.
struct update_url_parts {
    // In lower case, as both parsers report it.
    std::string scheme;
    // The host alone: no user information, no port.
    std::string host;
};

// The one rule every update request follows, whatever parsed the URL: https always;
// plain http only to 127.0.0.1 and only under allow_loopback_http. `parts` is empty when
// the backend could not parse `url`. Every refusal names the URL.
status check_update_url_parts(const std::string& url, const std::optional<update_url_parts>& parts, http_policy policy);

} // namespace quillet::self_heal
