#pragma once

#include "http/json_body.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_repository.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::time_entries {

// An entry as the API answers it, and a list of them.
nlohmann::json entry_json(const time_entry_record& entry);
nlohmann::json entries_json(const std::vector<time_entry_record>& entries);
// The latest combinations the person recorded time on.
nlohmann::json recent_json(const std::vector<recent_combination>& combinations);
// A stopped timer: the entry that was running, with `continuations`, the entries that carry its run
// on to later dates (empty when it stayed within its own date).
nlohmann::json stop_json(const time_entry_record& stopped, const std::vector<time_entry_record>& continued);

// What a create and a timer start both read from a body: the combination, the time already spent,
// the notes, the date and the retry key.
struct entry_request {
    combination_request combination;
    std::optional<std::int64_t> seconds;
    std::optional<std::string> notes;
    std::optional<std::string> spent_date; // a real date
    std::optional<std::string> key;        // a UUID
    // Operation and body, hashed: what the key is bound to.
    std::string fingerprint;
};

// `POST /time-entries`: finished time; `spent_date` and `hours_seconds` are required.
struct create_request : entry_request {};
void from_json(const nlohmann::json& body, create_request& request);

// `POST /time-entries/timer/start`: also the caller's billable choice; no date means today.
struct start_request : entry_request {};
void from_json(const nlohmann::json& body, start_request& request);

// `PATCH /time-entries/{id}`: absent fields stay as they are; null notes clear them.
struct entry_changes {
    std::optional<std::int64_t> seconds;
    http::patch_field<std::string> notes;
    std::optional<std::string> spent_date;
};
void from_json(const nlohmann::json& body, entry_changes& changes);

// `POST /time-entries/timer/stop`: an empty body stops whatever runs.
struct stop_request {
    std::optional<std::string> key;
    std::optional<std::string> entry_id;
    std::string fingerprint;
};
void from_json(const nlohmann::json& body, stop_request& request);

} // namespace quillet::service::time_entries
