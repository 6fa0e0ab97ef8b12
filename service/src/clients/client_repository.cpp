/*
 * Reads an organisation's clients for listing, turning each row into a client_record by reading
 * its columns in SELECT order.
 */
#include "clients/client_repository.hpp"

namespace quillet::service::clients {

std::vector<client_record> client_repository::list(const std::string& org_id)
{
    std::vector<client_record> out;
    // LOWER(name) sorts without regard to case, and id breaks ties, so names that differ only in
    // case keep a stable order.
    m_conn.query("SELECT id, name, currency, is_active FROM clients WHERE org_id = ? ORDER BY LOWER(name), id",
                 {org_id}, [&](const db::row& r) {
                     db::columns c(r);
                     client_record client;
                     client.id = c.text();
                     client.name = c.text();
                     client.currency = c.optional_text();
                     client.is_active = c.flag();
                     out.push_back(std::move(client));
                 });
    return out;
}

} // namespace quillet::service::clients
