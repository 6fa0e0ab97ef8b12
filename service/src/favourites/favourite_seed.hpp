#pragma once

namespace quillet::service::seed {
class context;
}

namespace quillet::service::favourites {

// Three favourites for each person of the organisations that ask for them.
void add_seed_records(seed::context& ctx);

} // namespace quillet::service::favourites
