#pragma once

#include "db/database.hpp"
#include "projects/project_repository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::catalog {

enum class record_status {
    active,
    archived,
    all
};

// A row of a tracked plan sheet that time can be logged against.
struct work_item_record {
    std::string id;
    std::string name;
    std::string project_id;
    std::optional<std::string> phase_id;
    std::optional<std::string> task_type_id;
    std::optional<std::int64_t> row_number;
    std::optional<std::string> wbs_path; // a JSON list of the row's ancestors, as stored
    std::optional<std::int64_t> budget_hours_seconds;
    std::optional<std::string> archived_at;
    std::int64_t logged_seconds = 0; // read only
};

// Work items of the projects the caller may see.
class catalog_repository {
public:
    explicit catalog_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<work_item_record> work_items(const projects::project_visibility& visibility,
                                             const std::optional<std::string>& project_id, record_status status);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::catalog
