#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::allocations {

// An activity allocated to a project, for one of its phases or for none.
struct task_assignment_record {
    std::string id;
    std::string project_id;
    std::string task_id;
    std::optional<std::string> phase_id;
    bool billable = true;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::int64_t> budget_amount;
    bool is_active = true; // read only: project, activity and phase all still usable
};

// A person allocated to a project.
struct user_assignment_record {
    std::string id;
    std::string project_id;
    std::string user_id;
    bool is_project_manager = false;
    bool use_default_rates = true;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::int64_t> cost_rate_minor;
    std::optional<std::int64_t> budget_amount;
};

class allocation_repository {
public:
    explicit allocation_repository(db::connection& conn) : m_conn(conn) {}

    // The activity allocations of the active projects the person is allocated to.
    std::vector<task_assignment_record> own_task_assignments(const std::string& org_id, const std::string& user_id);
    std::vector<task_assignment_record> task_assignments(const std::string& org_id, const std::string& project_id);
    std::optional<task_assignment_record> find_task_assignment(const std::string& org_id, const std::string& id);
    // Whether the project already allocates the activity for that phase (or for no phase), other
    // than the allocation `except`.
    bool task_allocated(const std::string& project_id, const std::string& task_id,
                        const std::optional<std::string>& phase_id, const std::string& except = {});
    // False when the project already allocates the activity for that phase.
    bool insert_task_assignment(const std::string& org_id, const task_assignment_record& assignment);
    void update_task_assignment(const task_assignment_record& assignment);
    void remove_task_assignment(const std::string& id);

    std::vector<user_assignment_record> user_assignments(const std::string& org_id, const std::string& project_id);
    std::optional<user_assignment_record> find_user_assignment(const std::string& org_id, const std::string& id);
    // False when the person is already allocated to the project.
    bool insert_user_assignment(const user_assignment_record& assignment);
    void update_user_assignment(const user_assignment_record& assignment);
    void remove_user_assignment(const std::string& id);

    // Lookups of what an allocation names.
    std::optional<std::optional<std::string>> activity_archived_at(const std::string& org_id,
                                                                   const std::string& task_id);
    bool phase_on_project(const std::string& project_id, const std::string& phase_id);
    bool is_member(const std::string& org_id, const std::string& user_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::allocations
