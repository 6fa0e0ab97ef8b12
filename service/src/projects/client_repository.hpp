#pragma once

#include "db/database.hpp"

#include <optional>
#include <string>

namespace quillet::service::projects {

struct client_record {
    std::string id;
    std::string name;
    std::optional<std::string> currency;
    bool is_active = true;
};

// The clients a new project can belong to: found by id, or made by name from the project dialog.
class client_repository {
public:
    explicit client_repository(db::connection& conn) : m_conn(conn) {}

    std::optional<client_record> find(const std::string& org_id, const std::string& client_id);
    // The client whose name equals `name` ignoring case, so typing an existing name reuses it.
    std::optional<client_record> find_by_name(const std::string& org_id, const std::string& name);
    void insert(const std::string& org_id, const client_record& client, const std::string& created_at);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::projects
