/*
 * Declares a test double for credential_store whose public hooks let a test inject a failure and
 * count stored entries.
 */
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

// An in-memory credential store that can be told to fail.
namespace quillet::platform::sim {

class sim_credential_store final : public credential_store {
public:
    void fail_with(std::optional<std::string> text);
    std::size_t size() const;

private:
    result<std::optional<std::string>> get_impl(const std::string& service, const std::string& account) override;
    status set_impl(const std::string& service, const std::string& account, const std::string& secret) override;
    status remove_impl(const std::string& service, const std::string& account) override;

    // Mutable so the const size() can lock it.
    mutable std::mutex m_mutex;
    // Key is (service, account); the value is the secret.
    std::map<std::pair<std::string, std::string>, std::string> m_entries;
    // When set, the error text every store operation returns.
    std::optional<std::string> m_failure;
};

} // namespace quillet::platform::sim
