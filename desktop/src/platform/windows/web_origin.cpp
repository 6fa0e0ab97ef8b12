/*
 * Extracts the path of a URL on the embedded origin, always starting it with a slash.
 */
#include "platform/windows/web_origin.hpp"

namespace quillet::platform::windows {

std::optional<std::string> embedded_path_of(const std::string& url)
{
    if (origin_of(url) != embedded_origin) {
        return std::nullopt;
    }
    const auto path_start = url.find_first_of("/?#", url.find("://") + 3);
    if (path_start == std::string::npos) {
        return std::string("/");
    }
    std::string path = url.substr(path_start);
    // A query or fragment right after the host, as in "?x", becomes "/?x".
    if (path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    return path;
}

} // namespace quillet::platform::windows
