#pragma once

#include "clients/client_json.hpp"
#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::clients {

// The organisation's clients: the list every picker reads, and new clients by name.
class client_service {
public:
    client_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    // Every client of the caller's organisation, inactive ones included; anyone signed in may read it.
    nlohmann::json list(const auth::principal& caller);
    // Adds a client for administrators and managers. A name another client already has, ignoring
    // case and surrounding white space, is refused rather than reused.
    nlohmann::json create(const auth::principal& caller, const new_client& request);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::clients
