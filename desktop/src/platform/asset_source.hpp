#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform {

// A response served to a window's web view for a path under the embedded origin.
struct served_asset {
    std::string content_type;
    std::string body;
    // The content security policy header; empty for non-HTML files.
    std::string content_security_policy;
};

// Where web views get their pages from. The backend registers it as the handler of the
// embedded origin; std::nullopt becomes a not-found response.
class asset_source {
public:
    virtual ~asset_source() = default;
    virtual std::optional<served_asset> serve(std::string_view request_path) const = 0;
};

} // namespace quillet::platform
