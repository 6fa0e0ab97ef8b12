#pragma once

#include "auth/principal.hpp"
#include "db/database.hpp"
#include "projects/project_repository.hpp"

#include <string>

namespace quillet::service::phases {

// The organisation's time structure (catalogs, a project's phases, allocations) is changed by
// administrators and managers; anyone else is refused with 403.
void require_structure_manager(const auth::principal& caller);

// The project as the caller sees it; one of another organisation, or one a member is not
// allocated to, is 404 exactly like an unknown id.
projects::project_record visible_project(db::connection& conn, const auth::principal& caller,
                                         const std::string& project_id);

} // namespace quillet::service::phases
