/*
 * Checks whether a URL's scheme is one the shell may hand to the system handler. Web links must
 * also carry "//", and URLs with NUL, CR or LF are refused.
 */
#include "platform/opener.hpp"

#include <array>
#include <cctype>

namespace quillet::platform {

bool is_openable_url(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    constexpr std::array<std::string_view, 4> allowed{"http", "https", "mailto", "tel"};
    for (auto candidate : allowed) {
        if (scheme == candidate) {
            // Web links need a host; a bare "http:" would hand the system nothing useful.
            if ((scheme == "http" || scheme == "https") && url.substr(colon + 1, 2) != "//") {
                return false;
            }
            // The length is given explicitly so the embedded NUL is part of the set.
            return url.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
        }
    }
    return false;
}

} // namespace quillet::platform
