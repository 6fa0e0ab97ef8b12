#include "approvals/approval_service.hpp"

#include "approvals/approval_json.hpp"
#include "approvals/approval_repository.hpp"

namespace quillet::service::approvals {

nlohmann::json approval_service::list(const auth::principal& caller, const approval_query& query)
{
    approval_filter filter;
    filter.org_id = caller.org_id;
    filter.status = query.status;
    filter.from = query.from;
    filter.to = query.to;
    const auth::person_scope scope(caller, query.user_id);
    if (scope.refused())
        throw http::forbidden("Only administrators and managers can see other people's timesheets.");
    filter.user_id = scope.person();
    auto conn = m_pool.acquire();
    return approvals_json(approval_repository(*conn).list(filter));
}

} // namespace quillet::service::approvals
