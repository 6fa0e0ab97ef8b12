#pragma once

// The update URL rule, checked through each backend's own URL parser: the Linux transport
// parses with libcurl, the Windows one with WinHTTP, and both must let through exactly
// the same URLs. Each backend's test passes its check_update_url.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "self_heal/update_url.hpp"

namespace quillet::test_cases {

using update_url_check = std::function<status(const std::string& url, self_heal::http_policy policy)>;

inline void expect_update_url_rule(const update_url_check& check)
{
    using self_heal::http_policy;
    enum class verdict {
        allowed,
        // Refused as plain http: "updates are only downloaded over https: <url>".
        refused_as_http,
        // Refused for any reason (some parsers do not know the scheme at all); the text
        // still names the URL.
        refused,
    };
    struct url_case {
        std::string url;
        http_policy policy;
        verdict expected;
    };
    const std::vector<url_case> cases = {
        {"https://time.quillet.app/downloads/updater.json", http_policy::https_only, verdict::allowed},
        {"https://time.quillet.app/downloads/updater.json", http_policy::allow_loopback_http, verdict::allowed},
        {"HTTPS://time.quillet.app/downloads/updater.json", http_policy::https_only, verdict::allowed},
        {"https://127.0.0.1:18765/downloads/updater.json", http_policy::https_only, verdict::allowed},
        {"http://time.quillet.app/downloads/updater.json", http_policy::https_only, verdict::refused_as_http},
        {"http://time.quillet.app/downloads/updater.json", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://127.0.0.1:18765/downloads/updater.json", http_policy::https_only, verdict::refused_as_http},
        {"http://127.0.0.1:18765/downloads/updater.json", http_policy::allow_loopback_http, verdict::allowed},
        {"http://127.0.0.1/quillet-time.msi", http_policy::allow_loopback_http, verdict::allowed},
        {"http://localhost:18765/x", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://127.0.0.2:18765/x", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://[::1]:18765/x", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://127.0.0.1.example.test/x", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://127.0.0.1@evil.test/x", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"http://evil.test/?next=http://127.0.0.1/", http_policy::allow_loopback_http, verdict::refused_as_http},
        {"file:///etc/passwd", http_policy::allow_loopback_http, verdict::refused},
        {"ftp://127.0.0.1/x", http_policy::allow_loopback_http, verdict::refused},
        {"not a url", http_policy::allow_loopback_http, verdict::refused},
        {"", http_policy::allow_loopback_http, verdict::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.policy == http_policy::https_only ? " (https only)" : " (loopback http allowed)"));
        const auto outcome = check(c.url, c.policy);
        switch (c.expected) {
        case verdict::allowed:
            EXPECT_TRUE(outcome) << outcome.error_text();
            break;
        case verdict::refused_as_http:
            EXPECT_EQ(outcome.error_text(), "updates are only downloaded over https: " + c.url);
            break;
        case verdict::refused:
            ASSERT_FALSE(outcome);
            EXPECT_TRUE(outcome.error_text().ends_with(": " + c.url)) << outcome.error_text();
            break;
        }
    }
}

} // namespace quillet::test_cases
