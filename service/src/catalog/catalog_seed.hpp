#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::catalog {

// Entry types, phases and activities of each seeded organisation.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::catalog
