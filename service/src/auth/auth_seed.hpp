#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::auth {

// The people of each seeded organisation and their memberships.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::auth
