#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::time_entries {

// Stopped entries for each seeded person over the weekdays up to today: two a day, or for the demo
// studio three a day over six weeks across the work each person may record.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::time_entries
