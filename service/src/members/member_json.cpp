/*
 * Turns member and daily-target records into the camelCase JSON that the members endpoints return.
 */
#include "members/member_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::members {

nlohmann::json member_json(const member_record& m, rate_visibility rates)
{
    // One flag gates both rate fields. When it is hidden they become JSON null, which looks the
    // same as a member whose rate is not set.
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

namespace quillet::service::members {

nlohmann::json daily_targets_json(const std::vector<daily_target_record>& rows)
{
    // Index 0 is Monday, matching how the record arrays are filled.
    static constexpr const char* days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    auto out = nlohmann::json::array();
    for (const auto& t : rows) {
        nlohmann::json row = {{"id", t.id}, {"effectiveFrom", t.effective_from}};
        for (std::size_t day = 0; day < 7; ++day) {
            // Each weekday gives two keys. For example, index 2 gives "wedTotalSeconds" and
            // "wedBillableSeconds", 14 fields per row in all.
            row[std::string(days[day]) + "TotalSeconds"] = t.total_seconds[day];
            row[std::string(days[day]) + "BillableSeconds"] = t.billable_seconds[day];
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace quillet::service::members
