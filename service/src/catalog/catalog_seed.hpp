#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::catalog {

// Entry types, phases and activities of each seeded organisation.
void add_seed_records(seed::context& ctx);

// The studio's time structure beyond what its time entries need: more catalog phases, activities
// for leave and training with their entry types, phases and pricing on its projects, and activity
// and people allocations with project rates. It reads the projects and templates, so it runs after
// their seeds. Safe to run again.
void add_demo_structure(seed::context& ctx);

} // namespace quillet::service::catalog
