#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/answer_cache.hpp"
#include "http/router.hpp"
#include "projects/project_repository.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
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

// A project the caller may see, or 404 exactly like an unknown id.
project_record visible_project(db::connection& conn, const auth::principal& caller, const std::string& project_id);

// Refuses members a manager operation with 403.
void require_manager(const auth::principal& caller, const char* message);

// The organisation's projects: the lists and records behind the pickers and the project pages, and
// the changes administrators and managers make to them.
class project_service {
public:
    project_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    // `status` is "active" (also when empty), "archived" or "all"; `mine` and `assigned_only` restrict
    // the list to the caller's allocations. `client_has(etag)` says whether the client holds the
    // answer with that validator already; then no text is made.
    http::kept_answer list(const auth::principal& caller, project_status which, bool assigned_only,
                           const std::function<bool(const std::string& etag)>& client_has);
    nlohmann::json get(const auth::principal& caller, const std::string& project_id);
    // A blank project with its phases, and its client when one is named.
    nlohmann::json create_manual(const auth::principal& caller, const nlohmann::json& body);
    // Details and budget for administrators and managers; only the rates for the project's manager.
    nlohmann::json update(const auth::principal& caller, const std::string& project_id, const nlohmann::json& body);
    void archive(const auth::principal& caller, const std::string& project_id);
    nlohmann::json unarchive(const auth::principal& caller, const std::string& project_id);
    // The project record with its client's name and the time on its phases, activities and people.
    nlohmann::json dashboard(const auth::principal& caller, const std::string& project_id);

private:
    db::pool& m_pool;
    const clock& m_clock;
    // The lists as text, per organisation and list version; about 1 MB for 2,000 projects.
    http::answer_cache m_lists{"projects", std::size_t{64} << 20};
};

} // namespace quillet::service::projects
