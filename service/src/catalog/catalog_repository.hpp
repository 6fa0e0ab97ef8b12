#pragma once

#include "db/database.hpp"
#include "projects/project_repository.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::catalog {

enum class record_status {
    active,
    archived,
    all
};

// The organisation's time structure as the pickers read it: project phases, activities, activity
// allocations and work items. Every query is limited to projects the caller may see.
class catalog_repository {
public:
    explicit catalog_repository(db::connection& conn) : m_conn(conn) {}

    nlohmann::json project_phases(const projects::project_visibility& visibility);
    nlohmann::json activities(const std::string& org_id, record_status status);
    nlohmann::json task_assignments(const projects::project_visibility& visibility);
    nlohmann::json work_items(const projects::project_visibility& visibility,
                              const std::optional<std::string>& project_id, record_status status);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::catalog
