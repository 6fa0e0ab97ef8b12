/*
 * Reads and writes the `project_templates` and `project_template_instantiations` tables. Every
 * template read starts from `select_sql`, which limits rows to one organisation and to shared
 * templates or ones the given user owns, and `read` unpacks the columns in that same order. The
 * instantiation table maps an organisation's idempotency key to the template, the project made and
 * a request fingerprint, and the insert's conflict clause turns a second claim of a key into a
 * false return.
 */
#include "project_templates/template_repository.hpp"

namespace quillet::service::project_templates {

namespace {
// Ends with a space so each suffix can start with `AND`; its two placeholders take the org id and
// then the user id, ahead of any placeholders a suffix adds.
constexpr const char* select_sql =
    "SELECT id, name, description, visibility, owner_id, definition, current_version, last_used_at, archived_at "
    "FROM project_templates WHERE org_id = ? AND (visibility = 'shared' OR owner_id = ?) ";

// The reads must stay in the column order of `select_sql`; `db::columns` appears to hand out
// columns one after another.
template_record read(const db::row& r)
{
    db::columns c(r);
    template_record t;
    t.id = c.text();
    t.name = c.text();
    t.description = c.optional_text();
    t.visibility = c.text();
    t.owner_id = c.text();
    t.definition = c.text();
    t.current_version = c.integer();
    t.last_used_at = c.optional_text();
    t.archived_at = c.optional_text();
    return t;
}
} // namespace

std::vector<template_record> template_repository::list(const std::string& org_id, const std::string& user_id,
                                                       template_status status)
{
    // The three queries are built once per process; sorting by lower-cased name with id as
    // tie-break keeps the order stable when names differ only in case or repeat.
    static const std::string active = std::string(select_sql) + "AND archived_at IS NULL ORDER BY LOWER(name), id";
    static const std::string archived =
        std::string(select_sql) + "AND archived_at IS NOT NULL ORDER BY LOWER(name), id";
    static const std::string all = std::string(select_sql) + "ORDER BY LOWER(name), id";
    std::vector<template_record> out;
    // Any status other than active or archived, so `all`, takes the query without an `archived_at`
    // filter.
    m_conn.query(status == template_status::active     ? active
                 : status == template_status::archived ? archived
                                                       : all,
                 {org_id, user_id}, [&](const db::row& r) { out.push_back(read(r)); });
    return out;
}

std::optional<template_record> template_repository::find(const std::string& org_id, const std::string& user_id,
                                                         const std::string& template_id)
{
    // Because the visibility filter applies here too, another person's personal template comes
    // back empty just like an unknown id, while archived templates are still found.
    static const std::string sql = std::string(select_sql) + "AND id = ?";
    return m_conn.query_one(sql, {org_id, user_id, template_id}, read);
}

void template_repository::insert(const std::string& org_id, const template_record& t, const std::string& now)
{
    m_conn.execute("INSERT INTO project_templates (org_id, id, name, description, visibility, owner_id, definition, "
                   "current_version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {org_id, t.id, t.name, db::optional_value(t.description), t.visibility, t.owner_id, t.definition,
                    t.current_version, now, now});
}

void template_repository::set_archived(const std::string& org_id, const std::string& template_id, const std::string& at)
{
    // The `archived_at IS NULL` condition makes a second archive change no row, so the first
    // archive time is kept and no error is raised.
    m_conn.execute("UPDATE project_templates SET archived_at = ?, updated_at = ? WHERE org_id = ? AND id = ? AND "
                   "archived_at IS NULL",
                   {at, at, org_id, template_id});
}

void template_repository::mark_used(const std::string& org_id, const std::string& template_id, const std::string& at)
{
    // Unlike the other updates this leaves `updated_at` alone and does not look at visibility or
    // archiving.
    m_conn.execute("UPDATE project_templates SET last_used_at = ? WHERE org_id = ? AND id = ?",
                   {at, org_id, template_id});
}

std::optional<instantiation_record> template_repository::find_instantiation(const std::string& org_id,
                                                                            const std::string& key)
{
    return m_conn.query_one("SELECT template_id, project_id, request_fingerprint FROM project_template_instantiations "
                            "WHERE org_id = ? AND idempotency_key = ?",
                            {org_id, key}, [](const db::row& r) {
                                db::columns c(r);
                                return instantiation_record{c.text(), c.text(), c.text()};
                            });
}

bool template_repository::claim_instantiation(const std::string& org_id, const std::string& key,
                                              const instantiation_record& made, const std::string& user_id,
                                              const std::string& now)
{
    // True only when the insert affected one row; with `ON CONFLICT DO NOTHING` a key already
    // stored for the organisation affects none, so the result is false.
    return m_conn.execute("INSERT INTO project_template_instantiations (org_id, idempotency_key, template_id, "
                          "project_id, user_id, request_fingerprint, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT (org_id, idempotency_key) DO NOTHING",
                          {org_id, key, made.template_id, made.project_id, user_id, made.request_fingerprint, now}) ==
           1;
}

} // namespace quillet::service::project_templates
