#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::orgs {

// Each seeded organisation with its settings, its setup guide finished.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::orgs
