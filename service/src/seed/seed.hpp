#pragma once

#include "db/database.hpp"

#include <string>

namespace quillet::service::seed {

// "Demo Studio" with an admin, a manager and a member, clients, projects, phases and activities.
// Running it again changes nothing.
void demo(db::connection& conn, const std::string& now);

// 50 organisations of 10 people each, for load measurements. Idempotent like demo().
void bench(db::connection& conn, const std::string& now);

}  // namespace quillet::service::seed
