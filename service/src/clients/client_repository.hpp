#pragma once

#include "db/database.hpp"
#include "projects/client_repository.hpp"

#include <string>
#include <vector>

namespace quillet::service::clients {

using projects::client_record;

class client_repository {
public:
    explicit client_repository(db::connection& conn) : m_conn(conn) {}

    // The organisation's clients by name, active and inactive alike.
    std::vector<client_record> list(const std::string& org_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::clients
