#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace quillet::service::http {

// Cross-origin access for the desktop shell's page origins and configured web origins only.
class cors_policy {
public:
    explicit cors_policy(std::vector<std::string> extra_origins);
    bool allows(const std::string& origin) const;
    // Adds the headers for an allowed origin; answers a preflight completely. Returns true when the
    // request was a preflight and has been answered.
    bool apply(const httplib::Request& req, httplib::Response& res) const;

private:
    std::vector<std::string> m_origins;
};

} // namespace quillet::service::http
