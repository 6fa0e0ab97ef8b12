/*
 * Reads and writes rows of the clients table. Both lookups filter by org_id and insert stores it,
 * so one organisation never sees another's clients. Each read turns a row into a client_record
 * through one shared reader.
 */
#include "projects/client_repository.hpp"

namespace quillet::service::projects {

namespace {
// Reads columns in the SELECT's order (id, name, currency, is_active), so both queries must list
// them in that order.
client_record read(const db::row& r)
{
    db::columns c(r);
    client_record out;
    out.id = c.text();
    out.name = c.text();
    out.currency = c.optional_text();
    out.is_active = c.flag();
    return out;
}
} // namespace

std::optional<client_record> client_repository::find(const std::string& org_id, const std::string& client_id)
{
    return m_conn.query_one("SELECT id, name, currency, is_active FROM clients WHERE org_id = ? AND id = ?",
                            {org_id, client_id}, read);
}

std::optional<client_record> client_repository::find_by_name(const std::string& org_id, const std::string& name)
{
    // Several clients can match when case is ignored. ORDER BY name with LIMIT 1 picks the first
    // by name, not an arbitrary one.
    return m_conn.query_one("SELECT id, name, currency, is_active FROM clients WHERE org_id = ? AND LOWER(name) = "
                            "LOWER(?) ORDER BY name LIMIT 1",
                            {org_id, name}, read);
}

void client_repository::insert(const std::string& org_id, const client_record& client, const std::string& created_at)
{
    // is_active is stored as the integer 1 or 0. An absent currency goes in through
    // db::optional_value.
    m_conn.execute("INSERT INTO clients (id, org_id, name, currency, is_active, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                   {client.id, org_id, client.name, db::optional_value(client.currency),
                    std::int64_t{client.is_active ? 1 : 0}, created_at});
}

} // namespace quillet::service::projects
