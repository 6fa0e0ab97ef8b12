/*
 * Builds the provider sign-in link, trades an authorisation code for a person's profile over HTTP,
 * and loads per-region provider settings at startup. exchange makes two requests in order: a form
 * POST to the token URL, then a GET of the profile URL carrying the access token that came back.
 * Each request goes through a fresh client from endpoint_for. Any refusal, unreadable answer or
 * thrown error ends in nullopt rather than an exception. url_encode serves both the sign-in link
 * and the simulated provider's redirect.
 */
#include "auth/identity_provider.hpp"

#include "common/log.hpp"

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quillet::service::auth {

std::string url_encode(const std::string& text)
{
    // Percent-encodes byte by byte with upper-case hex, and only unreserved characters (letters,
    // digits, '-', '_', '.', '~') pass through unchanged. A space (0x20) becomes "%20", and each
    // byte of a multi-byte UTF-8 character is encoded on its own.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // High nibble, then low nibble: '@' is 0x40, so 4 then 0 gives "%40".
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

namespace {
struct endpoint {
    std::unique_ptr<httplib::ClientImpl> client;
    std::string path;
};

// A client for "https://host:port/path" (or http) and the path to ask it for. The URL is
// taken apart here rather than by httplib's origin constructor, whose parser is a
// function-local regex inside the shared library: built there, it is invisible to the
// thread sanitizer, which then reports every concurrent sign-in as a race.
endpoint endpoint_for(const std::string& url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        throw std::invalid_argument("not an absolute URL: " + url);
    const std::string scheme = url.substr(0, scheme_end);
    const auto host_start = scheme_end + 3;
    const auto path_start = url.find('/', host_start);
    const std::string authority = url.substr(host_start, path_start - host_start);
    const auto port_start = authority.rfind(':');
    // A colon counts as a port separator only when no ']' follows it, so a bracketed IPv6 literal
    // with no port is not split at its inner colons.
    const bool has_port = port_start != std::string::npos && authority.find(']', port_start) == std::string::npos;
    const std::string host = has_port ? authority.substr(0, port_start) : authority;
    if (host.empty())
        throw std::invalid_argument("no host in URL: " + url);
    // Without an explicit port the scheme's default is used. Anything other than 1 to 5 ASCII
    // digits is refused before stoi, so stoi is never handed text.
    int port = scheme == "https" ? 443 : 80;
    if (has_port) {
        const std::string digits = authority.substr(port_start + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("bad port in URL: " + url);
        port = std::stoi(digits);
    }
    endpoint result;
    if (scheme == "https")
        result.client = std::make_unique<httplib::SSLClient>(host, port);
    else if (scheme == "http")
        result.client = std::make_unique<httplib::ClientImpl>(host, port);
    else
        throw std::invalid_argument("not an http(s) URL: " + url);
    // Seconds: a provider that does not connect within 5 or answer within 10 makes the call fail
    // instead of holding a sign-in open.
    result.client->set_connection_timeout(5);
    result.client->set_read_timeout(10);
    // A URL without a path asks for the root.
    result.path = path_start == std::string::npos ? "/" : url.substr(path_start);
    return result;
}
} // namespace

std::string oauth2_client::authorize_url(const std::string& state, const std::string& redirect_uri) const
{
    std::string url = m_settings.authorize_url;
    // Joins onto any query string the configured URL already carries.
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "response_type=code&client_id=" + url_encode(m_settings.client_id) +
           "&redirect_uri=" + url_encode(redirect_uri) + "&state=" + url_encode(state);
    // Scope is left out entirely when not configured.
    if (!m_settings.scope.empty())
        url += "&scope=" + url_encode(m_settings.scope);
    return url;
}

std::optional<identity_profile> oauth2_client::exchange(const std::string& code, const std::string& redirect_uri)
{
    try {
        auto token = endpoint_for(m_settings.token_url);
        const httplib::Params form = {{"grant_type", "authorization_code"},
                                      {"code", code},
                                      {"redirect_uri", redirect_uri},
                                      {"client_id", m_settings.client_id},
                                      {"client_secret", m_settings.client_secret}};
        auto token_res = token.client->Post(token.path, form);
        // Logs the status, or "unreachable" when no response came at all; callers only ever see
        // nullopt.
        if (!token_res || token_res->status != 200) {
            log::write(log::level::warn, "oauth_token_refused",
                       {{"status", token_res ? std::to_string(token_res->status) : "unreachable"}});
            return std::nullopt;
        }
        // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object
        // just like any non-object answer.
        const auto token_body = nlohmann::json::parse(token_res->body, nullptr, false);
        if (!token_body.is_object() || !token_body.contains("access_token") ||
            !token_body["access_token"].is_string()) {
            return std::nullopt;
        }

        auto profile_endpoint = endpoint_for(m_settings.userinfo_url);
        auto profile_res = profile_endpoint.client->Get(
            profile_endpoint.path, {{"Authorization", "Bearer " + token_body["access_token"].get<std::string>()}});
        if (!profile_res || profile_res->status != 200)
            return std::nullopt;
        const auto profile = nlohmann::json::parse(profile_res->body, nullptr, false);
        if (!profile.is_object() || !profile.contains("email") || !profile["email"].is_string())
            return std::nullopt;

        identity_profile result;
        result.email = profile["email"].get<std::string>();
        // A numeric id such as 42 is kept as its JSON text "42". A missing or empty id falls back
        // to the email.
        if (profile.contains("id"))
            result.subject = profile["id"].is_string() ? profile["id"].get<std::string>() : profile["id"].dump();
        if (result.subject.empty())
            result.subject = result.email;
        if (profile.contains("name") && profile["name"].is_string()) {
            result.name = profile["name"].get<std::string>();
        } else {
            // value throws when firstName or lastName holds a non-string, and the catch below
            // turns that into nullopt. The space is added only when both parts exist: "Ada" and ""
            // give "Ada".
            const auto first = profile.value("firstName", std::string());
            const auto last = profile.value("lastName", std::string());
            result.name = first.empty() || last.empty() ? first + last : first + " " + last;
        }
        return result;
    } catch (const std::exception& error) {
        log::write(log::level::warn, "oauth_exchange_failed", {{"reason", error.what()}});
        return std::nullopt;
    }
}

// Fails at startup rather than at first sign-in. Each of these throws: an unreadable file, a
// non-object, a region other than us, eu or au, a missing required key (at throws), or an unset or
// empty secret variable.
std::map<std::string, oauth_settings> load_oauth_config(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read OAuth configuration " + path);
    const auto config = nlohmann::json::parse(in, nullptr, false);
    if (!config.is_object())
        throw std::runtime_error("OAuth configuration must be a JSON object");
    std::map<std::string, oauth_settings> out;
    for (const auto& [region, entry] : config.items()) {
        if (region != "us" && region != "eu" && region != "au") {
            throw std::runtime_error("unknown sign-in region in OAuth configuration: " + region);
        }
        oauth_settings s;
        s.authorize_url = entry.at("authorize_url").get<std::string>();
        s.token_url = entry.at("token_url").get<std::string>();
        s.userinfo_url = entry.at("userinfo_url").get<std::string>();
        s.client_id = entry.at("client_id").get<std::string>();
        // scope is optional and defaults to empty, which authorize_url then leaves out.
        s.scope = entry.value("scope", std::string());
        const auto secret_env = entry.at("client_secret_env").get<std::string>();
        const char* secret = std::getenv(secret_env.c_str());
        if (!secret || !*secret)
            throw std::runtime_error("environment variable " + secret_env + " is not set");
        s.client_secret = secret;
        out.emplace(region, std::move(s));
    }
    return out;
}

} // namespace quillet::service::auth
