#include "time_entries/time_entry_repository.hpp"

namespace quillet::service::time_entries {

namespace {
constexpr const char* select_columns =
    "SELECT e.id, e.org_id, e.user_id, e.project_id, e.task_id, e.phase_id, e.work_item_id, w.name, e.spent_date, "
    "e.hours_seconds, e.rounded_seconds, e.is_running, e.timer_started_at, e.started_time, e.ended_time, e.notes, "
    "e.billable, e.productive, e.paid, e.billable_rate_minor, e.cost_rate_minor, e.currency, e.invoice_id, "
    "e.idempotency_key, e.created_at, e.updated_at "
    "FROM time_entries e LEFT JOIN work_items w ON w.id = e.work_item_id ";

time_entry_record read(const db::row& r) {
  time_entry_record e;
  e.id = r.text(0);
  e.org_id = r.text(1);
  e.user_id = r.text(2);
  e.project_id = r.text(3);
  e.task_id = r.text(4);
  e.phase_id = r.optional_text(5);
  e.work_item_id = r.optional_text(6);
  e.work_item_name = r.optional_text(7);
  e.spent_date = r.text(8);
  e.hours_seconds = r.integer(9);
  e.rounded_seconds = r.integer(10);
  e.is_running = r.integer(11) != 0;
  e.timer_started_at = r.optional_text(12);
  e.started_time = r.optional_text(13);
  e.ended_time = r.optional_text(14);
  e.notes = r.optional_text(15);
  e.billable = r.integer(16) != 0;
  e.productive = r.integer(17) != 0;
  e.paid = r.integer(18) != 0;
  e.billable_rate_minor = r.optional_integer(19);
  e.cost_rate_minor = r.optional_integer(20);
  e.currency = r.optional_text(21);
  e.invoice_id = r.optional_text(22);
  e.idempotency_key = r.optional_text(23);
  e.created_at = r.text(24);
  e.updated_at = r.text(25);
  return e;
}

db::value flag(bool b) { return std::int64_t{b ? 1 : 0}; }
}  // namespace

std::vector<time_entry_record> time_entry_repository::list(const entry_filter& filter) {
  // Only fixed fragments are joined, so each filter combination is one cached statement.
  std::string sql = std::string(select_columns) + "WHERE e.org_id = ?";
  std::vector<db::value> params = {filter.org_id};
  if (filter.user_id) {
    sql += " AND e.user_id = ?";
    params.emplace_back(*filter.user_id);
  }
  if (filter.project_id) {
    sql += " AND e.project_id = ?";
    params.emplace_back(*filter.project_id);
  }
  if (filter.from) {
    sql += " AND e.spent_date >= ?";
    params.emplace_back(*filter.from);
  }
  if (filter.to) {
    sql += " AND e.spent_date <= ?";
    params.emplace_back(*filter.to);
  }
  sql += " ORDER BY e.spent_date, e.started_time IS NULL, e.started_time, e.created_at, e.id";
  std::vector<time_entry_record> out;
  m_conn.query(sql, params, [&](const db::row& r) { out.push_back(read(r)); });
  return out;
}

std::optional<time_entry_record> time_entry_repository::find(const std::string& org_id, const std::string& id) {
  static const std::string sql = std::string(select_columns) + "WHERE e.id = ? AND e.org_id = ?";
  std::optional<time_entry_record> found;
  m_conn.query(sql, {id, org_id}, [&](const db::row& r) { found = read(r); });
  return found;
}

std::optional<time_entry_record> time_entry_repository::find_by_key(const std::string& user_id,
                                                                    const std::string& idempotency_key) {
  static const std::string sql = std::string(select_columns) + "WHERE e.user_id = ? AND e.idempotency_key = ?";
  std::optional<time_entry_record> found;
  m_conn.query(sql, {user_id, idempotency_key}, [&](const db::row& r) { found = read(r); });
  return found;
}

std::optional<time_entry_record> time_entry_repository::running(const std::string& user_id) {
  static const std::string sql = std::string(select_columns) + "WHERE e.user_id = ? AND e.is_running = 1";
  std::optional<time_entry_record> found;
  m_conn.query(sql, {user_id}, [&](const db::row& r) { found = read(r); });
  return found;
}

void time_entry_repository::insert(const time_entry_record& e) {
  m_conn.execute(
      "INSERT INTO time_entries (id, org_id, user_id, project_id, task_id, phase_id, work_item_id, spent_date, "
      "hours_seconds, rounded_seconds, is_running, timer_started_at, started_time, ended_time, notes, billable, "
      "productive, paid, billable_rate_minor, cost_rate_minor, currency, invoice_id, idempotency_key, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {e.id, e.org_id, e.user_id, e.project_id, e.task_id, db::optional_value(e.phase_id),
       db::optional_value(e.work_item_id), e.spent_date, e.hours_seconds, e.rounded_seconds, flag(e.is_running),
       db::optional_value(e.timer_started_at), db::optional_value(e.started_time), db::optional_value(e.ended_time),
       db::optional_value(e.notes), flag(e.billable), flag(e.productive), flag(e.paid),
       db::optional_value(e.billable_rate_minor), db::optional_value(e.cost_rate_minor), db::optional_value(e.currency),
       db::optional_value(e.invoice_id), db::optional_value(e.idempotency_key), e.created_at, e.updated_at});
}

