#include "time_entries/time_entry_service.hpp"

#include "approvals/approval_repository.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/json_values.hpp"
#include "http/json_body.hpp"
#include "time_entries/combination.hpp"

namespace quillet::service::time_entries {

namespace {
using http::api_error;
using http::bad_request;
using std::chrono::system_clock;

constexpr std::size_t max_notes = 5000;
constexpr std::size_t max_id = 100;

const char* const invoice_locked = "This entry is on an invoice and can no longer be changed.";
const char* const approval_locked = "This week has been approved and can no longer be changed.";

std::string checked_date(const std::string& text, std::string_view field) {
  if (!parse_date(text)) {
    throw bad_request("invalid_date", "Field `" + std::string(field) + "` must be a date (YYYY-MM-DD) between " +
                                          std::string(earliest_date) + " and " + std::string(latest_date) + ".");
  }
  return text;
}

std::optional<std::string> optional_key(const http::object_reader& reader) {
  auto key = reader.optional_string("idempotency_key", max_id);
  if (key && !is_uuid(*key)) throw bad_request("invalid_value", "Field `idempotency_key` must be a UUID.");
  return key;
}

// The date, and whether the duration is required, differ between a create and a timer start, so
// each reads those itself.
entry_request read_request(const http::object_reader& reader) {
  entry_request request;
  request.combination.project_id = reader.required_string("project_id", max_id);
  request.combination.task_id = reader.required_string("task_id", max_id);
  request.combination.phase_id = reader.nullable_string("phase_id", max_id).value;
  request.combination.work_item_id = reader.nullable_string("work_item_id", max_id).value;
  request.seconds = reader.optional_integer("hours_seconds", 0, max_entry_seconds);
  request.notes = reader.nullable_string("notes", max_notes).value;
  request.key = optional_key(reader);
  return request;
}

bool is_reviewer(const http::principal& caller) { return caller.role == "admin" || caller.role == "manager"; }

// Refuses new or changed time in a week that has been approved.
void require_open_week(db::connection& conn, const std::string& org_id, const std::string& user_id,
                       const std::string& date) {
  const auto day = parse_date(date);
  if (!day) return;
  const int first_day = time_entry_repository(conn).week_start_day(org_id);
  if (approvals::approval_repository(conn).week_approved(org_id, user_id, format_date(week_start(*day, first_day)))) {
    throw api_error(409, "APPROVAL_LOCKED", approval_locked);
  }
}

void require_unlocked(db::connection& conn, const time_entry_record& entry) {
  if (entry.invoice_id) throw api_error(409, "PERIOD_LOCKED", invoice_locked);
  require_open_week(conn, entry.org_id, entry.user_id, entry.spent_date);
}

// An entry the caller may change: their own, or anyone's in the organisation for reviewers.
time_entry_record editable_entry(db::connection& conn, const http::principal& caller, const std::string& id) {
  auto entry = time_entry_repository(conn).find(caller.org_id, id);
  if (!entry || (entry->user_id != caller.user_id && !is_reviewer(caller))) {
    throw http::not_found("Time entry not found.");
  }
  return *entry;
}

std::string started_ago(system_clock::time_point now, std::int64_t seconds) {
  return to_iso8601(now - std::chrono::seconds(seconds));
}

// Ends a running entry; its recorded duration becomes the time since its (possibly back-dated) start.
void stop_entry(time_entry_repository& repo, time_entry_record& entry, system_clock::time_point now) {
  if (entry.timer_started_at) {
    if (const auto started = parse_iso8601(*entry.timer_started_at)) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *started).count();
      entry.hours_seconds = std::max<std::int64_t>(0, elapsed);
    }
  }
  entry.rounded_seconds = entry.hours_seconds;
  entry.is_running = false;
  entry.updated_at = to_iso8601(now);
  repo.update(entry);
}

}  // namespace

time_entry_record make_entry(const http::principal& owner, const entry_terms& terms, std::string spent_date,
                             std::int64_t seconds, std::optional<std::string> notes, const std::string& now) {
  time_entry_record e;
  static_cast<entry_terms&>(e) = terms;
  e.id = new_uuid();
  e.org_id = owner.org_id;
  e.user_id = owner.user_id;
  e.spent_date = std::move(spent_date);
  e.hours_seconds = seconds;
  e.rounded_seconds = seconds;
  e.notes = std::move(notes);
  e.created_at = now;
  e.updated_at = now;
  return e;
}

