#pragma once

#include "db/database.hpp"

#include <cstdint>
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
    std::optional<std::string> reviewed_by;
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
    // The organisation's queue version, moved on by every write of its approval records (0 before
    // the first).
    std::int64_t queue_version(const std::string& org_id);
    std::optional<approval_record> find(const std::string& org_id, const std::string& id);
    std::optional<approval_record> find_week(const std::string& org_id, const std::string& user_id,
                                             const std::string& week_start);
    // Whether `date` (YYYY-MM-DD) lies in one of the person's approved weeks.
    bool date_approved(const std::string& org_id, const std::string& user_id, const std::string& date);
    // Whether the person has a running timer dated from `first` to `last` (inclusive).
    bool timer_running(const std::string& org_id, const std::string& user_id, const std::string& first,
                       const std::string& last);
    // Stores a seven-day week from `week_start`.
    void insert(const std::string& org_id, const approval_record& approval);
    // Writes the status, note, submission and review back.
    void update(const approval_record& approval);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::approvals
