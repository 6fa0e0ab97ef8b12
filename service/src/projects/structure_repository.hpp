#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::projects {

struct catalog_phase {
    std::string id;
    std::string name;
    bool archived = false;
};

// The commercial terms a phase is created with.
struct phase_terms {
    std::string pricing_model;
    std::string bill_by;
    std::string invoice_by;
    std::string effective_from;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::int64_t> fixed_fee_minor;
    std::optional<std::string> budget_measure;
    std::optional<std::int64_t> budget_amount;
    std::optional<std::string> budget_currency;
    std::optional<double> budget_warning_percent;
    std::optional<std::string> budget_reset_period;
    std::optional<std::string> budget_effective_from;
};

struct project_phase_row {
    std::string phase_id;
    std::string name;
    std::int64_t sort_order = 0;
};

struct activity_allocation {
    std::string task_id;
    std::string task_name;
    std::optional<std::string> phase_id;
    bool billable = true;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::int64_t> budget_amount;
};

// Phases, activities and people hung on a project when it is made. The catalogue's own operations
// live with the catalogue; these are the few writes a new project needs.
class structure_repository {
public:
    explicit structure_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<catalog_phase> catalog_phases(const std::string& org_id);
    void insert_catalog_phase(const std::string& org_id, const catalog_phase& phase, std::int64_t sort_order,
                              const std::string& created_at);
    std::optional<catalog_phase> find_catalog_phase(const std::string& org_id, const std::string& phase_id);
    // The activity's name when it is one of the organisation's.
    std::optional<std::string> task_name(const std::string& org_id, const std::string& task_id);
    // Whether the person is an active member of the organisation.
    bool is_active_member(const std::string& org_id, const std::string& user_id);

    void add_project_phase(const std::string& project_id, const std::string& phase_id, std::int64_t sort_order);
    // A new project phase's terms: its pricing becomes the first terms of the phase's commercial scope,
    // where the project page and the pricing editor read them; the budget is kept as given.
    void insert_terms(const std::string& org_id, const std::string& project_id, const std::string& phase_id,
                      const phase_terms& terms, const std::string& created_by, const std::string& created_at);
    void add_activity(const std::string& project_id, const activity_allocation& allocation);
    void add_person(const std::string& project_id, const std::string& user_id, bool is_project_manager);

    std::vector<project_phase_row> project_phases(const std::string& project_id);
    std::vector<activity_allocation> project_activities(const std::string& project_id);
    bool has_project_manager(const std::string& project_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::projects
