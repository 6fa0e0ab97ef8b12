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

// The signing key from a file the operator named (--token-secret-file), trailing line breaks
// removed. The file is left as it is: it may be a read-only mount shared by every instance.
// Throws std::runtime_error naming the option when it cannot be read or holds fewer than 32
// characters.
std::string read_configured_token_secret(const std::filesystem::path& file);

} // namespace quillet::service::auth
