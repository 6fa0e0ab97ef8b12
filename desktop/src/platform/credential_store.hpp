/*
 * Wraps the operating system's secret store behind a non-virtual interface: each public call first
 * runs check on the service and account, then forwards owned std::string copies to the backend's
 * private virtual *_impl. check rejects an empty service and an account that contains a NUL byte,
 * so bad keys fail the same way whatever backend is plugged in.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillet::platform {

// The operating system's secret store: one entry per (service, account) pair, no caching.
// Errors carry the store's own text unchanged.
class credential_store {
public:
    virtual ~credential_store() = default;

    // std::nullopt when no entry exists.
    result<std::optional<std::string>> get(std::string_view service, std::string_view account)
    {
        // An invalid key never reaches the backend; e.g. get("", "alice") fails here and get_impl
        // is not called.
        if (auto checked = check(service, account); !checked) {
            return checked.failure();
        }
        return get_impl(std::string(service), std::string(account));
    }
    status set(std::string_view service, std::string_view account, std::string_view secret)
    {
        if (auto checked = check(service, account); !checked) {
            return checked;
        }
        return set_impl(std::string(service), std::string(account), std::string(secret));
    }
    // A missing entry counts as success.
    status remove(std::string_view service, std::string_view account)
    {
        if (auto checked = check(service, account); !checked) {
            return checked;
        }
        return remove_impl(std::string(service), std::string(account));
    }

private:
    // Only the account is checked for NUL bytes; the service only has to be non-empty.
    static status check(std::string_view service, std::string_view account)
    {
        if (service.empty()) {
            return make_error("credential service name is empty");
        }
        // An embedded NUL would cut the account short once it is passed on as a C string, so
        // "a\0b" and "a" would name the same entry.
        if (account.find('\0') != std::string_view::npos) {
            return make_error("credential key contains a NUL character");
        }
        return ok();
    }

    virtual result<std::optional<std::string>> get_impl(const std::string& service, const std::string& account) = 0;
    virtual status set_impl(const std::string& service, const std::string& account, const std::string& secret) = 0;
    virtual status remove_impl(const std::string& service, const std::string& account) = 0;
};

} // namespace quillet::platform
