/*
 * Turns stored time entries into the API's camelCase JSON and reads request bodies into create,
 * start, change and stop requests. Each reader names its allowed fields to http::object_reader and
 * checks ids, dates, durations and notes against fixed limits, throwing bad_request on a bad
 * value. Create, start and stop also hash their operation name together with the body into a
 * fingerprint. A retry key can then be checked against the request it first came with.
 */
#include "time_entries/time_entry_json.hpp"

#include "common/crypto.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/json_values.hpp"
#include "http/api_error.hpp"
#include "time_entries/time_entry_service.hpp"

namespace quillet::service::time_entries {

namespace {
using http::bad_request;

// These are length caps passed to the string readers: notes may be up to 5000 characters, and ids
// and retry keys up to 100.
constexpr std::size_t max_notes = 5000;
constexpr std::size_t max_id = 100;

// The operations a retry key can belong to; each key serves exactly one.
constexpr std::string_view create_operation = "POST /api/time-entries";
constexpr std::string_view start_operation = "POST /api/time-entries/timer/start";
constexpr std::string_view stop_operation = "POST /api/time-entries/timer/stop";

// Returns the text unchanged once parse_date accepts it. The error names the offending field and
// the accepted date range, so one helper serves every date field.
std::string checked_date(const std::string& text, std::string_view field)
{
    if (!parse_date(text)) {
        throw bad_request("invalid_date", "Field `" + std::string(field) + "` must be a date (YYYY-MM-DD) between " +
                                              std::string(earliest_date) + " and " + std::string(latest_date) + ".");
    }
    return text;
}

// An absent key is allowed and returns empty. A present key is first capped at max_id, then must
// be a UUID.
std::optional<std::string> optional_key(const http::object_reader& reader)
{
    auto key = reader.optional_string("idempotency_key", max_id);
    if (key && !is_uuid(*key))
        throw bad_request("invalid_value", "Field `idempotency_key` must be a UUID.");
    return key;
}

// What a retry key is bound to: the operation and the body, whose keys nlohmann::json keeps sorted,
// so the same fields in another order are the same request.
std::string request_fingerprint(std::string_view operation, const nlohmann::json& body)
{
    // The newline keeps the operation apart from the body, and dump() gives the compact form. The
    // same body sent to create and to start therefore gives two different fingerprints.
    return crypto::hex(crypto::sha256(std::string(operation) + "\n" + body.dump()));
}

// The date, and whether the duration is required, differ between a create and a timer start, so
// each reads those itself.
void read_entry(const http::object_reader& reader, entry_request& request)
{
    // The project and task are required. Phase, work item and notes are nullable, so both null and
    // absent leave them empty through .value.
    request.combination.project_id = reader.required_string("project_id", max_id);
    request.combination.task_id = reader.required_string("task_id", max_id);
    request.combination.phase_id = reader.nullable_string("phase_id", max_id).value;
    request.combination.work_item_id = reader.nullable_string("work_item_id", max_id).value;
    // Zero is accepted; whether the duration is required is decided by the caller, after this
    // read.
    request.seconds = reader.optional_integer("hours_seconds", 0, max_entry_seconds);
    request.notes = reader.nullable_string("notes", max_notes).value;
    request.key = optional_key(reader);
}
} // namespace

// Optional fields become JSON null through nullable. Internal fields are not answered: org, rates,
// currency, rounded seconds, retry key, fingerprint and updatedAt.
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

nlohmann::json entries_json(const std::vector<time_entry_record>& entries)
{
    auto out = nlohmann::json::array();
    for (const auto& e : entries)
        out.push_back(entry_json(e));
    return out;
}

nlohmann::json recent_json(const std::vector<recent_combination>& combinations)
{
    auto out = nlohmann::json::array();
    for (const auto& c : combinations) {
        out.push_back({{"projectId", c.project_id},
                       {"projectName", c.project_name},
                       {"phaseId", nullable(c.phase_id)},
                       {"phaseName", nullable(c.phase_name)},
                       {"taskId", c.task_id},
                       {"taskName", c.task_name},
                       {"billable", c.billable}});
    }
    return out;
}

// The stopped entry's own fields are kept, and continuations is always present, as an empty array
// when there are none.
nlohmann::json stop_json(const time_entry_record& stopped, const std::vector<time_entry_record>& continued)
{
    auto out = entry_json(stopped);
    out["continuations"] = nlohmann::json::array();
    for (const auto& next : continued)
        out["continuations"].push_back(entry_json(next));
    return out;
}

// The allowed fields leave out billable, which only a timer start reads.
void from_json(const nlohmann::json& body, create_request& request)
{
    const http::object_reader reader(body, {"project_id", "task_id", "phase_id", "work_item_id", "spent_date",
                                            "hours_seconds", "notes", "idempotency_key"});
    read_entry(reader, request);
    request.spent_date = checked_date(reader.required_string("spent_date", 10), "spent_date");
    // read_entry reads hours_seconds as optional, so a create enforces it here; an explicit 0
    // passes this test.
    if (!request.seconds)
        throw bad_request("missing_field", "Field `hours_seconds` is required.");
    // The fingerprint is taken only after every field has validated, so a rejected body never gets
    // one.
    request.fingerprint = request_fingerprint(create_operation, body);
}

void from_json(const nlohmann::json& body, start_request& request)
{
    const http::object_reader reader(body, {"project_id", "task_id", "phase_id", "work_item_id", "spent_date", "notes",
                                            "billable", "hours_seconds", "idempotency_key"});
    read_entry(reader, request);
    request.combination.billable = reader.optional_bool("billable");
    request.fingerprint = request_fingerprint(start_operation, body);
    // A null or absent spent_date leaves request.spent_date empty; only a present string is
    // checked as a date.
    if (auto date = reader.nullable_string("spent_date", 10).value)
        request.spent_date = checked_date(*date, "spent_date");
}

// Changes take no retry key and no fingerprint. Notes keep a patch_field so that absent (leave as
// is) and null (clear) stay distinct.
void from_json(const nlohmann::json& body, entry_changes& changes)
{
    const http::object_reader reader(body, {"hours_seconds", "notes", "spent_date"});
    changes.seconds = reader.optional_integer("hours_seconds", 0, max_entry_seconds);
    changes.notes = reader.nullable_string("notes", max_notes);
    if (auto text = reader.optional_string("spent_date", 10))
        changes.spent_date = checked_date(*text, "spent_date");
}

void from_json(const nlohmann::json& body, stop_request& request)
{
    const http::object_reader reader(body, {"idempotency_key", "entry_id"});
    request.key = optional_key(reader);
    request.entry_id = reader.optional_string("entry_id", max_id);
    // The fingerprint covers the whole body, so an empty body and one naming an entry_id are
    // different requests under the same key.
    request.fingerprint = request_fingerprint(stop_operation, body);
}

} // namespace quillet::service::time_entries
