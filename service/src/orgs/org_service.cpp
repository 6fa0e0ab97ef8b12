/*
 * Serves the settings, currencies and feature switches of the caller's own organisation, always
 * keyed by caller.org_id. Each write runs in a serializable transaction and replies with the state
 * re-read on the same connection, through current_settings or features_json. current_settings
 * derives the currency-management flag for settings_json from the organisation's stored feature
 * choices.
 */
#include "orgs/org_service.hpp"

#include "http/api_error.hpp"
#include "orgs/feature_catalogue.hpp"
#include "orgs/org_repository.hpp"

namespace quillet::service::orgs {

namespace {
using http::bad_request;

// The currencies flag comes from feature_effective applied to the stored choices. A missing
// organisation row becomes an HTTP not-found error instead of an empty reply.
nlohmann::json current_settings(db::connection& conn, const std::string& org_id)
{
    org_repository repo(conn);
    const auto org = repo.find(org_id);
    if (!org)
        throw http::not_found("Organisation not found.");
    return settings_json(*org, feature_effective(repo.feature_choices(org_id), "currencies"));
}
} // namespace

nlohmann::json org_service::settings(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return current_settings(*conn, caller.org_id);
}

nlohmann::json org_service::update_settings(const auth::principal& caller, const settings_update& update)
{
    // Only fields present in the update become changes, and absent ones leave their columns
    // untouched. When every field is absent, update writes nothing and the call just returns the
    // current settings.
    org_changes changes;
    if (update.name)
        changes.emplace_back("name", *update.name);
    if (update.timezone)
        changes.emplace_back("timezone", *update.timezone);
    if (update.week_start_day)
        changes.emplace_back("week_start_day", *update.week_start_day);
    if (update.default_capacity_seconds)
        changes.emplace_back("default_capacity_seconds", *update.default_capacity_seconds);
    if (update.timer_mode)
        changes.emplace_back("timer_mode", *update.timer_mode);
    // patch_field separates an absent field from an explicit null. A present field with no value
    // writes SQL NULL, which clears the rate.
    if (update.default_hourly_rate_minor.present)
        changes.emplace_back("default_hourly_rate_minor", db::optional_value(update.default_hourly_rate_minor.value));
    if (update.gamification_enabled)
        changes.emplace_back("gamification_enabled", static_cast<std::int64_t>(*update.gamification_enabled ? 1 : 0));
    // Branding column names come from the parsed body. The repository still rejects any name
    // outside its fixed list by throwing.
    for (const auto& [column, value] : update.proposal)
        changes.emplace_back(column, db::optional_value(value));

    // The write and the re-read share one lease inside the transaction, so the reply shows the row
    // as just written.
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        org_repository(*conn).update(caller.org_id, changes);
        return current_settings(*conn, caller.org_id);
    });
}

nlohmann::json org_service::update_currencies(const auth::principal& caller, const currencies_update& update)
{
    const auto& codes = update.currencies;
    // A non-empty list needs a default chosen from it, and an empty list forbids one. For example,
    // {"AUD","USD"} with "NZD" is invalid, and {} with "AUD" is invalid too.
    if (!codes.empty()) {
        if (!update.default_currency)
            throw bad_request("missing_field", "Choose a default currency.");
        if (!codes.contains(*update.default_currency)) {
            throw bad_request("invalid_value", "The default currency must be one of the chosen currencies.");
        }
    } else if (update.default_currency) {
        throw bad_request("invalid_value", "There is no default currency when the list is empty.");
    }

    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        // A std::set serialises as a sorted JSON array, for example ["AUD","USD"], or "[]" when
        // empty. Both columns are always written, so an empty list also stores a NULL default.
        org_repository(*conn).update(caller.org_id,
                                     {{"active_currencies", nlohmann::json(codes).dump()},
                                      {"default_currency", db::optional_value(update.default_currency)}});
        return current_settings(*conn, caller.org_id);
    });
}

nlohmann::json org_service::features(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    // The reply combines the catalogue with the stored choices through feature_states.
    return features_json(feature_states(org_repository(*conn).feature_choices(caller.org_id)));
}

nlohmann::json org_service::update_features(const auth::principal& caller, const features_update& update)
{
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        org_repository repo(*conn);
        // Each chosen key is upserted on the same transaction's connection, and the reply is read
        // back on that connection afterwards.
        for (const auto& [key, enabled] : update.choices)
            repo.set_feature(caller.org_id, key, enabled);
        return features_json(feature_states(repo.feature_choices(caller.org_id)));
    });
}

} // namespace quillet::service::orgs
