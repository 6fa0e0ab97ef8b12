#pragma once

#include "time_entries/time_entry_repository.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace quillet::service::time_entries {

// An entry as the API answers it.
nlohmann::json entry_json(const time_entry_record& entry);
// A stopped timer: the entry that was running, with `continuations`, the entries that carry its run
// on to later dates (empty when it stayed within its own date).
nlohmann::json stop_json(const time_entry_record& stopped, const std::vector<time_entry_record>& continued);

} // namespace quillet::service::time_entries
