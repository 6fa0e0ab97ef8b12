#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::projects {

// Clients and projects of each seeded organisation, with every seeded phase and activity on
// every project and everyone allocated to them.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::projects
