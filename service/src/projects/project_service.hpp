#pragma once

#include "db/database.hpp"
#include "http/router.hpp"
#include "projects/project_repository.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::projects {

enum class assignment_filter {
    as_role_allows,
    assigned_only
};

// Members see only the projects they are allocated to, unless their membership grants every
// project; administrators and managers see all of them unless they ask for their own.
project_visibility visibility_for(db::connection& conn, const auth::principal& caller,
                                  assignment_filter filter = assignment_filter::as_role_allows);

// Reads of the organisation's projects, shaped for the pickers and the project pages.
class project_service {
public:
    explicit project_service(db::pool& pool) : m_pool(pool) {}

    // `status` is "active" (also when empty), "archived" or "all"; `mine` and `assigned_only` restrict
    // the list to the caller's allocations.
    nlohmann::json list(const auth::principal& caller, project_status which, bool assigned_only);
    nlohmann::json get(const auth::principal& caller, const std::string& project_id);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::projects
