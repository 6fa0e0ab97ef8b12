#include "orgs/org_service.hpp"

#include "http/json_body.hpp"
#include "orgs/feature_catalogue.hpp"
#include "orgs/org_repository.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string_view>

namespace quillet::service::orgs {

namespace {
using http::bad_request;

nlohmann::json nullable(const std::optional<std::string>& v)
{
    return v ? nlohmann::json(*v) : nlohmann::json();
}

std::string camel_case(const std::string& snake)
{
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

bool valid_currency(const std::string& code)
{
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string trimmed(const std::string& text)
{
    const auto b = text.find_first_not_of(" \t\r\n");
    const auto e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

// Longest text each branding field takes; the logo is a data URL of at most 500 KB of image.
std::size_t proposal_limit(const std::string& column)
{
    if (column == "proposal_logo_data_url")
        return 700'000;
    if (column == "proposal_label")
        return 40;
    if (column == "proposal_default_terms" || column == "proposal_footer" || column == "proposal_address")
        return 10'000;
    return 500;
}

bool is_base64_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A PNG, JPEG or WebP image as a base64 data URL. Checked by a plain scan: the logo can be ~700,000
// characters, and a regular expression over that many recurses deep enough to overflow a worker's stack.
bool is_logo_data_url(const std::string& value)
{
    std::string_view payload;
    for (const std::string_view prefix :
         {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
        if (value.starts_with(prefix))
            payload = std::string_view(value).substr(prefix.size());
    }
    if (payload.empty() || payload.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    while (padding < 2 && payload[payload.size() - 1 - padding] == '=')
        ++padding;
    const auto data = payload.substr(0, payload.size() - padding);
    return std::all_of(data.begin(), data.end(), is_base64_char);
}

void check_proposal_value(const std::string& column, std::string& value)
{
    if (column == "proposal_accent_color") {
        static const std::regex colour("^#[0-9A-Fa-f]{6}$");
        if (!std::regex_match(value, colour)) {
            throw bad_request("invalid_value", "Accent colour must be a hex colour such as #1A2B3C.");
        }
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
    } else if (column == "proposal_logo_data_url") {
        if (!is_logo_data_url(value))
            throw bad_request("invalid_value", "Choose a PNG, JPEG, or WebP logo.");
    }
}
} // namespace

nlohmann::json settings_json(db::connection& conn, const std::string& org_id)
{
    org_repository repo(conn);
    const auto org = repo.find(org_id);
    if (!org)
        throw http::not_found("Organisation not found.");
    auto currencies = nlohmann::json::parse(org->active_currencies_json, nullptr, false);
    if (!currencies.is_array())
        currencies = nlohmann::json::array();
    nlohmann::json out = {
        {"id", org->id},
        {"name", org->name},
        {"timezone", org->timezone},
        {"weekStartDay", org->week_start_day},
        {"defaultCurrency", nullable(org->default_currency)},
        {"activeCurrencies", currencies},
        {"currencyManagementEnabled", feature_effective(repo.feature_choices(org_id), "currencies")},
        {"defaultHourlyRateMinor",
         org->default_hourly_rate_minor ? nlohmann::json(*org->default_hourly_rate_minor) : nlohmann::json()},
        {"defaultCapacitySeconds", org->default_capacity_seconds},
        {"timerMode", org->timer_mode},
        {"gamificationEnabled", org->gamification_enabled},
        {"onboardingCompletedAt", nullable(org->onboarding_completed_at)},
        {"onboardingSkippedAt", nullable(org->onboarding_skipped_at)},
    };
    for (const auto& column : proposal_columns())
        out[camel_case(column)] = nullable(org->proposal.at(column));
    return out;
}

nlohmann::json org_service::settings(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return settings_json(*conn, caller.org_id);
}

nlohmann::json org_service::update_settings(const auth::principal& caller, const nlohmann::json& body)
{
    const http::object_reader reader(
        body, {"name", "timezone", "week_start_day", "default_capacity_seconds", "timer_mode",
               "default_hourly_rate_minor", "gamification_enabled", "proposal_business_name", "proposal_logo_data_url",
               "proposal_label", "proposal_accent_color", "proposal_address", "proposal_email", "proposal_phone",
               "proposal_website", "proposal_footer", "proposal_default_terms"});
    org_changes changes;
    if (auto name = reader.optional_string("name", 200)) {
        const auto clean = trimmed(*name);
        if (clean.empty())
            throw bad_request("invalid_value", "Organisation name cannot be empty.");
        changes.emplace_back("name", clean);
    }
    if (auto zone = reader.optional_string("timezone", 64)) {
        static const std::regex pattern("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+)*$");
        if (!std::regex_match(*zone, pattern))
            throw bad_request("invalid_value", "Timezone must be an IANA zone name.");
        changes.emplace_back("timezone", *zone);
    }
    if (auto day = reader.optional_integer("week_start_day", 1, 7))
        changes.emplace_back("week_start_day", *day);
    if (auto capacity = reader.optional_integer("default_capacity_seconds", 0, 7 * 24 * 3600)) {
        changes.emplace_back("default_capacity_seconds", *capacity);
    }
    if (auto mode = reader.optional_string("timer_mode", 20)) {
        if (*mode != "duration" && *mode != "clock") {
            throw bad_request("invalid_value", "Timer mode must be \"duration\" or \"clock\".");
        }
        changes.emplace_back("timer_mode", *mode);
    }
    if (auto rate = reader.nullable_integer("default_hourly_rate_minor", 0, 1'000'000'000'000); rate.present) {
        changes.emplace_back("default_hourly_rate_minor", db::optional_value(rate.value));
    }
    if (auto on = reader.optional_bool("gamification_enabled")) {
        changes.emplace_back("gamification_enabled", static_cast<std::int64_t>(*on ? 1 : 0));
    }
    for (const auto& column : proposal_columns()) {
        auto field = reader.nullable_string(column, proposal_limit(column));
        if (!field.present)
            continue;
        if (field.value)
            check_proposal_value(column, *field.value);
        changes.emplace_back(column, db::optional_value(field.value));
    }

    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        org_repository(*conn).update(caller.org_id, changes);
        auto out = settings_json(*conn, caller.org_id);
        return out;
    });
}

nlohmann::json org_service::update_currencies(const auth::principal& caller, const nlohmann::json& body)
{
    const http::object_reader reader(body, {"currencies", "defaultCurrency"});
    const auto* list = reader.optional_array("currencies");
    if (!list)
        throw bad_request("missing_field", "Field `currencies` is required.");
    if (list->size() > 300)
        throw bad_request("too_many", "Too many currencies.");
    std::set<std::string> codes;
    for (const auto& item : *list) {
        if (!item.is_string())
            throw bad_request("invalid_type", "Every currency must be a three-letter code.");
        std::string code = trimmed(item.get<std::string>());
        std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
        if (!valid_currency(code))
            throw bad_request("invalid_value", "\"" + item.get<std::string>() + "\" is not a currency code.");
        codes.insert(code);
    }
    auto requested_default = reader.nullable_string("defaultCurrency", 3);
    std::optional<std::string> default_currency;
    if (!codes.empty()) {
        if (!requested_default.value)
            throw bad_request("missing_field", "Choose a default currency.");
        std::string code = *requested_default.value;
        std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
        if (!codes.contains(code)) {
            throw bad_request("invalid_value", "The default currency must be one of the chosen currencies.");
        }
        default_currency = code;
    } else if (requested_default.value) {
        throw bad_request("invalid_value", "There is no default currency when the list is empty.");
    }

    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        org_repository(*conn).update(caller.org_id, {{"active_currencies", nlohmann::json(codes).dump()},
                                                     {"default_currency", db::optional_value(default_currency)}});
        auto out = settings_json(*conn, caller.org_id);
        return out;
    });
}

nlohmann::json org_service::features(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return feature_settings(org_repository(*conn).feature_choices(caller.org_id));
}

nlohmann::json org_service::update_features(const auth::principal& caller, const nlohmann::json& body)
{
    const http::object_reader reader(body, {"features"});
    const auto* features = reader.optional_object("features");
    if (!features)
        throw bad_request("missing_field", "Field `features` is required.");
    for (const auto& [key, value] : features->items()) {
        if (!is_feature_key(key))
            throw bad_request("unknown_feature", "Unknown feature \"" + key + "\".");
        if (!value.is_boolean())
            throw bad_request("invalid_type", "Feature \"" + key + "\" must be true or false.");
    }
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        org_repository repo(*conn);
        for (const auto& [key, value] : features->items())
            repo.set_feature(caller.org_id, key, value.get<bool>());
        auto out = feature_settings(repo.feature_choices(caller.org_id));
        return out;
    });
}

} // namespace quillet::service::orgs
