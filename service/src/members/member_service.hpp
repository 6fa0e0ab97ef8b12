#pragma once

#include "auth/principal.hpp"
#include "db/database.hpp"
#include "members/member_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::members {

// The organisation's people, as pickers and the people page read them.
class member_service {
public:
    explicit member_service(db::pool& pool) : m_pool(pool) {}

    // Everyone in the caller's organisation; members see names and roles, not rates.
    nlohmann::json list(const auth::principal& caller, member_status which);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::members
