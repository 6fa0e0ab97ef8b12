#pragma once

#include "db/database.hpp"
#include "http/router.hpp"
#include "time_entries/time_entry_repository.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::service::time_entries {

// A project, activity, optional phase and optional work item someone wants to record time on.
struct combination_request {
    std::string project_id;
    std::string task_id;
    std::optional<std::string> phase_id;
    std::optional<std::string> work_item_id;
    // The caller's billable choice; the project and the entry type can still rule it out.
    std::optional<bool> billable;
};

// The checked combination: the terms an entry on it records, and the names pages show.
struct combination : entry_terms {
    std::string project_name;
    std::string task_name;
    std::optional<std::string> phase_name;
};

// Checks that `person` (the caller) may record time on the combination now, and answers it with its
// billable/paid/productive snapshot and rates. Throws api_error with a sentence fit to show when the
// combination cannot be used (unknown, archived, not allocated, not assigned …).
combination resolve_combination(db::connection& conn, const auth::principal& person,
                                const combination_request& request);

} // namespace quillet::service::time_entries
