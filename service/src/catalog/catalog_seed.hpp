#pragma once

#include "db/database.hpp"

#include <string>

namespace quillet::service::catalog {

// The demo organisation's time structure beyond what its time entries need: more catalog phases,
// activities for leave and training with their entry types, phases and pricing on the demo
// projects, and activity and people allocations with project rates. Safe to run again.
void seed_demo_structure(db::connection& conn, const std::string& org_id, const std::string& now);

} // namespace quillet::service::catalog
