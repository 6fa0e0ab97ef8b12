#pragma once

#include "db/database.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillet::service::approvals {

struct approval_record {
    std::string id;
    std::string user_id;
    std::string week_start;
    std::string status;
    std::optional<std::string> note;
    std::string submitted_at;
    std::optional<std::string> reviewed_at;
};

struct approval_filter {
    std::string org_id;
    std::optional<std::string> user_id;
    std::optional<std::string> status;
    std::optional<std::string> from; // week starts on or after
    std::optional<std::string> to;   // week starts on or before
};

class approval_repository {
public:
    explicit approval_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<approval_record> list(const approval_filter& filter);
    // Whether `date` (YYYY-MM-DD) lies in one of the person's approved weeks.
    bool date_approved(const std::string& org_id, const std::string& user_id, const std::string& date);
    // Stores a seven-day week from `week_start`.
    void insert(const std::string& org_id, const approval_record& approval);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::approvals
