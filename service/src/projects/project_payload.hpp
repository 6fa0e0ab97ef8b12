#pragma once

#include "db/database.hpp"
#include "projects/project_repository.hpp"
#include "projects/structure_repository.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::projects {

// A project can be split into at most this many phases.
inline constexpr std::size_t max_phases = 100;

// A phase of a new project: from the organisation's catalogue (`phase_id`) or named afresh.
struct new_phase {
    std::optional<std::string> phase_id;
    std::string name;
    // None for a phase taken from a template, which carries no commercial terms.
    std::optional<phase_terms> terms;
};

// The `project` object of a create or an instantiation, checked in the order the project dialog
// checks it, with the dialog's messages. `id` is left empty.
project_record read_new_project(const nlohmann::json& project);

// The `phases` list of a blank-project create (absent or null is none), checked phase by phase.
std::vector<new_phase> read_new_phases(const nlohmann::json* phases);

// A new client's name as typed in the dialog; a blank one is refused.
std::optional<std::string> read_client_name(const nlohmann::json* value);

// Refuses a number field that is present and neither null nor a whole number from 0 up, with
// `message`; answers the value.
std::optional<std::int64_t> read_amount(const nlohmann::json& object, const char* field, const std::string& message);

// Creates `project` in the organisation inside the caller's transaction: its client (the one named,
// reused when a client of that name exists), its phases in order (a named phase joins the catalogue
// unless an active one of the same name is there) and their terms. Answers the project's id.
std::string create_project(db::connection& conn, const std::string& org_id, project_record project,
                           const std::optional<std::string>& client_name, const std::vector<new_phase>& phases,
                           const std::string& created_by, const std::string& now);

} // namespace quillet::service::projects
