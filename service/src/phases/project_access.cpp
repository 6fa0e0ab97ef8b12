/*
 * Guards for the phase endpoints: a role check that refuses with 403, and a project lookup that
 * applies the caller's visibility and refuses with 404 when nothing matches.
 */
#include "phases/project_access.hpp"

#include "http/api_error.hpp"
#include "projects/project_service.hpp"

namespace quillet::service::phases {

void require_structure_manager(const auth::principal& caller)
{
    if (!auth::reviews_organisation(caller))
        throw http::forbidden("Only administrators and managers can change phases, activities and allocations.");
}

projects::project_record visible_project(db::connection& conn, const auth::principal& caller,
                                         const std::string& project_id)
{
    // Visibility is worked out from the caller before the lookup, so a hidden project and an
    // unknown id take the same not-found branch.
    auto found = projects::project_repository(conn).find(projects::visibility_for(conn, caller), project_id);
    if (!found)
        throw http::not_found("Project not found.");
    return *found;
}

} // namespace quillet::service::phases
