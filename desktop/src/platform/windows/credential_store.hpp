#pragma once

#include <string>

#include "platform/credential_store.hpp"

namespace quillet::platform::windows {

// Windows Credential Manager generic credentials of the signed-in user. The target name
// is derived from (service, account); the secret is stored as its UTF-8 bytes.
class credential_manager_store final : public credential_store {
public:
    static std::string target_name(const std::string& service, const std::string& account);

private:
    result<std::optional<std::string>> get_impl(const std::string& service, const std::string& account) override;
    status set_impl(const std::string& service, const std::string& account, const std::string& secret) override;
    status remove_impl(const std::string& service, const std::string& account) override;
};

} // namespace quillet::platform::windows
