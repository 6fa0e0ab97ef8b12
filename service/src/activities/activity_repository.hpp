#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::activities {

enum class record_status {
    active,
    archived,
    all
};

// How time on an activity counts: billable, paid, productive.
struct entry_type_record {
    std::string id;
    std::string name;
    bool billable = true;
    bool paid = true;
    bool productive = true;
    std::optional<std::string> system_key; // set for the preconfigured types
    std::optional<std::string> archived_at;
};

// An activity ("task" in storage) with its entry type and the catalog phases it is limited to.
struct activity_record {
    std::string id;
    std::string name;
    std::optional<std::string> entry_type_id;
    std::optional<entry_type_record> entry_type; // read only
    bool default_billable = true;
    std::optional<std::int64_t> default_hourly_rate_minor;
    bool is_default = false;
    std::optional<std::string> archived_at;
    std::vector<std::string> phase_ids;
    std::vector<std::string> phase_names; // read only
};

class activity_repository {
public:
    explicit activity_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<activity_record> activities(const std::string& org_id, record_status status);
    std::optional<activity_record> find(const std::string& org_id, const std::string& id);
    std::optional<std::string> id_named(const std::string& org_id, const std::string& name);
    // False when the organisation already has an activity of exactly this name.
    bool insert(const std::string& org_id, const activity_record& activity, const std::string& created_at);
    void rename(const std::string& id, const std::string& name);
    void set_entry_type(const std::string& id, const std::string& entry_type_id, bool default_billable);
    void set_rate(const std::string& id, const std::optional<std::int64_t>& rate_minor);
    void set_phases(const std::string& id, const std::vector<std::string>& phase_ids);
    void set_archived(const std::string& id, const std::optional<std::string>& archived_at);
    // How many of `phase_ids` are catalog phases of the organisation.
    std::size_t known_phases(const std::string& org_id, const std::vector<std::string>& phase_ids);

    std::vector<entry_type_record> entry_types(const std::string& org_id, record_status status);
    std::optional<entry_type_record> find_entry_type(const std::string& org_id, const std::string& id);
    std::optional<std::string> entry_type_named(const std::string& org_id, const std::string& name);
    // False when the organisation already has an entry type of exactly this name.
    bool insert_entry_type(const std::string& org_id, const entry_type_record& type, const std::string& created_at);
    void update_entry_type(const entry_type_record& type);
    void set_entry_type_archived(const std::string& id, const std::optional<std::string>& archived_at);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::activities
