#pragma once

#include "app/resource.hpp"
#include "db/database.hpp"

#include <string>
#include <vector>

namespace quillet::service::seed {

// "Demo Studio" with an admin, a manager and a member, clients, projects, phases and activities,
// three favourites per person and their entries of the last five weekdays. Running it again
// changes nothing.
void demo(db::connection& conn, const std::string& now);

// Entries each benchmark person gets: 50 × 10 × 400 = 200,000 in all.
inline constexpr std::size_t bench_entries_per_person = 400;

// 50 organisations of 10 people each with their time, for load measurements. Idempotent like demo().
void bench(db::connection& conn, const std::string& now);

// The resources that seed records, each after the ones its seed names in `after` and otherwise in
// the order of `list`. A name that is not a seeding resource, or seeds that wait for each other,
// are programming errors (std::logic_error).
std::vector<const resource*> seeding_order(const std::vector<resource>& list);

} // namespace quillet::service::seed
