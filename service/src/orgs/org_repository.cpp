/*
 * Reads and writes organisation rows and their per-feature switches over one borrowed database
 * connection. proposal_columns supplies the branding column list, and both select_sql and find
 * walk it in the same order, so the branding fields are read back by position after the fixed
 * columns. update splices column names into its SQL text, so it accepts only names from
 * updatable_columns and throws a logic_error for any other. Feature switches are upserted one key
 * at a time and read back as a key-to-bool map.
 */
#include "orgs/org_repository.hpp"

#include <algorithm>
#include <stdexcept>

namespace quillet::service::orgs {

const std::vector<std::string>& proposal_columns()
{
    // select_sql and find both iterate this list, so a column appended here is selected and read
    // back in the same position without further changes.
    static const std::vector<std::string> columns = {
        "proposal_business_name", "proposal_logo_data_url", "proposal_label", "proposal_accent_color",
        "proposal_address",       "proposal_email",         "proposal_phone", "proposal_website",
        "proposal_footer",        "proposal_default_terms"};
    return columns;
}

namespace {
const std::vector<std::string>& updatable_columns()
{
    // Built once, on first call, by an immediately invoked lambda. It holds the eleven core
    // settings plus every branding column. id, email_domain and created_at are absent, so update
    // can never change them.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> list = {"name",
                                         "timezone",
                                         "week_start_day",
                                         "default_currency",
                                         "active_currencies",
                                         "default_hourly_rate_minor",
                                         "default_capacity_seconds",
                                         "timer_mode",
                                         "gamification_enabled",
                                         "onboarding_completed_at",
                                         "onboarding_skipped_at"};
        list.insert(list.end(), proposal_columns().begin(), proposal_columns().end());
        return list;
    }();
    return columns;
}

std::string select_sql()
{
    std::string sql = "SELECT id, name, email_domain, timezone, week_start_day, default_currency, active_currencies, "
                      "default_hourly_rate_minor, default_capacity_seconds, timer_mode, gamification_enabled, "
                      "onboarding_completed_at, onboarding_skipped_at, created_at";
    for (const auto& column : proposal_columns())
        sql += ", " + column;
    // The fourteen fixed columns take result indexes 0 to 13, and the branding columns follow from
    // index 14.
    return sql + " FROM organisations WHERE id = ?";
}
} // namespace

std::optional<org_record> org_repository::find(const std::string& org_id)
{
    // A static local is initialised only once, so the SQL text is assembled on the first lookup
    // and reused afterwards.
    static const std::string sql = select_sql();
    std::optional<org_record> found;
    // found stays empty when no row matches the id. The callback fills it from the row that does
    // match.
    m_conn.query(sql, {org_id}, [&](const db::row& r) {
        org_record org;
        org.id = r.text(0);
        org.name = r.text(1);
        org.email_domain = r.optional_text(2);
        org.timezone = r.text(3);
        org.week_start_day = static_cast<int>(r.integer(4));
        org.default_currency = r.optional_text(5);
        org.active_currencies_json = r.text(6);
        org.default_hourly_rate_minor = r.optional_integer(7);
        org.default_capacity_seconds = r.integer(8);
        org.timer_mode = r.text(9);
        // The flag is stored as an integer, and any nonzero value reads as true.
        org.gamification_enabled = r.integer(10) != 0;
        org.onboarding_completed_at = r.optional_text(11);
        org.onboarding_skipped_at = r.optional_text(12);
        org.created_at = r.text(13);
        // This 14 must equal the number of fixed columns in select_sql. Adding a fixed column
        // there without raising it here would shift every branding field by one.
        int column = 14;
        for (const auto& name : proposal_columns())
            org.proposal[name] = r.optional_text(column++);
        found = std::move(org);
    });
    return found;
}

std::optional<std::string> org_repository::find_id_by_domain(const std::string& domain)
{
    std::optional<std::string> id;
    // LIMIT 1 makes the lookup answer at most one id, even if several rows share the domain.
    m_conn.query("SELECT id FROM organisations WHERE email_domain = ? LIMIT 1", {domain},
                 [&](const db::row& r) { id = r.text(0); });
    return id;
}

std::optional<std::string> org_repository::find_id_by_name(const std::string& name)
{
    std::optional<std::string> id;
    // When several organisations share a name, ordering by created_at returns the oldest one.
    m_conn.query("SELECT id FROM organisations WHERE name = ? ORDER BY created_at LIMIT 1", {name},
                 [&](const db::row& r) { id = r.text(0); });
    return id;
}

bool org_repository::insert(const org_record& org)
{
    // The conflict clause covers only non-null email domains, so organisations without a domain
    // never conflict on it. One affected row means the organisation was inserted, and zero means
    // it was skipped. The hourly rate, onboarding and branding columns are not inserted and are
    // set later through update.
    return m_conn.execute(
               "INSERT INTO organisations (id, name, email_domain, timezone, week_start_day, default_currency, "
               "active_currencies, default_capacity_seconds, timer_mode, gamification_enabled, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (email_domain) WHERE email_domain IS NOT NULL DO NOTHING",
               {org.id, org.name, db::optional_value(org.email_domain), org.timezone,
                static_cast<std::int64_t>(org.week_start_day), db::optional_value(org.default_currency),
                org.active_currencies_json, org.default_capacity_seconds, org.timer_mode,
                static_cast<std::int64_t>(org.gamification_enabled ? 1 : 0), org.created_at}) == 1;
}

void org_repository::update(const std::string& org_id, const org_changes& changes)
{
    // Returning early avoids building "UPDATE organisations SET  WHERE id = ?", which would not be
    // valid SQL.
    if (changes.empty())
        return;
    std::string sql = "UPDATE organisations SET ";
    std::vector<db::value> params;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& allowed = updatable_columns();
        // Values travel as bound parameters, but column names cannot be bound. That is why each
        // name must appear in the fixed list before it reaches the SQL text.
        if (std::find(allowed.begin(), allowed.end(), changes[i].first) == allowed.end()) {
            throw std::logic_error("not an organisation setting: " + changes[i].first);
        }
        // For example, changes {name, timezone} build "UPDATE organisations SET name = ?, timezone
        // = ? WHERE id = ?", with the two values first and the organisation id bound last.
        sql += (i ? ", " : "") + changes[i].first + " = ?";
        params.push_back(changes[i].second);
    }
    sql += " WHERE id = ?";
    params.emplace_back(org_id);
    // The affected-row count is not checked, so an unknown organisation id changes nothing and
    // raises no error.
    m_conn.execute(sql, params);
}

std::map<std::string, bool> org_repository::feature_choices(const std::string& org_id)
{
    std::map<std::string, bool> choices;
    // Only features with a stored choice appear in the map. A key that is absent means no choice
    // has been recorded.
    m_conn.query("SELECT feature_key, enabled FROM org_features WHERE org_id = ?", {org_id},
                 [&](const db::row& r) { choices[r.text(0)] = r.integer(1) != 0; });
    return choices;
}

void org_repository::set_feature(const std::string& org_id, const std::string& key, bool enabled)
{
    // The upsert keeps one row per organisation and key, and a later call replaces the earlier
    // enabled value.
    m_conn.execute("INSERT INTO org_features (org_id, feature_key, enabled) VALUES (?, ?, ?) "
                   "ON CONFLICT (org_id, feature_key) DO UPDATE SET enabled = excluded.enabled",
                   {org_id, key, static_cast<std::int64_t>(enabled ? 1 : 0)});
}

} // namespace quillet::service::orgs
