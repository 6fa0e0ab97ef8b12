#pragma once

#include "db/database.hpp"
#include "http/router.hpp"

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

// The checked combination with everything an entry snapshots when it is recorded.
struct combination {
  std::string project_id;
  std::string project_name;
  std::string task_id;
  std::string task_name;
  std::optional<std::string> phase_id;
  std::optional<std::string> phase_name;
  std::optional<std::string> work_item_id;
  std::optional<std::string> work_item_name;
  bool billable = true;
  bool productive = true;
  bool paid = true;
  std::optional<std::int64_t> billable_rate_minor;
  std::optional<std::int64_t> cost_rate_minor;
  std::optional<std::string> currency;
};

// Checks that `person` (the caller) may record time on the combination now, and answers it with its
// billable/paid/productive snapshot and rates. Throws api_error with a sentence fit to show when the
// combination cannot be used (unknown, archived, not allocated, not assigned …).
combination resolve_combination(db::connection& conn, const http::principal& person, const combination_request& request);

}  // namespace quillet::service::time_entries
