#pragma once

#include "db/database.hpp"

#include <array>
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

// One version of a person's daily targets: per weekday (Monday first) a total and a billable target.
struct daily_target_record {
    std::string id;
    std::string effective_from;
    std::array<std::int64_t, 7> total_seconds{};
    std::array<std::int64_t, 7> billable_seconds{};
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
    std::optional<member_record> find(const std::string& org_id, const std::string& user_id);
    // The person's stored target versions, oldest first.
    std::vector<daily_target_record> daily_targets(const std::string& org_id, const std::string& user_id);
    void insert_daily_target(const std::string& org_id, const std::string& user_id, const daily_target_record& row,
                             bool is_manual, const std::string& now);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::members
