#pragma once

#include "db/database.hpp"

#include <string>
#include <vector>

namespace quillet::service::seed {
class context;
}

namespace quillet::service::projects {

// Clients and projects of each seeded organisation, with every seeded phase and activity on
// every project and everyone allocated to them; an organisation seeded with more client work
// gets the studio's projects or the benchmark's long list on top.
void add_seed_records(seed::context& ctx);

// The demo studio's client work beyond the three projects time is seeded on: projects of every
// type with phases, activities and the people on them, one archived. `people` are the admin, the
// manager and the member; two more members join to staff the projects. Running it again changes
// nothing.
void seed_demo_projects(db::connection& conn, const std::string& org_id, const std::vector<std::string>& people,
                        const std::string& now);

// A large organisation's project list for the benchmark: 50 clients with 40 projects each.
void seed_bench_projects(db::connection& conn, const std::string& org_id, const std::string& now);

} // namespace quillet::service::projects
