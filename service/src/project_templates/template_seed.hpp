#pragma once

#include "db/database.hpp"

#include <string>

namespace quillet::service::project_templates {

// Two templates of the demo studio: one shared by the administrator, one personal to the manager.
// Running it again changes nothing.
void seed_demo_templates(db::connection& conn, const std::string& org_id, const std::string& admin_id,
                         const std::string& manager_id, const std::string& now);

} // namespace quillet::service::project_templates
