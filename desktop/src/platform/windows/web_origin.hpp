#pragma once

// The embedded origin of the Windows web views and the paths on it. Plain C++ without
// Windows headers, so the rules are checked on every platform.
#include <optional>
#include <string>
#include <string_view>

#include "platform/navigation.hpp"

namespace quillet::platform::windows {

// The origin the embedded web client is served from inside the web view.
inline constexpr const char* embedded_origin = "https://quillet.localhost";

// The path and query of a URL on the embedded origin ("/app.html?x"); nullopt for other origins.
std::optional<std::string> embedded_path_of(const std::string& url);

// The shared rule with this backend's embedded origin.
inline navigation_verdict decide_navigation(const navigation_request& request, std::string_view dev_server_origin)
{
    return platform::decide_navigation(request, embedded_origin, dev_server_origin);
}

} // namespace quillet::platform::windows
