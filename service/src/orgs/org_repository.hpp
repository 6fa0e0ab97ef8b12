#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::orgs {

struct org_record {
    std::string id;
    std::string name;
    std::optional<std::string> email_domain;
    std::string timezone = "UTC";
    int week_start_day = 1;
    std::optional<std::string> default_currency;
    std::string active_currencies_json = "[]";
    std::optional<std::int64_t> default_hourly_rate_minor;
    std::int64_t default_capacity_seconds = 144000;
    std::string timer_mode = "duration";
    bool gamification_enabled = false;
    std::optional<std::string> onboarding_completed_at;
    std::optional<std::string> onboarding_skipped_at;
    // Proposal branding, keyed by column name (proposal_business_name …).
    std::map<std::string, std::optional<std::string>> proposal;
    std::string created_at;
};

// Proposal branding columns, in the order they are stored and shown.
const std::vector<std::string>& proposal_columns();

// A change to the settings: column name → new value. Column names come from a fixed list in the
// service, never from the request.
using org_changes = std::vector<std::pair<std::string, db::value>>;

// Organisation rows and their feature choices. All SQL for organisations lives here.
class org_repository {
public:
    explicit org_repository(db::connection& conn) : m_conn(conn) {}

    std::optional<org_record> find(const std::string& org_id);
    std::optional<std::string> find_id_by_domain(const std::string& domain);
    std::optional<std::string> find_id_by_name(const std::string& name);
    // Answers false, changing nothing, when another organisation already has the email domain.
    bool insert(const org_record& org);
    void update(const std::string& org_id, const org_changes& changes);
    std::map<std::string, bool> feature_choices(const std::string& org_id);
    void set_feature(const std::string& org_id, const std::string& key, bool enabled);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::orgs
