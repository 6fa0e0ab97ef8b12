#pragma once

#include "db/database.hpp"

#include <string>
#include <vector>

namespace quillet::service::db {

struct migration {
    int version;
    const char* name;
    const char* sql;
};

// The numbered files of service/migrations, compiled in at build time.
const std::vector<migration>& embedded_migrations();

// Applies every migration newer than the recorded schema version, each in its own transaction.
// Answers the schema version afterwards.
int migrate(connection& conn, const std::vector<migration>& list = embedded_migrations());

} // namespace quillet::service::db
