#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::members {

// Daily targets for the demo studio's people: the version derived from weekly capacity, and the
// studio's targets from the start of this year.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::members
