#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::projects {

// Which projects a caller may see: everything in the organisation, or only those the person is
// allocated to.
struct project_visibility {
    std::string org_id;
    std::string user_id;
    bool assigned_only = false;
};

// The condition "project `p` is visible" for a query that binds `assigned_only` then `user_id`.
inline constexpr const char* visible_project_sql =
    "(? = 0 OR EXISTS (SELECT 1 FROM user_assignments ua WHERE ua.project_id = p.id AND ua.user_id = ?))";
inline std::vector<db::value> visible_project_params(const project_visibility& v)
{
    return {std::int64_t{v.assigned_only ? 1 : 0}, v.user_id};
}

struct project_record {
    std::string id;
    std::string name;
    std::optional<std::string> code;
    std::optional<std::string> client_id;
    std::optional<std::string> client_name;
    std::string type;
    std::string bill_by;
    std::optional<std::int64_t> hourly_rate_minor;
    std::optional<std::int64_t> fee_minor;
    std::string budget_by;
    std::optional<std::int64_t> budget_amount;
    bool budget_is_monthly = false;
    std::optional<double> over_budget_pct;
    std::optional<std::string> starts_on;
    std::optional<std::string> ends_on;
    std::optional<std::string> notes;
    std::optional<std::string> currency_override;
    std::optional<std::string> effective_currency;
    std::optional<std::string> archived_at;
    bool viewer_is_pm = false;
};

// A person's allocation to a project, as far as the project list needs it.
struct project_allocation {
    std::string project_id;
    bool is_project_manager = false;
};

enum class project_status {
    active,
    archived,
    all
};

class project_repository {
public:
    explicit project_repository(db::connection& conn) : m_conn(conn) {}

    // Every project of the organisation in the list's order, without a viewer (viewerIsPm false).
    std::vector<project_record> list_for_everyone(const std::string& org_id);
    // The organisation's project list version: it moves on with every change to a project, a client,
    // an allocation or the default currency (0 before the first one).
    std::int64_t list_version(const std::string& org_id);
    std::vector<project_allocation> allocations_of(const std::string& org_id, const std::string& user_id);
    std::optional<project_record> find(const project_visibility& visibility, const std::string& project_id);
    // Whether the person's membership grants every project of the organisation.
    bool has_all_project_access(const std::string& org_id, const std::string& user_id);

    void insert(const std::string& org_id, const project_record& project, const std::string& created_at);
    // Whether another project of the organisation (not `except_id`) has this name.
    bool name_taken(const std::string& org_id, const std::string& name, const std::string& except_id = {});
    // Sets the named columns; each name is a literal of the project service.
    void update(const std::string& org_id, const std::string& project_id,
                const std::vector<std::pair<std::string, db::value>>& columns);
    // Archives at `at`, or unarchives with nullopt.
    void set_archived(const std::string& org_id, const std::string& project_id, const std::optional<std::string>& at);
    bool is_project_manager(const std::string& project_id, const std::string& user_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::projects
