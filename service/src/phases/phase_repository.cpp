/*
 * Holds the SQL for the phase catalogue, the phases linked to each project, and the commercial
 * scopes and dated terms behind those links, all over one borrowed connection. Catalogue phases
 * belong to an organisation, and project_phases gives each linked phase its own position and name
 * key. ensure_scopes gives each link a commercial scope, and scope queries join only the terms
 * with the latest effective_from. Row readers map columns by position, so each SELECT must list
 * its columns in its reader's order.
 */
#include "phases/phase_repository.hpp"

#include "common/ids.hpp"

namespace quillet::service::phases {

namespace {
phase_record read_catalog(const db::row& r)
{
    // Catalogue rows have no project, so project_id is left empty.
    return {r.text(0), r.text(1), r.integer(2), r.optional_text(3), std::nullopt};
}

phase_record read_project_phase(const db::row& r)
{
    // The position here is the phase's place in the project (pp.sort_order), not its catalogue
    // order.
    return {r.text(0), r.text(1), r.integer(2), r.optional_text(3), r.text(4)};
}

// The correlated subquery keeps, for each scope, the terms row with the greatest effective_from.
// The LEFT JOIN keeps scopes without terms, whose t columns then come back NULL. The text ends
// with a space so a JOIN or WHERE can follow directly.
constexpr const char* scope_columns =
    "SELECT s.id, s.project_id, s.phase_id, p.client_id, p.type, p.bill_by, t.pricing_model, t.bill_by, "
    "t.invoice_by, t.fixed_fee_minor, t.hourly_rate_minor, t.currency, t.effective_from, t.setup_state "
    "FROM commercial_scopes s JOIN projects p ON p.id = s.project_id "
    "LEFT JOIN commercial_terms t ON t.org_id = s.org_id AND t.scope_id = s.id AND t.effective_from = "
    "(SELECT MAX(l.effective_from) FROM commercial_terms l WHERE l.org_id = s.org_id AND l.scope_id = s.id) ";

scope_record read_scope(const db::row& r)
{
    scope_record s{r.text(0), r.text(1), r.text(2), r.optional_text(3), r.text(4), r.text(5), std::nullopt};
    // A NULL pricing model in column 6 marks a scope with no joined terms, which leaves terms
    // empty.
    if (!r.is_null(6)) {
        s.terms =
            terms_record{r.text(6),           r.text(7),  r.text(8), r.optional_integer(9), r.optional_integer(10),
                         r.optional_text(11), r.text(12), r.text(13)};
    }
    return s;
}
} // namespace

std::vector<phase_record> phase_repository::catalog(const std::string& org_id, phase_status status)
{
    static const std::string base = "SELECT id, name, sort_order, archived_at FROM phases WHERE org_id = ?";
    // The order goes by position, then case-insensitive name, then id, so phases that tie on
    // position and name still come back in a stable order.
    static const std::string order = " ORDER BY sort_order, LOWER(name), id";
    static const std::string active = base + " AND archived_at IS NULL" + order;
    static const std::string archived = base + " AND archived_at IS NOT NULL" + order;
    static const std::string all = base + order;
    // Any status other than active or archived selects every phase of the organisation.
    const std::string& sql = status == phase_status::active     ? active
                             : status == phase_status::archived ? archived
                                                                : all;
    std::vector<phase_record> out;
    m_conn.query(sql, {org_id}, [&](const db::row& r) { out.push_back(read_catalog(r)); });
    return out;
}

std::optional<phase_record> phase_repository::find(const std::string& org_id, const std::string& id)
{
    return m_conn.query_one("SELECT id, name, sort_order, archived_at FROM phases WHERE org_id = ? AND id = ?",
                            {org_id, id}, read_catalog);
}

std::optional<phase_record> phase_repository::find_by_name(const std::string& org_id, const std::string& name)
{
    return m_conn.query_one("SELECT id, name, sort_order, archived_at FROM phases WHERE org_id = ? AND name = ?",
                            {org_id, name}, read_catalog);
}

bool phase_repository::insert(const std::string& org_id, const phase_record& phase, const std::string& created_at)
{
    // ON CONFLICT DO NOTHING without a target skips the row on any unique conflict, and the method
    // then answers false.
    return m_conn.execute("INSERT INTO phases (id, org_id, name, sort_order, created_at) VALUES (?, ?, ?, ?, ?) "
                          "ON CONFLICT DO NOTHING",
                          {phase.id, org_id, phase.name, phase.sort_order, created_at}) == 1;
}

std::int64_t phase_repository::next_catalog_position(const std::string& org_id)
{
    // COALESCE gives 0 for an organisation without phases. With positions 0, 1 and 4, the next
    // position is 5.
    return m_conn
        .query_one("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM phases WHERE org_id = ?", {org_id},
                   [](const db::row& r) { return r.integer(0); })
        .value_or(0);
}

// This update, set_archived and set_catalog_position match on the phase id alone, without org_id.
void phase_repository::rename(const std::string& id, const std::string& name)
{
    m_conn.execute("UPDATE phases SET name = ? WHERE id = ?", {name, id});
}

void phase_repository::set_archived(const std::string& id, const std::optional<std::string>& archived_at)
{
    // Passing nullopt writes NULL, which un-archives the phase.
    m_conn.execute("UPDATE phases SET archived_at = ? WHERE id = ?", {db::optional_value(archived_at), id});
}

void phase_repository::set_catalog_position(const std::string& id, std::int64_t position)
{
    m_conn.execute("UPDATE phases SET sort_order = ? WHERE id = ?", {position, id});
}

std::vector<phase_record> phase_repository::visible_project_phases(const projects::project_visibility& visibility)
{
    // Archived phases are excluded here. The visibility clause's parameters are appended after
    // org_id, matching the order of the placeholders in the SQL.
    static const std::string sql =
        std::string(
            "SELECT ph.id, ph.name, pp.sort_order, ph.archived_at, pp.project_id "
            "FROM project_phases pp JOIN phases ph ON ph.id = pp.phase_id JOIN projects p ON p.id = pp.project_id "
            "WHERE p.org_id = ? AND ph.archived_at IS NULL AND ") +
        projects::visible_project_sql + " ORDER BY pp.project_id, pp.sort_order, ph.name";
    std::vector<db::value> params = {visibility.org_id};
    for (auto& p : projects::visible_project_params(visibility))
        params.push_back(std::move(p));
    std::vector<phase_record> out;
    m_conn.query(sql, params, [&](const db::row& r) { out.push_back(read_project_phase(r)); });
    return out;
}

std::vector<phase_record> phase_repository::project_phases(const std::string& project_id)
{
    std::vector<phase_record> out;
    // Unlike visible_project_phases, this lists archived phases too, and it breaks ties on
    // position by id.
    m_conn.query("SELECT ph.id, ph.name, pp.sort_order, ph.archived_at, pp.project_id FROM project_phases pp "
                 "JOIN phases ph ON ph.id = pp.phase_id WHERE pp.project_id = ? ORDER BY pp.sort_order, ph.id",
                 {project_id}, [&](const db::row& r) { out.push_back(read_project_phase(r)); });
    return out;
}

std::vector<std::string> phase_repository::projects_with(const std::string& phase_id)
{
    std::vector<std::string> out;
    m_conn.query("SELECT project_id FROM project_phases WHERE phase_id = ? ORDER BY project_id", {phase_id},
                 [&](const db::row& r) { out.push_back(r.text(0)); });
    return out;
}

bool phase_repository::add_to_project(const std::string& project_id, const std::string& phase_id, std::int64_t position,
                                      const std::string& name_key)
{
    // The link's org_id is read from the project row, which is why project_id is bound twice. The
    // method answers false when a conflicting row already exists.
    return m_conn.execute("INSERT INTO project_phases (org_id, project_id, phase_id, sort_order, name_key) "
                          "VALUES ((SELECT org_id FROM projects WHERE id = ?), ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                          {project_id, project_id, phase_id, position, name_key}) == 1;
}

void phase_repository::remove_from_project(const std::string& project_id, const std::string& phase_id)
{
    m_conn.execute("DELETE FROM project_phases WHERE project_id = ? AND phase_id = ?", {project_id, phase_id});
}

void phase_repository::renumber(const std::string& project_id, const std::vector<std::string>& phase_ids)
{
    // Positions are unique per project, so every row first moves to a negative position of its own
    // and only then to its new one; no statement ever sees two rows on one position.
    m_conn.execute("UPDATE project_phases SET sort_order = -1 - sort_order WHERE project_id = ?", {project_id});
    for (std::size_t i = 0; i < phase_ids.size(); ++i) {
        m_conn.execute("UPDATE project_phases SET sort_order = ? WHERE project_id = ? AND phase_id = ?",
                       {static_cast<std::int64_t>(i), project_id, phase_ids[i]});
    }
}

void phase_repository::set_name_key(const std::string& phase_id, const std::string& name_key)
{
    // The match is on phase_id alone, so every project that links this phase gets the new key.
    m_conn.execute("UPDATE project_phases SET name_key = ? WHERE phase_id = ?", {name_key, phase_id});
}

bool phase_repository::client_exists(const std::string& org_id, const std::string& client_id)
{
    // The answer is true as soon as one matching client row exists.
    return m_conn
        .query_one("SELECT 1 FROM clients WHERE org_id = ? AND id = ?", {org_id, client_id},
                   [](const db::row&) { return true; })
        .has_value();
}

void phase_repository::ensure_scopes(const std::string& org_id, const std::string& project_id,
                                     const std::string& created_at)
{
    std::vector<std::string> missing;
    // The query collects linked phases that have no scope yet, and each one then gets a scope with
    // a fresh id. A second call finds none, so repeating it adds nothing.
    m_conn.query(
        "SELECT pp.phase_id FROM project_phases pp WHERE pp.project_id = ? AND NOT EXISTS (SELECT 1 FROM "
        "commercial_scopes s WHERE s.org_id = ? AND s.project_id = pp.project_id AND s.phase_id = pp.phase_id)",
        {project_id, org_id}, [&](const db::row& r) { missing.push_back(r.text(0)); });
    for (const auto& phase_id : missing) {
        m_conn.execute("INSERT INTO commercial_scopes (org_id, id, project_id, phase_id, created_at) "
                       "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                       {org_id, new_uuid(), project_id, phase_id, created_at});
    }
}

std::vector<scope_record> phase_repository::scopes(const std::string& org_id, const std::string& project_id)
{
    // The inner join on project_phases drops scopes whose phase is no longer linked to the project
    // and orders the rest by project position.
    static const std::string sql =
        std::string(scope_columns) +
        "JOIN project_phases pp ON pp.project_id = s.project_id AND pp.phase_id = s.phase_id "
        "WHERE s.org_id = ? AND s.project_id = ? ORDER BY pp.sort_order";
    std::vector<scope_record> out;
    m_conn.query(sql, {org_id, project_id}, [&](const db::row& r) { out.push_back(read_scope(r)); });
    return out;
}

std::optional<scope_record> phase_repository::find_scope(const std::string& org_id, const std::string& scope_id)
{
    // Unlike scopes, this lookup does not require the phase to still be linked to the project.
    static const std::string sql = std::string(scope_columns) + "WHERE s.org_id = ? AND s.id = ?";
    return m_conn.query_one(sql, {org_id, scope_id}, read_scope);
}

bool phase_repository::insert_terms(const std::string& org_id, const std::string& scope_id, const terms_record& t,
                                    const std::string& created_by, const std::string& created_at)
{
    // Each call gives the terms row a new id. The method answers false when the insert hits a
    // conflict and is skipped.
    return m_conn.execute(
               "INSERT INTO commercial_terms (org_id, id, scope_id, effective_from, setup_state, pricing_model, "
               "bill_by, invoice_by, fixed_fee_minor, hourly_rate_minor, currency, created_by, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
               {org_id, new_uuid(), scope_id, t.effective_from, t.setup_state, t.pricing_model, t.bill_by, t.invoice_by,
                db::optional_value(t.fixed_fee_minor), db::optional_value(t.hourly_rate_minor),
                db::optional_value(t.currency), created_by, created_at}) == 1;
}

} // namespace quillet::service::phases
