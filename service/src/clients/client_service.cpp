/*
 * Serves the client list and client creation. list reads through a pooled connection. create first
 * checks the caller's role, the name and the currency. It then runs a serialisable transaction
 * that looks for a client with the same name and inserts only if none exists. Each client goes out
 * as client_json.
 */
#include "clients/client_service.hpp"

#include "clients/client_repository.hpp"
#include "common/ids.hpp"
#include "projects/client_repository.hpp"
#include "projects/phase_names.hpp"

#include <algorithm>

namespace quillet::service::clients {

namespace {
bool is_currency_code(const std::string& code)
{
    // Exactly three upper-case ASCII letters: "AUD" passes, while "aud" and "AU" fail.
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
} // namespace

nlohmann::json client_service::list(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& c : client_repository(*conn).list(caller.org_id))
        out.push_back(client_json(c));
    return out;
}

nlohmann::json client_service::create(const auth::principal& caller, const new_client& request)
{
    if (!auth::reviews_organisation(caller))
        throw http::forbidden("Only organisation administrators and managers can create clients.");
    // The id and the trimmed name are fixed before the transaction, so every retried run inserts
    // the same record.
    client_record client{new_uuid(), projects::trimmed(request.name), request.currency, true};
    if (client.name.empty())
        throw http::bad_request("client_name_required", "Client name required.");
    // Currency is optional, and only a currency that is given is checked.
    if (client.currency && !is_currency_code(*client.currency))
        throw http::bad_request("invalid_currency", "The currency must be a three-letter code such as AUD.");
    // Taken once, so a retried transaction keeps the same creation time.
    const auto now = to_iso8601(m_clock.now());

    // Serialisable, so two creates racing with one name cannot both find it free: the loser runs
    // again, finds the winner's client and is refused.
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        projects::client_repository clients(*conn);
        // The error quotes the existing client's own spelling of the name, not the request's.
        if (const auto existing = clients.find_by_name(caller.org_id, client.name)) {
            throw http::api_error(409, "client_name_taken",
                                  "A client named \u201c" + existing->name + "\u201d already exists.");
        }
        clients.insert(caller.org_id, client, now);
        return client_json(client);
    });
}

} // namespace quillet::service::clients
