#include "approvals/approval_service.hpp"

#include "approvals/approval_repository.hpp"
#include "common/dates.hpp"
#include "common/json_values.hpp"

namespace quillet::service::approvals {

namespace {
std::optional<std::string> date_param(const std::string& value, const char* name)
{
    if (value.empty())
        return std::nullopt;
    if (!parse_date(value)) {
        throw http::bad_request("invalid_value", std::string("`") + name + "` must be a date (YYYY-MM-DD).");
    }
    return value;
}
} // namespace

nlohmann::json approval_service::list(const http::principal& caller, const approval_query& query)
{
    approval_filter filter;
    filter.org_id = caller.org_id;
    if (!query.status.empty() && query.status != "all") {
        if (query.status != "pending" && query.status != "approved" && query.status != "rejected") {
            throw http::bad_request("invalid_value", "Status must be pending, approved, rejected or all.");
        }
        filter.status = query.status;
    }
    filter.from = date_param(query.from, "from");
    filter.to = date_param(query.to, "to");
    const bool reviewer = caller.role == "admin" || caller.role == "manager";
    if (!query.user_id.empty()) {
        if (!reviewer && query.user_id != caller.user_id) {
            throw http::forbidden("Only administrators and managers can see other people's timesheets.");
        }
        filter.user_id = query.user_id;
    } else if (!reviewer) {
        filter.user_id = caller.user_id;
    }
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& a : approval_repository(*conn).list(filter)) {
        out.push_back({{"id", a.id},
                       {"userId", a.user_id},
                       {"weekStart", a.week_start},
                       {"status", a.status},
                       {"note", nullable(a.note)},
                       {"submittedAt", a.submitted_at},
                       {"reviewedAt", nullable(a.reviewed_at)}});
    }
    return out;
}

} // namespace quillet::service::approvals
