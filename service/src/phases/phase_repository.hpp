#pragma once

#include "db/database.hpp"
#include "projects/project_repository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::phases {

enum class phase_status {
    active,
    archived,
    all
};

// A catalog phase, or a phase as one project has it (`project_id` set, `sort_order` its position
// there).
struct phase_record {
    std::string id;
    std::string name;
    std::int64_t sort_order = 0;
    std::optional<std::string> archived_at;
    std::optional<std::string> project_id;
};

// The pricing terms of a scope; absent fields inherit the project's pricing.
struct terms_record {
    std::string pricing_model;
    std::string bill_by;
    std::string invoice_by;
    std::optional<std::int64_t> fixed_fee_minor;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::string> currency;
    std::string effective_from;
    std::string setup_state;
};

// The commercial scope of a project phase with the terms in force, when any were set.
struct scope_record {
    std::string id;
    std::string project_id;
    std::string phase_id;
    std::optional<std::string> client_id; // the project's, read only
    std::string project_type;             // read only
    std::string project_bill_by;          // read only
    std::optional<terms_record> terms;
};

class phase_repository {
public:
    explicit phase_repository(db::connection& conn) : m_conn(conn) {}

    // The organisation's catalog in its order.
    std::vector<phase_record> catalog(const std::string& org_id, phase_status status);
    std::optional<phase_record> find(const std::string& org_id, const std::string& id);
    std::optional<phase_record> find_by_name(const std::string& org_id, const std::string& name);
    // False when the organisation already has a phase of exactly this name.
    bool insert(const std::string& org_id, const phase_record& phase, const std::string& created_at);
    std::int64_t next_catalog_position(const std::string& org_id);
    void rename(const std::string& id, const std::string& name);
    void set_archived(const std::string& id, const std::optional<std::string>& archived_at);
    void set_catalog_position(const std::string& id, std::int64_t position);

    // Phases of the projects the caller sees, for the pickers.
    std::vector<phase_record> visible_project_phases(const projects::project_visibility& visibility);
    // One project's phases in their order.
    std::vector<phase_record> project_phases(const std::string& project_id);
    // The projects a catalog phase belongs to.
    std::vector<std::string> projects_with(const std::string& phase_id);
    // False when the project already has this phase or one whose name has the same key.
    bool add_to_project(const std::string& project_id, const std::string& phase_id, std::int64_t position,
                        const std::string& name_key);
    void remove_from_project(const std::string& project_id, const std::string& phase_id);
    // Numbers the project's phases 0 … n−1 in the order given, which names every one of them.
    void renumber(const std::string& project_id, const std::vector<std::string>& phase_ids);
    void set_name_key(const std::string& phase_id, const std::string& name_key);

    bool client_exists(const std::string& org_id, const std::string& client_id);
    // Gives each phase of the project a scope (once: the scope is unique per project and phase).
    void ensure_scopes(const std::string& org_id, const std::string& project_id, const std::string& created_at);
    std::vector<scope_record> scopes(const std::string& org_id, const std::string& project_id);
    std::optional<scope_record> find_scope(const std::string& org_id, const std::string& scope_id);
    // False when the scope already has terms taking effect at that instant.
    bool insert_terms(const std::string& org_id, const std::string& scope_id, const terms_record& terms,
                      const std::string& created_by, const std::string& created_at);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::phases
