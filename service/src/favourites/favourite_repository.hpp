#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::favourites {

struct favourite_record {
    std::string id;
    std::string org_id;
    std::string user_id;
    std::string project_id;
    std::string project_name; // read only
    std::optional<std::string> phase_id;
    std::optional<std::string> phase_name; // read only
    std::string task_id;
    std::string task_name; // read only
    std::string label;
    std::optional<std::int64_t> default_duration_seconds;
    std::optional<std::string> notes;
    std::int64_t sort_order = 0;
    std::string created_at;
};

class favourite_repository {
public:
    explicit favourite_repository(db::connection& conn) : m_conn(conn) {}

    // The person's favourites in their order.
    std::vector<favourite_record> list(const std::string& org_id, const std::string& user_id);
    std::optional<favourite_record> find(const std::string& org_id, const std::string& user_id, const std::string& id);
    std::int64_t count(const std::string& org_id, const std::string& user_id);
    // Locks the person's membership row until the transaction ends, so creates of one person that
    // race each other count and insert one after another on any engine. Answers false when there
    // is no such membership.
    bool lock_person(const std::string& org_id, const std::string& user_id);
    void insert(const favourite_record& favourite);
    void set_label(const std::string& id, const std::string& label);
    void set_sort_order(const std::string& id, std::int64_t sort_order);
    void remove(const std::string& id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::favourites
