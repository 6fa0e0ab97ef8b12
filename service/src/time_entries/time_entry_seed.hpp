#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::time_entries {

// Two stopped entries a day for each seeded person over the weekdays up to today.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::time_entries
