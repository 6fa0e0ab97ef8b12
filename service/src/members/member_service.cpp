#include "members/member_service.hpp"

#include "members/member_json.hpp"

namespace quillet::service::members {

nlohmann::json member_service::list(const auth::principal& caller, member_status which)
{
    auto conn = m_pool.acquire();
    const auto rates = auth::reviews_organisation(caller) ? rate_visibility::shown : rate_visibility::hidden;
    auto out = nlohmann::json::array();
    for (const auto& m : member_repository(*conn).list(caller.org_id, which))
        out.push_back(member_json(m, rates));
    return out;
}

} // namespace quillet::service::members
