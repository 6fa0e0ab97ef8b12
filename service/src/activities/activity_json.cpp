/*
 * Turns activity and entry-type records into the camelCase JSON the API returns, passing optional
 * fields through nullable.
 */
#include "activities/activity_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::activities {

nlohmann::json activity_json(const activity_record& a)
{
    const auto& type = a.entry_type;
    // Without an entry type, entryTypeName is null. phaseId covers the single-phase case: with
    // phase_ids ["p1"] it is "p1", and with no phases or with two or more it is null.
    return {
        {"id", a.id},
        {"name", a.name},
        {"entryTypeId", nullable(a.entry_type_id)},
        {"entryTypeName", type ? nlohmann::json(type->name) : nlohmann::json()},
        // Without an entry type the legacy default classification applies: billable by the
        // activity's flag, paid and productive.
        {"entryTypeBillable", type ? type->billable : a.default_billable},
        {"entryTypePaid", type ? type->paid : true},
        {"entryTypeProductive", type ? type->productive : true},
        {"defaultBillable", a.default_billable},
        {"defaultHourlyRateMinor", nullable(a.default_hourly_rate_minor)},
        {"isDefault", a.is_default},
        {"archivedAt", nullable(a.archived_at)},
        {"phaseIds", a.phase_ids},
        {"phaseNames", a.phase_names},
        {"phaseId", a.phase_ids.size() == 1 ? nlohmann::json(a.phase_ids.front()) : nlohmann::json()},
    };
}

nlohmann::json entry_type_json(const entry_type_record& t)
{
    // Preconfigured types carry a systemKey; other types send null there.
    return {
        {"id", t.id},
        {"name", t.name},
        {"billable", t.billable},
        {"paid", t.paid},
        {"productive", t.productive},
        {"systemKey", nullable(t.system_key)},
        {"archivedAt", nullable(t.archived_at)},
    };
}

} // namespace quillet::service::activities
