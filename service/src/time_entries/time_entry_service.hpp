#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_json.hpp"
#include "time_entries/time_entry_repository.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::time_entries {

// The longest duration one entry may record, and the longest initial elapsed time of a timer.
inline constexpr std::int64_t max_entry_seconds = 24 * 3600;

struct entry_query {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> user_id;
    std::optional<std::string> project_id;
};

// The answer to a create: the entry, and whether it was made now (201) or by an earlier request
// with the same idempotency key (200).
struct created_entry {
    nlohmann::json entry;
    bool replayed = false;
};

// Whether a new entry records finished time or starts a timer.
enum class entry_kind {
    finished,
    running
};

// Time entries and timers: recording, editing, the one running timer per person, locks.
class time_entry_service {
public:
    time_entry_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    nlohmann::json list(const auth::principal& caller, const entry_query& query);
    created_entry create(const auth::principal& caller, const create_request& request);
    nlohmann::json update(const auth::principal& caller, const std::string& id, const entry_changes& changes);
    void remove(const auth::principal& caller, const std::string& id);
    // Stops the caller's running timer, if any, and starts a new one. A repeated idempotency key
    // answers the timer it started before and changes nothing.
    created_entry start_timer(const auth::principal& caller, const start_request& request);
    // Stops the caller's timer, or with `entry_id` only that entry. The answer is the stopped entry
    // with `continuations`, the entries its run made on later dates. A repeated idempotency key
    // answers the first stop's answer and changes nothing.
    nlohmann::json stop_timer(const auth::principal& caller, const stop_request& request);
    nlohmann::json current_timer(const auth::principal& caller);
    nlohmann::json recent(const auth::principal& caller);

private:
    created_entry record(const auth::principal& caller, const entry_request& request, const std::string& date,
                         entry_kind kind);

    db::pool& m_pool;
    const clock& m_clock;
};

// Ends a running entry at `now`. Its duration is the time from its (possibly back-dated) start to
// the end of its date in the person's time zone, or to `now` when that comes first; each later
// date the run reached gets a new stopped entry on the same terms, which are inserted and
// answered. No share is longer than max_entry_seconds.
std::vector<time_entry_record> stop_entry(time_entry_repository& repo, time_entry_record& entry,
                                          std::chrono::system_clock::time_point now);

// A new stopped entry of `owner` on `terms`, recorded at `now` (ISO 8601).
time_entry_record make_entry(const auth::principal& owner, const entry_terms& terms, std::string spent_date,
                             std::int64_t seconds, std::optional<std::string> notes, const std::string& now);

} // namespace quillet::service::time_entries
