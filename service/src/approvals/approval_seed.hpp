#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::approvals {

// The demo studio's past weeks: some submitted, one approved, one rejected with a note. The
// benchmark organisation's queue: 500 pending weeks.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::approvals