void time_entry_repository::update(const time_entry_record& e) {
  m_conn.execute(
      "UPDATE time_entries SET spent_date = ?, hours_seconds = ?, rounded_seconds = ?, is_running = ?, "
      "timer_started_at = ?, notes = ?, updated_at = ? WHERE id = ? AND org_id = ?",
      {e.spent_date, e.hours_seconds, e.rounded_seconds, flag(e.is_running), db::optional_value(e.timer_started_at),
       db::optional_value(e.notes), e.updated_at, e.id, e.org_id});
}

void time_entry_repository::remove(const std::string& id) {
  m_conn.execute("DELETE FROM time_entries WHERE id = ?", {id});
}

std::vector<recent_combination> time_entry_repository::recent(const std::string& org_id, const std::string& user_id,
                                                               int limit) {
  // The latest entry of each combination decides its order and its billable flag.
  std::vector<recent_combination> out;
  m_conn.query(
      "WITH latest AS (SELECT project_id, phase_id, task_id, billable, "
      "ROW_NUMBER() OVER (PARTITION BY project_id, IFNULL(phase_id, ''), task_id "
      "ORDER BY created_at DESC, id DESC) AS n, created_at "
      "FROM (SELECT * FROM time_entries WHERE user_id = ? AND org_id = ? ORDER BY created_at DESC LIMIT 500)) "
      "SELECT l.project_id, p.name, l.phase_id, ph.name, l.task_id, t.name, l.billable FROM latest l "
      "JOIN projects p ON p.id = l.project_id JOIN tasks t ON t.id = l.task_id "
      "LEFT JOIN phases ph ON ph.id = l.phase_id "
      "WHERE l.n = 1 AND p.archived_at IS NULL AND t.archived_at IS NULL AND (ph.id IS NULL OR ph.archived_at IS NULL) "
      "ORDER BY l.created_at DESC LIMIT ?",
      {user_id, org_id, std::int64_t{limit}}, [&](const db::row& r) {
        out.push_back({r.text(0), r.text(1), r.optional_text(2), r.optional_text(3), r.text(4), r.text(5),
                       r.integer(6) != 0});
      });
  return out;
}

int time_entry_repository::week_start_day(const std::string& org_id) {
  int day = 1;
  m_conn.query("SELECT week_start_day FROM organisations WHERE id = ?", {org_id},
               [&](const db::row& r) { day = static_cast<int>(r.integer(0)); });
  return day;
}

}  // namespace quillet::service::time_entries
