#pragma once

#include "http/json_body.hpp"
#include "orgs/feature_catalogue.hpp"
#include "orgs/org_repository.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillet::service::orgs {

// The settings read model of one organisation, as every page reads it.
nlohmann::json settings_json(const org_record& org, bool currency_management_enabled);

// `{definitions, states}`: the catalogue and where each feature stands for the organisation.
nlohmann::json features_json(const std::map<std::string, feature_state>& states);

// The settings an administrator changes (`PATCH /orgs/me`); absent fields stay as they are.
struct settings_update {
    std::optional<std::string> name; // trimmed, never empty
    std::optional<std::string> timezone;
    std::optional<std::int64_t> week_start_day;
    std::optional<std::int64_t> default_capacity_seconds;
    std::optional<std::string> timer_mode; // "duration" or "clock"
    http::patch_field<std::int64_t> default_hourly_rate_minor;
    std::optional<bool> gamification_enabled;
    // The branding fields sent, by column in the order of proposal_columns(); null clears one.
    std::vector<std::pair<std::string, std::optional<std::string>>> proposal;
};
void from_json(const nlohmann::json& body, settings_update& update);

// The organisation's currencies (`PUT /orgs/me/currencies`): codes trimmed, upper case, unique.
struct currencies_update {
    std::set<std::string> currencies;
    std::optional<std::string> default_currency; // upper case
};
void from_json(const nlohmann::json& body, currencies_update& update);

// Feature choices by key (`PATCH /orgs/me/features`); every key is one of the catalogue.
struct features_update {
    std::map<std::string, bool> choices;
};
void from_json(const nlohmann::json& body, features_update& update);

} // namespace quillet::service::orgs
