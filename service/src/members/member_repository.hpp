#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::members {

struct member_record {
    std::string id;
    std::string name;
    std::string email;
    std::string role;
    std::string status;
    std::optional<std::int64_t> default_billable_rate_minor;
    std::optional<std::int64_t> cost_rate_minor;
    bool is_contractor = false;
    std::int64_t weekly_capacity_seconds = 0;
};

enum class member_status {
    active,
    inactive,
    all
};

class member_repository {
public:
    explicit member_repository(db::connection& conn) : m_conn(conn) {}

    // The organisation's people by name.
    std::vector<member_record> list(const std::string& org_id, member_status status);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::members
