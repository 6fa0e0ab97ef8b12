#pragma once

#include "db/database.hpp"

#include <string>
#include <vector>

namespace quillet::service::db {

struct migration {
    int version;
    const char* name;
    const char* sql;
    // The PostgreSQL form, where the statements cannot be written once for both engines; null when
    // `sql` serves both.
    const char* postgresql_sql = nullptr;
};

// The numbered files of service/migrations, compiled in at build time.
const std::vector<migration>& embedded_migrations();

// Applies every migration newer than the recorded schema version, each in its own transaction.
// Answers the schema version afterwards. On PostgreSQL the whole run holds an advisory lock, so
// instances that start together against one fresh database migrate it once.
int migrate(connection& conn, const std::vector<migration>& list = embedded_migrations());

} // namespace quillet::service::db
