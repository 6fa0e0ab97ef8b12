/*
 * Decides where a window's web view may go. origin_of cuts a URL down to scheme and authority, and
 * decide_navigation compares that against the embedded and development origins. It then falls back
 * on is_openable_url to pick between a silent block and opening the URL externally.
 */
#include "platform/navigation.hpp"

#include "platform/opener.hpp"

namespace quillet::platform {

std::string origin_of(const std::string& url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) {
        return {};
    }
    const auto authority_start = scheme_end + 3;
    const auto authority_end = url.find_first_of("/?#", authority_start);
    std::string origin = url.substr(0, authority_end);
    // Lower-case scheme and host, as browsers report origins.
    for (auto& c : origin) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // User information never belongs to an origin; a URL carrying it is not ours.
    if (origin.find('@', authority_start) != std::string::npos || authority_start == origin.size()) {
        return {};
    }
    // Only https drops its default port; an http URL keeps ":80".
    constexpr std::string_view default_https_port = ":443";
    if (origin.rfind("https://", 0) == 0 && origin.size() > default_https_port.size() &&
        origin.compare(origin.size() - default_https_port.size(), default_https_port.size(), default_https_port) == 0) {
        origin.resize(origin.size() - default_https_port.size());
    }
    return origin;
}

navigation_verdict decide_navigation(const navigation_request& request, std::string_view embedded_origin,
                                     std::string_view dev_server_origin)
{
    // New-window requests skip this branch, so they never proceed, even to the embedded origin.
    if (request.kind != navigation_kind::new_window) {
        const std::string origin = origin_of(request.url);
        const bool own = origin == embedded_origin || (!dev_server_origin.empty() && origin == dev_server_origin);
        if (own || request.url == "about:blank" || request.url == "about:srcdoc") {
            return navigation_verdict::proceed;
        }
    }
    // Excluding the embedded origin matters when it is https (WebView2), which is_openable_url
    // would accept. A click on such a link is only blocked.
    if (request.started_by != initiator::user_gesture || !is_openable_url(request.url) ||
        origin_of(request.url) == embedded_origin) {
        return navigation_verdict::block;
    }
    return navigation_verdict::block_and_open_externally;
}

} // namespace quillet::platform
