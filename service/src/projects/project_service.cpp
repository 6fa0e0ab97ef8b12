#include "projects/project_service.hpp"

#include "projects/project_json.hpp"

namespace quillet::service::projects {

project_visibility visibility_for(db::connection& conn, const auth::principal& caller, assignment_filter filter)
{
    project_visibility v{caller.org_id, caller.user_id, filter == assignment_filter::assigned_only};
    if (!v.assigned_only && caller.role == auth::role::member) {
        v.assigned_only = !project_repository(conn).has_all_project_access(caller.org_id, caller.user_id);
    }
    return v;
}

nlohmann::json project_service::list(const auth::principal& caller, project_status which, bool assigned_only)
{
    auto conn = m_pool.acquire();
    const auto visibility = visibility_for(
        *conn, caller, assigned_only ? assignment_filter::assigned_only : assignment_filter::as_role_allows);
    auto out = nlohmann::json::array();
    for (const auto& p : project_repository(*conn).list(visibility, which))
        out.push_back(project_json(p));
    return out;
}

nlohmann::json project_service::get(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    const auto found = project_repository(*conn).find(visibility_for(*conn, caller), project_id);
    // A project of another organisation, or one a member is not allocated to, does not exist for the caller.
    if (!found)
        throw http::not_found("Project not found.");
    return project_json(*found);
}

} // namespace quillet::service::projects
