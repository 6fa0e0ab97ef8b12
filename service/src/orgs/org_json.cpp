/*
 * Renders organisation settings and feature states as response JSON, and decodes the three update
 * bodies, throwing bad_request on the first invalid field. Settings requests use snake_case keys
 * while responses use camelCase, and camel_case bridges the proposal columns. An update leaves a
 * field empty when the request omits it. A proposal column that is present but null is kept as an
 * entry with no value.
 */
#include "orgs/org_json.hpp"

#include "common/json_values.hpp"
#include "http/api_error.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>

namespace quillet::service::orgs {

namespace {
using http::bad_request;

// Each underscore is dropped and the next character uppercased, so "proposal_logo_data_url"
// becomes "proposalLogoDataUrl". Runs of underscores act as one, and a trailing underscore just
// disappears.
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

std::string upper_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool valid_currency(const std::string& code)
{
    // The code must be exactly three ASCII capital letters. Callers uppercase and trim before
    // checking.
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string trimmed(const std::string& text)
{
    // Only space, tab, CR and LF are stripped. Text that is empty or all whitespace gives "", and
    // "  Acme \n" gives "Acme".
    const auto b = text.find_first_not_of(" \t\r\n");
    const auto e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

// Longest text each branding field takes; the logo is a data URL of at most 500 KB of image.
std::size_t proposal_limit(const std::string& column)
{
    // 500,000 bytes of image encode to 666,668 base64 characters, which leaves room for the
    // data-URL prefix under 700,000.
    if (column == "proposal_logo_data_url")
        return 700'000;
    if (column == "proposal_label")
        return 40;
    if (column == "proposal_default_terms" || column == "proposal_footer" || column == "proposal_address")
        return 10'000;
    // Every other proposal column, such as business name, email, phone, website or accent colour,
    // takes at most 500 characters.
    return 500;
}

bool is_base64_char(char c)
{
    // Only the standard base64 alphabet is accepted. '=' is handled by the caller, and the
    // URL-safe '-' and '_' and any whitespace are rejected.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A PNG, JPEG or WebP image as a base64 data URL. Checked by a plain scan: the logo can be ~700,000
// characters, and a regular expression over that many recurses deep enough to overflow a worker's stack.
bool is_logo_data_url(const std::string& value)
{
    std::string_view payload;
    // The prefixes differ in their media type, so at most one matches. With no match, payload
    // stays empty and the value is rejected. The match is case-sensitive.
    for (const std::string_view prefix :
         {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
        if (value.starts_with(prefix))
            payload = std::string_view(value).substr(prefix.size());
    }
    // Base64 without line breaks always comes in whole 4-character groups, so a length of 8 passes
    // and 10 fails. A prefix with nothing after it is also rejected.
    if (payload.empty() || payload.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    // Because payload holds at least 4 characters here, the index stays in range. At most two
    // trailing '=' are removed, so a third '=', or an '=' anywhere else, fails the alphabet check
    // below.
    while (padding < 2 && payload[payload.size() - 1 - padding] == '=')
        ++padding;
    const auto data = payload.substr(0, payload.size() - padding);
    return std::all_of(data.begin(), data.end(), is_base64_char);
}

void check_proposal_value(const std::string& column, std::string& value)
{
    if (column == "proposal_accent_color") {
        // The pattern is compiled once. It needs exactly '#' and six hex digits, so the short form
        // "#abc" is refused.
        static const std::regex colour("^#[0-9A-Fa-f]{6}$");
        if (!std::regex_match(value, colour)) {
            throw bad_request("invalid_value", "Accent colour must be a hex colour such as #1A2B3C.");
        }
        // The colour is stored in upper case, so "#1a2b3c" becomes "#1A2B3C".
        value = upper_case(std::move(value));
    } else if (column == "proposal_logo_data_url") {
        if (!is_logo_data_url(value))
            throw bad_request("invalid_value", "Choose a PNG, JPEG, or WebP logo.");
    }
}
} // namespace

nlohmann::json settings_json(const org_record& org, bool currency_management_enabled)
{
    // Parsing with exceptions off turns invalid text into a discarded value. That, or any value
    // that is not an array, becomes an empty list instead of failing the response.
    auto currencies = nlohmann::json::parse(org.active_currencies_json, nullptr, false);
    if (!currencies.is_array())
        currencies = nlohmann::json::array();
    nlohmann::json out = {
        {"id", org.id},
        {"name", org.name},
        {"timezone", org.timezone},
        {"weekStartDay", org.week_start_day},
        {"defaultCurrency", nullable(org.default_currency)},
        {"activeCurrencies", currencies},
        {"currencyManagementEnabled", currency_management_enabled},
        {"defaultHourlyRateMinor", nullable(org.default_hourly_rate_minor)},
        {"defaultCapacitySeconds", org.default_capacity_seconds},
        {"timerMode", org.timer_mode},
        {"gamificationEnabled", org.gamification_enabled},
        {"onboardingCompletedAt", nullable(org.onboarding_completed_at)},
        {"onboardingSkippedAt", nullable(org.onboarding_skipped_at)},
    };
    // Each proposal column appears under its camelCase name. org.proposal must hold every column,
    // or at throws.
    for (const auto& column : proposal_columns())
        out[camel_case(column)] = nullable(org.proposal.at(column));
    return out;
}

nlohmann::json features_json(const std::map<std::string, feature_state>& states)
{
    nlohmann::json definitions = nlohmann::json::array();
    nlohmann::json by_key = nlohmann::json::object();
    // Definitions follow catalogue order. states must contain every catalogue key, which
    // feature_states always provides.
    for (const auto& f : feature_catalogue()) {
        definitions.push_back({{"key", f.key},
                               {"label", f.label},
                               {"category", f.category},
                               {"description", f.description},
                               {"dependencies", f.dependencies}});
        const auto& s = states.at(f.key);
        by_key[f.key] = {{"enabled", s.enabled}, {"orgEnabled", s.org_enabled}, {"blockedBy", s.blocked_by}};
    }
    return {{"definitions", definitions}, {"states", by_key}};
}

void from_json(const nlohmann::json& body, settings_update& update)
{
    // The reader is given the only field names this body may use.
    const http::object_reader reader(
        body, {"name", "timezone", "week_start_day", "default_capacity_seconds", "timer_mode",
               "default_hourly_rate_minor", "gamification_enabled", "proposal_business_name", "proposal_logo_data_url",
               "proposal_label", "proposal_accent_color", "proposal_address", "proposal_email", "proposal_phone",
               "proposal_website", "proposal_footer", "proposal_default_terms"});
    // The name is trimmed after it is read, so a name of only spaces is rejected as empty instead
    // of being stored.
    if (auto name = reader.optional_string("name", 200)) {
        update.name = trimmed(*name);
        if (update.name->empty())
            throw bad_request("invalid_value", "Organisation name cannot be empty.");
    }
    if (auto zone = reader.optional_string("timezone", 64)) {
        // Only the shape is checked: a letter first, then '/'-separated segments, as in
        // "Etc/GMT+10". The check does not confirm that the zone exists.
        static const std::regex pattern("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+)*$");
        if (!std::regex_match(*zone, pattern))
            throw bad_request("invalid_value", "Timezone must be an IANA zone name.");
        update.timezone = std::move(zone);
    }
    // The week start day must lie between 1 and 7.
    update.week_start_day = reader.optional_integer("week_start_day", 1, 7);
    // The default capacity ranges from 0 up to 604,800 s, one full week.
    update.default_capacity_seconds = reader.optional_integer("default_capacity_seconds", 0, 7 * 24 * 3600);
    if (auto mode = reader.optional_string("timer_mode", 20)) {
        if (*mode != "duration" && *mode != "clock") {
            throw bad_request("invalid_value", "Timer mode must be \"duration\" or \"clock\".");
        }
        update.timer_mode = std::move(mode);
    }
    // The rate accepts null, which is kept distinct from an omitted field, and is capped at one
    // trillion minor units.
    update.default_hourly_rate_minor = reader.nullable_integer("default_hourly_rate_minor", 0, 1'000'000'000'000);
    update.gamification_enabled = reader.optional_bool("gamification_enabled");
    for (const auto& column : proposal_columns()) {
        // When the field is absent it is skipped. When it is null it is recorded with no value and
        // skips the checks. Entries keep the order of proposal_columns.
        auto field = reader.nullable_string(column, proposal_limit(column));
        if (!field.present)
            continue;
        if (field.value)
            check_proposal_value(column, *field.value);
        update.proposal.emplace_back(column, std::move(field.value));
    }
}

void from_json(const nlohmann::json& body, currencies_update& update)
{
    const http::object_reader reader(body, {"currencies", "defaultCurrency"});
    const auto* list = reader.optional_array("currencies");
    if (!list)
        throw bad_request("missing_field", "Field `currencies` is required.");
    // The currencies field is required, and a list of more than 300 items is refused before any
    // item is read.
    if (list->size() > 300)
        throw bad_request("too_many", "Too many currencies.");
    for (const auto& item : *list) {
        if (!item.is_string())
            throw bad_request("invalid_type", "Every currency must be a three-letter code.");
        // Each item is trimmed and uppercased before it is validated, so " usd " is accepted as
        // "USD". The error message quotes the item as it was sent.
        const auto code = upper_case(trimmed(item.get<std::string>()));
        if (!valid_currency(code))
            throw bad_request("invalid_value", "\"" + item.get<std::string>() + "\" is not a currency code.");
        update.currencies.insert(code);
    }
    // If defaultCurrency is absent or null, default_currency stays empty. Otherwise the value, at
    // most 3 characters, is only uppercased here.
    if (auto code = reader.nullable_string("defaultCurrency", 3).value)
        update.default_currency = upper_case(std::move(*code));
}

void from_json(const nlohmann::json& body, features_update& update)
{
    const http::object_reader reader(body, {"features"});
    const auto* features = reader.optional_object("features");
    // The features field is required and must be an object.
    if (!features)
        throw bad_request("missing_field", "Field `features` is required.");
    for (const auto& [key, value] : features->items()) {
        // Each key must be in the catalogue and each value a boolean. The first entry that fails
        // throws, and the whole request is refused. Features the body leaves out get no entry in
        // choices.
        if (!is_feature_key(key))
            throw bad_request("unknown_feature", "Unknown feature \"" + key + "\".");
        if (!value.is_boolean())
            throw bad_request("invalid_type", "Feature \"" + key + "\" must be true or false.");
        update.choices[key] = value.get<bool>();
    }
}

} // namespace quillet::service::orgs
