#include "time_entries/time_entry_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::time_entries {

nlohmann::json entry_json(const time_entry_record& e)
{
    return {
        {"id", e.id},
        {"userId", e.user_id},
        {"projectId", e.project_id},
        {"taskId", e.task_id},
        {"phaseId", nullable(e.phase_id)},
        {"workItemId", nullable(e.work_item_id)},
        {"workItemName", nullable(e.work_item_name)},
        {"spentDate", e.spent_date},
        {"hoursSeconds", e.hours_seconds},
        {"isRunning", e.is_running},
        {"timerStartedAt", nullable(e.timer_started_at)},
        {"startedTime", nullable(e.started_time)},
        {"endedTime", nullable(e.ended_time)},
        {"notes", nullable(e.notes)},
        {"billable", e.billable},
        {"productive", e.productive},
        {"paid", e.paid},
        {"invoiceId", nullable(e.invoice_id)},
        {"createdAt", e.created_at},
    };
}

nlohmann::json stop_json(const time_entry_record& stopped, const std::vector<time_entry_record>& continued)
{
    auto out = entry_json(stopped);
    out["continuations"] = nlohmann::json::array();
    for (const auto& next : continued)
        out["continuations"].push_back(entry_json(next));
    return out;
}

} // namespace quillet::service::time_entries