nlohmann::json entry_json(const time_entry_record& e) {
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

nlohmann::json time_entry_service::list(const http::principal& caller, const entry_query& query) {
  entry_filter filter;
  filter.org_id = caller.org_id;
  if (!query.from.empty()) filter.from = checked_date(query.from, "from");
  if (!query.to.empty()) filter.to = checked_date(query.to, "to");
  if (filter.from && filter.to && *filter.from > *filter.to) {
    throw bad_request("invalid_range", "`from` must not be after `to`.");
  }
  if (!query.project_id.empty()) filter.project_id = query.project_id;
  if (!query.user_id.empty()) {
    if (query.user_id != caller.user_id && !is_reviewer(caller)) {
      throw http::forbidden("Only administrators and managers can see other people's time.");
    }
    filter.user_id = query.user_id;
  } else if (!is_reviewer(caller)) {
    filter.user_id = caller.user_id;
  }
  auto conn = m_pool.acquire();
  auto out = nlohmann::json::array();
  for (const auto& e : time_entry_repository(*conn).list(filter)) out.push_back(entry_json(e));
  return out;
}

created_entry time_entry_service::create(const http::principal& caller, const nlohmann::json& body) {
  const http::object_reader reader(body, {"project_id", "task_id", "phase_id", "work_item_id", "spent_date",
                                          "hours_seconds", "notes", "idempotency_key"});
  const auto request = read_request(reader);
  const auto date = checked_date(reader.required_string("spent_date", 10), "spent_date");
  if (!request.seconds) throw bad_request("missing_field", "Field `hours_seconds` is required.");
  return record(caller, request, date, entry_kind::finished);
}

nlohmann::json time_entry_service::update(const http::principal& caller, const std::string& id,
                                          const nlohmann::json& body) {
  const http::object_reader reader(body, {"hours_seconds", "notes", "spent_date"});
  const auto seconds = reader.optional_integer("hours_seconds", 0, max_entry_seconds);
  const auto notes = reader.nullable_string("notes", max_notes);
  std::optional<std::string> date;
  if (auto text = reader.optional_string("spent_date", 10)) date = checked_date(*text, "spent_date");

  auto conn = m_pool.acquire_writer();
  db::transaction tx(*conn);
  auto entry = editable_entry(*conn, caller, id);
  require_unlocked(*conn, entry);
  if (date && *date != entry.spent_date) {
    require_open_week(*conn, entry.org_id, entry.user_id, *date);
    entry.spent_date = *date;
  }
  const auto now = m_clock.now();
  if (seconds) {
    entry.hours_seconds = *seconds;
    entry.rounded_seconds = *seconds;
    // A running timer keeps running from the corrected elapsed time.
    if (entry.is_running) entry.timer_started_at = started_ago(now, *seconds);
  }
  if (notes.present) entry.notes = notes.value;
  entry.updated_at = to_iso8601(now);
  time_entry_repository(*conn).update(entry);
  tx.commit();
  return entry_json(entry);
}

void time_entry_service::remove(const http::principal& caller, const std::string& id) {
  auto conn = m_pool.acquire_writer();
  db::transaction tx(*conn);
  const auto entry = editable_entry(*conn, caller, id);
  require_unlocked(*conn, entry);
  time_entry_repository(*conn).remove(entry.id);
  tx.commit();
}

created_entry time_entry_service::start_timer(const http::principal& caller, const nlohmann::json& body) {
  const http::object_reader reader(body, {"project_id", "task_id", "phase_id", "work_item_id", "spent_date", "notes",
                                          "billable", "hours_seconds", "idempotency_key"});
  auto request = read_request(reader);
  request.combination.billable = reader.optional_bool("billable");
  const auto date_text = reader.nullable_string("spent_date", 10).value;
  const auto date = date_text ? checked_date(*date_text, "spent_date") : format_date(day_of(m_clock.now()));
  return record(caller, request, date, entry_kind::running);
}

created_entry time_entry_service::record(const http::principal& caller, const entry_request& request,
                                         const std::string& date, entry_kind kind) {
  // Everything here runs on the writer, whose page cache stays warm between writes; the body was
  // read and checked before it was taken.
  auto conn = m_pool.acquire_writer();
  db::transaction tx(*conn);
  time_entry_repository repo(*conn);
  if (request.key) {
    // A retry after a lost answer gets the entry the first attempt made and changes nothing.
    if (auto earlier = repo.find_by_key(caller.user_id, *request.key)) return {entry_json(*earlier), true};
  }
  // Everything is checked before the running timer is touched, so a refused start changes nothing.
  const auto resolved = resolve_combination(*conn, caller, request.combination);
  require_open_week(*conn, caller.org_id, caller.user_id, date);
  const auto now = m_clock.now();
  const auto seconds = request.seconds.value_or(0);
  auto entry = make_entry(caller, resolved, date, seconds, request.notes, to_iso8601(now));
  entry.idempotency_key = request.key;
  if (kind == entry_kind::running) {
    // One running timer per person: the previous one stops in the same transaction.
    if (auto running = repo.running(caller.user_id)) stop_entry(repo, *running, now);
    entry.is_running = true;
    entry.timer_started_at = started_ago(now, seconds);
  }
  repo.insert(entry);
  tx.commit();
  return {entry_json(entry), false};
}

nlohmann::json time_entry_service::stop_timer(const http::principal& caller) {
  auto conn = m_pool.acquire_writer();
  db::transaction tx(*conn);
  time_entry_repository repo(*conn);
  auto running = repo.running(caller.user_id);
  if (!running || running->org_id != caller.org_id) {
    throw api_error(404, "no_running_timer", "No timer is running.");
  }
  stop_entry(repo, *running, m_clock.now());
  tx.commit();
  return entry_json(*running);
}

nlohmann::json time_entry_service::current_timer(const http::principal& caller) {
  auto conn = m_pool.acquire();
  const auto running = time_entry_repository(*conn).running(caller.user_id);
  if (!running || running->org_id != caller.org_id) return nullptr;
  return entry_json(*running);
}

nlohmann::json time_entry_service::recent(const http::principal& caller) {
  auto conn = m_pool.acquire();
  auto out = nlohmann::json::array();
  for (const auto& c : time_entry_repository(*conn).recent(caller.org_id, caller.user_id, 10)) {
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

}  // namespace quillet::service::time_entries
