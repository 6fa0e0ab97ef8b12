/*
 * Holds the fact structs combination_repository fills from its queries, plus the repository, which
 * holds a connection reference that must outlive it. Each struct's fields are declared in the same
 * order as its query's select list, because the rows are read into them positionally.
 */
#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::service::time_entries {

// What recording time on a project needs to know about it and about the person's place on it.
struct project_facts {
    std::string id;
    std::string name;
    std::string type;
    std::string bill_by;
    std::optional<std::int64_t> hourly_rate_minor;
    bool archived = false;
    // The first non-null of the project's override, the client's currency and the organisation's
    // default; empty when all are null.
    std::optional<std::string> currency;
    std::optional<std::int64_t> org_default_rate_minor;
    bool person_assigned = false;
    // This is read from the assignment with a fallback of 1, so a person without an assignment
    // counts as using defaults.
    bool person_uses_default_rates = true;
    std::optional<std::int64_t> person_project_rate_minor;
    std::optional<std::int64_t> person_project_cost_minor;
    // This is the membership's default billable rate; it is used when the person has no project
    // rate or uses default rates.
    std::optional<std::int64_t> person_default_rate_minor;
    std::optional<std::int64_t> person_cost_minor;
    // This comes from the membership's access to all future projects; it is false without a
    // membership.
    bool person_sees_all_projects = false;
};

struct task_facts {
    std::string id;
    std::string name;
    bool archived = false;
    bool default_billable = true;
    std::optional<std::int64_t> default_rate_minor;
    // When this is false, billable, paid and productive keep their fallback of true.
    bool has_entry_type = false;
    bool billable = true;
    bool paid = true;
    bool productive = true;
};

struct phase_facts {
    std::string id;
    std::string name;
    bool archived = false;
    // This is true when the phase is linked to the queried project.
    bool on_project = false;
};

struct allocation_facts {
    bool billable = true;
    std::optional<std::int64_t> rate_minor;
};

struct work_item_facts {
    std::string id;
    std::string name;
    std::string project_id;
    bool archived = false;
};

class combination_repository {
public:
    explicit combination_repository(db::connection& conn) : m_conn(conn) {}

    std::optional<project_facts> project(const std::string& org_id, const std::string& user_id,
                                         const std::string& project_id);
    std::optional<task_facts> task(const std::string& org_id, const std::string& task_id);
    std::optional<phase_facts> phase(const std::string& org_id, const std::string& project_id,
                                     const std::string& phase_id);
    // This is true as soon as the project has any allocation, whatever its activity or phase.
    bool project_has_allocations(const std::string& project_id);
    // The activity's allocation in the phase, else its allocation without a phase.
    std::optional<allocation_facts> allocation(const std::string& project_id, const std::string& task_id,
                                               const std::optional<std::string>& phase_id);
    std::optional<work_item_facts> work_item(const std::string& org_id, const std::string& work_item_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::time_entries
