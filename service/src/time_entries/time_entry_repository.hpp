#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::time_entries {

// Where an entry's time went and how it counts: the combination it is on and the billable, paid
// and productive snapshot and rates taken when it was recorded.
struct entry_terms {
    std::string project_id;
    std::string task_id;
    std::optional<std::string> phase_id;
    std::optional<std::string> work_item_id;
    std::optional<std::string> work_item_name;
    bool billable = true;
    bool productive = true;
    bool paid = true;
    std::optional<std::int64_t> billable_rate_minor;
    std::optional<std::int64_t> cost_rate_minor;
    std::optional<std::string> currency;
};

// A stored entry. `work_item_name` is read from the work item, never written.
struct time_entry_record : entry_terms {
    std::string id;
    std::string org_id;
    std::string user_id;
    std::string spent_date;
    std::int64_t hours_seconds = 0;
    std::int64_t rounded_seconds = 0;
    bool is_running = false;
    std::optional<std::string> timer_started_at;
    std::optional<std::string> started_time;
    std::optional<std::string> ended_time;
    std::optional<std::string> notes;
    std::optional<std::string> invoice_id;
    std::optional<std::string> idempotency_key;
    // The fingerprint of the request that first used the key; none for entries older than it.
    std::optional<std::string> idempotency_request;
    std::string created_at;
    std::string updated_at;
};

struct entry_filter {
    std::string org_id;
    std::optional<std::string> user_id;
    std::optional<std::string> project_id;
    std::optional<std::string> from;
    std::optional<std::string> to;
};

// A timer stop sent with a retry key: the fingerprint of its request and the answer it gave.
struct stop_record {
    std::string request;
    std::string response;
};

struct recent_combination {
    std::string project_id;
    std::string project_name;
    std::optional<std::string> phase_id;
    std::optional<std::string> phase_name;
    std::string task_id;
    std::string task_name;
    bool billable = true;
};

class time_entry_repository {
public:
    explicit time_entry_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<time_entry_record> list(const entry_filter& filter);
    std::optional<time_entry_record> find(const std::string& org_id, const std::string& id);
    std::optional<time_entry_record> find_by_key(const std::string& user_id, const std::string& idempotency_key);
    std::optional<time_entry_record> running(const std::string& user_id);
    // Whether the person has recorded any time at all.
    bool has_entries(const std::string& user_id);
    void insert(const time_entry_record& entry);
    // Writes every changeable field of the entry back.
    void update(const time_entry_record& entry);
    void remove(const std::string& id);
    // The person's latest distinct project/phase/activity combinations still open for use.
    std::vector<recent_combination> recent(const std::string& org_id, const std::string& user_id, int limit);
    // The IANA zone whose midnights end the person's days.
    std::string time_zone_of(const std::string& org_id, const std::string& user_id);
    std::optional<stop_record> find_stop(const std::string& user_id, const std::string& idempotency_key);
    void insert_stop(const std::string& org_id, const std::string& user_id, const std::string& idempotency_key,
                     const stop_record& stop, const std::string& now);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::time_entries
