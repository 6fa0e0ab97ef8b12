#include "approvals/approval_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::approvals {

nlohmann::json approval_json(const approval_record& a)
{
    return {{"id", a.id},
            {"userId", a.user_id},
            {"weekStart", a.week_start},
            {"status", a.status},
            {"note", nullable(a.note)},
            {"submittedAt", a.submitted_at},
            {"reviewedAt", nullable(a.reviewed_at)}};
}

nlohmann::json approvals_json(const std::vector<approval_record>& approvals)
{
    auto out = nlohmann::json::array();
    for (const auto& a : approvals)
        out.push_back(approval_json(a));
    return out;
}

} // namespace quillet::service::approvals
