#include "members/member_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::members {

nlohmann::json member_json(const member_record& m, rate_visibility rates)
{
    const bool shown = rates == rate_visibility::shown;
    return {
        {"id", m.id},
        {"name", m.name},
        {"email", m.email},
        {"role", m.role},
        {"status", m.status},
        {"defaultBillableRateMinor", shown ? nullable(m.default_billable_rate_minor) : nlohmann::json()},
        {"costRateMinor", shown ? nullable(m.cost_rate_minor) : nlohmann::json()},
        {"isContractor", m.is_contractor},
        {"weeklyCapacitySeconds", m.weekly_capacity_seconds},
    };
}

} // namespace quillet::service::members
