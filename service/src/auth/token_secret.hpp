#pragma once

#include "db/database.hpp"

#include <filesystem>
#include <string>

namespace quillet::service::auth {

// The generated access-token signing key. It lives in `file` (beside the database), readable and
// writable by the service's user alone, so a copy of the database never carries it. A key that an
// earlier version kept in the database's settings table is moved into the file, so sessions survive
// the upgrade. Throws std::runtime_error when the file cannot be read or written.
std::string load_token_secret(db::connection& conn, const std::filesystem::path& file);

} // namespace quillet::service::auth
