#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillet::service::auth {

struct identity_profile {
    std::string subject; // the provider's id for the person
    std::string email;
    std::string name;
};

// The outside party that proves who a person is (one per sign-in region).
class identity_provider {
public:
    virtual ~identity_provider() = default;
    // Where to send the browser; `redirect_uri` is where the provider sends it back with a code.
    virtual std::string authorize_url(const std::string& state, const std::string& redirect_uri) const = 0;
    // Trades the provider's code for the person's profile; nothing when the provider refuses.
    virtual std::optional<identity_profile> exchange(const std::string& code, const std::string& redirect_uri) = 0;
};

struct oauth_settings {
    std::string authorize_url;
    std::string token_url;
    std::string userinfo_url;
    std::string client_id;
    std::string client_secret;
    std::string scope;
};

// A standard OAuth 2.0 authorisation-code client: form-encoded token request, then the profile
// read with the provider's access token.
class oauth2_client final : public identity_provider {
public:
    explicit oauth2_client(oauth_settings settings) : m_settings(std::move(settings)) {}
    std::string authorize_url(const std::string& state, const std::string& redirect_uri) const override;
    std::optional<identity_profile> exchange(const std::string& code, const std::string& redirect_uri) override;

private:
    oauth_settings m_settings;
};

std::string url_encode(const std::string& text);
// Reads per-region provider settings from a JSON file: {"us": {"authorize_url": …, "token_url": …,
// "userinfo_url": …, "client_id": …, "client_secret_env": "NAME", "scope": …}, …}. The secret
// itself comes from the named environment variable so it never sits in the file.
std::map<std::string, oauth_settings> load_oauth_config(const std::string& path);

} // namespace quillet::service::auth
