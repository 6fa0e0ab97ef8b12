/*
 * Builds the auth API's JSON answers: user profiles, the signed-in caller, issued tokens, sign-in
 * availability and session lists. It also reads the two native-client request bodies with fixed
 * key lists and length caps. Key casing is mixed: user fields are snake_case, while the me,
 * availability and sessions answers use camelCase keys.
 */
#include "auth/auth_json.hpp"

#include "common/json_values.hpp"
#include "http/json_body.hpp"

namespace quillet::service::auth {

nlohmann::json user_json(const user_record& user)
{
    return {{"id", user.id},
            {"name", user.name},
            {"email", user.email},
            {"timezone", user.timezone},
            {"weekly_capacity_seconds", user.weekly_capacity_seconds},
            {"avatar_url", nullable(user.avatar_url)},
            {"is_contractor", user.is_contractor},
            {"archived_at", nullable(user.archived_at)}};
}

nlohmann::json me_json(const user_record& user, const principal& caller)
{
    auto out = user_json(user);
    // The organisation and role come from the caller's principal, not from a stored membership.
    out["isPlatformAdmin"] = user.is_platform_admin;
    out["orgId"] = caller.org_id;
    out["role"] = role_name(caller.role);
    return out;
}

nlohmann::json token_json(const issued_tokens& tokens, const user_record& user, const membership_record& membership,
                          org_shape shape)
{
    nlohmann::json org = {
        {"id", membership.org_id}, {"name", membership.org_name}, {"role", role_name(membership.role)}};
    // Browser-shaped answers use week_start_day and the others use weekStartDay; it is the only
    // key whose name depends on shape.
    org[shape == org_shape::browser ? "week_start_day" : "weekStartDay"] = membership.week_start_day;
    nlohmann::json out = {
        {"access_token", tokens.access_token},
        {"token_type", "Bearer"},
        {"expires_in", tokens.expires_in},
        {"user", user_json(user)},
        {"org", org},
    };
    // refresh_token is left out entirely when none was issued, rather than sent as null.
    if (tokens.refresh_token)
        out["refresh_token"] = *tokens.refresh_token;
    return out;
}

nlohmann::json availability_json(bool self_signup, const std::vector<std::string>& regions)
{
    return {{"selfServeSignupEnabled", self_signup}, {"smartsheetRegions", regions}};
}

nlohmann::json sessions_json(const std::vector<session_record>& sessions)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : sessions) {
        list.push_back({{"id", s.id},
                        {"client", s.client},
                        {"deviceName", nullable(s.device_name)},
                        {"createdAt", s.last_refreshed_at}});
    }
    return {{"sessions", list}};
}

void from_json(const nlohmann::json& body, native_exchange_request& request)
{
    // code, code_verifier and installation_id are required, with caps of 200, 128 and 36
    // characters. device_name may be null and is capped at 255.
    const http::object_reader reader(body, {"code", "code_verifier", "installation_id", "device_name"});
    request.code = reader.required_string("code", 200);
    request.code_verifier = reader.required_string("code_verifier", 128);
    request.installation_id = reader.required_string("installation_id", 36);
    request.device_name = reader.nullable_string("device_name", 255).value;
}

void from_json(const nlohmann::json& body, native_refresh_request& request)
{
    const http::object_reader reader(body, {"refresh_token", "installation_id", "device_name"});
    request.refresh_token = reader.required_string("refresh_token", 200);
    request.installation_id = reader.required_string("installation_id", 36);
    request.device_name = reader.nullable_string("device_name", 255).value;
}

} // namespace quillet::service::auth
