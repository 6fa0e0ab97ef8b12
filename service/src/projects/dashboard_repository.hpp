/*
 * Declares the row shapes that the dashboard queries fill and the repository that fills them. Each
 * summary holds ids and display names plus a count of time entries and their summed seconds.
 * dashboard_json turns the three lists into the dashboard answer.
 */
#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::projects {

struct phase_summary {
    std::string id;
    std::string name;
    std::int64_t entry_count = 0;
    // Summed seconds of the matching entries, or zero when there are none.
    std::int64_t hours_seconds = 0;
};

// One row per allocation, so a task allocated on two phases appears twice.
struct activity_summary {
    std::string id; // the allocation's
    std::string task_id;
    std::optional<std::string> phase_id;
    std::string name;
    std::optional<std::string> phase_name;
    std::int64_t entry_count = 0;
    std::int64_t hours_seconds = 0;
};

struct member_summary {
    std::string user_id;
    std::string name;
    std::string email;
    std::optional<std::string> role;
    bool is_project_manager = false;
    // Null when the assignment has no budget.
    std::optional<std::int64_t> budget_amount;
    // Seconds from entries dated on or after the recent_from given to members.
    std::int64_t last7_seconds = 0;
    std::int64_t total_seconds = 0;
};

// The time logged on a project, summed per phase, per allocated activity and per allocated person.
class dashboard_repository {
public:
    explicit dashboard_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<phase_summary> phases(const std::string& project_id);
    std::vector<activity_summary> activities(const std::string& project_id);
    // `recent_from` is the first day counted in `last7_seconds`.
    std::vector<member_summary> members(const std::string& org_id, const std::string& project_id,
                                        const std::string& recent_from);
    std::string org_timezone(const std::string& org_id);

private:
    // Borrowed; the caller owns the connection.
    db::connection& m_conn;
};

} // namespace quillet::service::projects
