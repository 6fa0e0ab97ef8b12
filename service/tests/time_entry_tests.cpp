/*
 * Exercises the time-entry HTTP endpoints against the seeded demo organisation through the
 * demo_time fixture. Each test sends requests as the member, manager or admin token and checks the
 * JSON replies. Where a refusal must leave no trace, it also checks row counts read straight from
 * the database. The tests cover the timer lifecycle, idempotent creation, input validation,
 * refusal codes for unusable combinations, approval and invoice locks, visibility by role and the
 * recent-combinations list. Several tests edit seeded rows with exec before sending requests, so
 * the order of steps inside a test matters; gtest builds a fresh fixture object for each test.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace quillet::service {
namespace {

using namespace std::chrono_literals;
using testing::demo_time;

// Empty subclass so these tests run under the TimeEntries suite name while keeping every demo_time
// helper.
class TimeEntries : public demo_time {};

// Traces one timer through its lifecycle. A start with hours_seconds 600 is back-dated 600s, and
// after 120s a second start stops it at 600 + 120 = 720. The adjust to 60 moves the second start
// to now − 60s, and a stop 30s later yields 60 + 30 = 90.
TEST_F(TimeEntries, StartingATimerStopsTheRunningOneAndStoppingKeepsItsStart) {
  const auto started_at = app.time().now();
  auto body = timer_body();
  body["hours_seconds"] = 600;  // continue from ten minutes already spent
  const auto first = app.send_json("POST", "/api/time-entries/timer/start", body, member);
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.json()["isRunning"], true);
  EXPECT_EQ(first.json()["hoursSeconds"], 600);
  EXPECT_EQ(first.json()["timerStartedAt"], to_iso8601(started_at - 600s)) << "back-dated by the elapsed time";

  // Advancing the service clock rather than waiting keeps the elapsed seconds exact.
  app.time().advance(120s);
  const auto second = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member);
  ASSERT_EQ(second.status, 201) << second.body;
  EXPECT_EQ(second.json()["timerStartedAt"], to_iso8601(app.time().now()));

  // Only today's entries are listed; after the second start exactly one of them may still be
  // running, and the first must be stopped with its start untouched.
  const auto entries = app.get("/api/time-entries?from=" + today() + "&to=" + today(), member).json();
  int running = 0;
  for (const auto& e : entries) {
    if (e["isRunning"] == true) ++running;
    if (e["id"] == first.json()["id"]) {
      EXPECT_EQ(e["isRunning"], false);
      EXPECT_EQ(e["hoursSeconds"], 720);
      EXPECT_EQ(e["timerStartedAt"], first.json()["timerStartedAt"]) << "a stopped timer keeps its start";
    }
  }
  EXPECT_EQ(running, 1);
  // The current-timer endpoint must return the same JSON the second start replied with.
  EXPECT_EQ(app.get("/api/time-entries/timer/current", member).json(), second.json());

  // "Adjust elapsed": the running entry restarts its clock from the corrected time.
  const auto adjusted = app.send_json("PATCH", "/api/time-entries/" + second.json()["id"].get<std::string>(),
                                      {{"hours_seconds", 60}, {"notes", "Login flow"}}, member);
  ASSERT_EQ(adjusted.status, 200) << adjusted.body;
  EXPECT_EQ(adjusted.json()["isRunning"], true);
  // Patching hours_seconds on a running entry rewrites timerStartedAt to now minus the new value,
  // so the clock continues from the corrected figure.
  EXPECT_EQ(adjusted.json()["timerStartedAt"], to_iso8601(app.time().now() - 60s));

  app.time().advance(30s);
  // Stop takes an empty object body and acts on whichever entry is running, here the second one.
  const auto stopped = app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(stopped.json()["id"], second.json()["id"]);
  EXPECT_EQ(stopped.json()["hoursSeconds"], 90);
  EXPECT_EQ(stopped.json()["isRunning"], false);
  // Stopping leaves timerStartedAt as it was, so it still equals the adjusted start rather than
  // the original one.
  EXPECT_EQ(stopped.json()["timerStartedAt"], adjusted.json()["timerStartedAt"]);
  EXPECT_EQ(stopped.json()["notes"], "Login flow");

  // With nothing running, current answers JSON null, and a repeated stop is refused with 404 and
  // code no_running_timer.
  EXPECT_TRUE(app.get("/api/time-entries/timer/current", member).json().is_null());
  const auto again = app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json()["code"], "no_running_timer");
}

// A start naming a task id that does not exist gets 404, and the timer started before it must
// still be current, so the refusal has to come before any running timer is stopped.
TEST_F(TimeEntries, ARefusedStartLeavesTheRunningTimerAlone) {
  const auto running = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).json();
  auto bad = timer_body();
  bad["task_id"] = new_uuid();
  EXPECT_EQ(app.send_json("POST", "/api/time-entries/timer/start", bad, member).status, 404);
  EXPECT_EQ(app.get("/api/time-entries/timer/current", member).json()["id"], running["id"]);
}

// Creates a 5400-second entry, then repeats the same body with the same idempotency_key; the retry
// must answer 200 instead of 201, return identical JSON and leave one row with that key.
TEST_F(TimeEntries, CreateRecordsTheEntryTypeSnapshotAndRetriesMakeOneEntry) {
  auto body = entry_body(today(), 5400);
  const auto created = app.send_json("POST", "/api/time-entries", body, member);
  ASSERT_EQ(created.status, 201) << created.body;
  const auto entry = created.json();
  for (const char* key : {"id", "userId", "projectId", "taskId", "phaseId", "workItemId", "workItemName", "spentDate",
                          "hoursSeconds", "isRunning", "timerStartedAt", "startedTime", "endedTime", "notes",
                          "billable", "productive", "paid", "invoiceId", "createdAt"}) {
    EXPECT_TRUE(entry.contains(key)) << key;
  }
  EXPECT_EQ(entry["userId"], user_id("member@demo.quillet.test"));
  EXPECT_EQ(entry["hoursSeconds"], 5400);
  EXPECT_EQ(entry["isRunning"], false);
  EXPECT_TRUE(entry["timerStartedAt"].is_null());
  EXPECT_EQ(entry["billable"], true);

  // The answer to the first attempt was lost; the retry gets the same entry back.
  const auto retried = app.send_json("POST", "/api/time-entries", body, member);
  EXPECT_EQ(retried.status, 200);
  EXPECT_EQ(retried.json(), entry) << "the stored entry reads back field for field";
  // The row count is read from the database by key, since the replies alone could not reveal a
  // duplicate row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE idempotency_key = ?", {body["idempotency_key"].get<std::string>()}), 1);

  // Entry types decide billable, paid and productive; a non-billable project is never billable.
  const auto leave = id_of("entry_types", "Leave");
  // Pointing the Internal meetings task at the Leave entry type makes the next entry take its
  // flags from that type: not billable, not productive, paid.
  exec("UPDATE tasks SET entry_type_id = ? WHERE name = 'Internal meetings'", {leave});
  // hours_seconds 0 is accepted here with 201, so zero lies inside the allowed range.
  const auto internal = app.send_json("POST", "/api/time-entries",
                                      {{"project_id", operations()}, {"task_id", meetings()}, {"phase_id", nullptr},
                                       {"spent_date", today()}, {"hours_seconds", 0}, {"notes", nullptr},
                                       {"idempotency_key", new_uuid()}},
                                      member);
  ASSERT_EQ(internal.status, 201) << internal.body;
  EXPECT_EQ(internal.json()["billable"], false);
  EXPECT_EQ(internal.json()["productive"], false);
  EXPECT_EQ(internal.json()["paid"], true);
}

// Each case changes one field of an otherwise valid body and expects 400. The row count taken
// first must be unchanged at the end, so no refused request may write anything.
TEST_F(TimeEntries, BadInputIsRefusedAndChangesNothing) {
  const auto before = count("SELECT COUNT(*) FROM time_entries");
  // The cases cover negative seconds, over-a-day seconds (86401 is one past 24 × 3600), text,
  // fractional and null seconds, and dates that are impossible, unpadded, out of range or
  // timestamps. They also cover a free-text idempotency key, a numeric project id, 5001-character
  // notes and the unknown field colour.
  const std::pair<const char*, nlohmann::json> changes[] = {
      {"hours_seconds", -1},           {"hours_seconds", 86401},          {"hours_seconds", "1:30"},
      {"hours_seconds", 1.5},          {"hours_seconds", nullptr},        {"spent_date", "2026-02-30"},
      {"spent_date", "2026-1-05"},     {"spent_date", "1969-12-31"},      {"spent_date", "2101-01-01"},
      {"spent_date", "2026-03-05T00:00:00Z"}, {"idempotency_key", "retry-1"}, {"project_id", 42},
      {"notes", std::string(5001, 'n')}, {"colour", "red"},
  };
  for (const auto& [field, value] : changes) {
    auto body = entry_body(today(), 3600);
    body[field] = value;
    const auto r = app.send_json("POST", "/api/time-entries", body, member);
    EXPECT_EQ(r.status, 400) << field << "=" << value << " " << r.body;
  }
  // A missing required field and a body that is not JSON are also refused with 400.
  auto missing = entry_body(today(), 3600);
  missing.erase("task_id");
  EXPECT_EQ(app.send_json("POST", "/api/time-entries", missing, member).status, 400);
  EXPECT_EQ(app.send("POST", "/api/time-entries", "{not json", member).status, 400);
  // Query dates are validated too: month 13 and a range whose to precedes from are both refused.
  EXPECT_EQ(app.get("/api/time-entries?from=2026-13-01", member).status, 400);
  EXPECT_EQ(app.get("/api/time-entries?from=2026-03-09&to=2026-03-02", member).status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), before);

  // Each refused patch, including a move to the Mobile app project, must leave the entry field for
  // field as the create reply showed it.
  const auto entry = app.send_json("POST", "/api/time-entries", entry_body(today(), 3600), member).json();
  const auto path = "/api/time-entries/" + entry["id"].get<std::string>();
  for (const auto& body : {nlohmann::json{{"hours_seconds", -5}}, nlohmann::json{{"spent_date", "yesterday"}},
                           nlohmann::json{{"project_id", mobile()}}}) {
    EXPECT_EQ(app.send_json("PATCH", path, body, member).status, 400) << body;
  }
  for (const auto& e : app.get("/api/time-entries?from=" + today() + "&to=" + today(), member).json()) {
    if (e["id"] == entry["id"]) EXPECT_EQ(e, entry);
  }
}

// Each case makes one part of the default entry unusable and checks both status and error code.
// Database edits accumulate in list order. The project_archived case runs after Sam's assignment
// is already removed, so that check must take precedence over the assignment check.
TEST_F(TimeEntries, CombinationsThatCannotBeUsedAreRefused) {
  // Copies the project's org_id and created_at into a new phase named Unused, giving a phase in
  // the same organisation that the test expects to be refused as not on the project.
  exec("INSERT INTO phases (id, org_id, name, created_at) SELECT ?, org_id, 'Unused', created_at FROM projects "
       "WHERE name = 'Website redesign'",
       {new_uuid()});
  const auto sam = user_id("member@demo.quillet.test");
  const auto before = count("SELECT COUNT(*) FROM time_entries");
  // One case: a label for failure output, a change applied to the body or the database, and the
  // expected status and code.
  struct refusal {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    int status;
    const char* code;
  };
  const std::vector<refusal> cases = {
      {"unknown project", [&](auto& b) { b["project_id"] = new_uuid(); }, 404, "not_found"},
      {"phase not on the project", [&](auto& b) { b["phase_id"] = id_of("phases", "Unused"); }, 422, "phase_not_on_project"},
      {"archived activity",
       [&](auto&) { exec("UPDATE tasks SET archived_at = '2026-01-01' WHERE name = 'Design'"); }, 422, "activity_archived"},
      {"activity not allocated",
       [&](auto&) {
         // Undoes the previous case's archive of Design, so only the missing allocation is being
         // tested.
         exec("UPDATE tasks SET archived_at = NULL");
         exec("DELETE FROM task_assignments WHERE task_id = ? AND project_id = ?", {design(), website()});
       },
       422, "activity_not_allocated"},
      {"member not assigned",
       [&](auto&) { exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {website(), sam}); }, 403,
       "NOT_ASSIGNED"},
      {"archived project", [&](auto&) { exec("UPDATE projects SET archived_at = '2026-01-01' WHERE name = 'Website redesign'"); },
       422, "project_archived"},
  };
  for (const auto& c : cases) {
    auto body = entry_body(today(), 600);
    // The change runs before the request, so database edits are in place when the entry is posted.
    c.change(body);
    const auto r = app.send_json("POST", "/api/time-entries", body, member);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.json()["code"], c.code) << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), before);
}

// Switches the organisation to Sunday weeks and approves Sam's week starting on the Sunday of
// today's week. It then checks that every change touching that week is refused with
// APPROVAL_LOCKED. An invoice_id set afterwards locks a single entry with PERIOD_LOCKED.
TEST_F(TimeEntries, ApprovedWeeksAndInvoicedEntriesAreLocked) {
  const auto sam = user_id("member@demo.quillet.test");
  // Weeks start on Sunday in this organisation.
  ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"week_start_day", 7}}, admin).status, 200);
  // sunday is the first day of today's week, so sunday - 1 falls in the previous week and sunday +
  // 6 is the last day inside the locked one.
  const auto day = day_of(app.time().now());
  const auto sunday = week_start(day, 7);
  // Both entries are created before the approval row exists, so these creates succeed.
  const auto entry = app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday), 3600), member).json();
  const auto before_week = app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday - 1), 3600), member).json();
  const auto org = id_of("organisations", "Demo Studio");
  // The approval is written directly into the table, keyed by org, user and week_start.
  exec("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) "
       "VALUES (?, ?, ?, ?, 'approved', '2026-01-01T00:00:00.000Z')",
       {new_uuid(), org, sam, format_date(sunday)});

  const auto path = "/api/time-entries/" + entry["id"].get<std::string>();
  // Each attempt is wrapped in a function so every request is sent only after the approval exists.
  struct attempt {
    const char* what;
    std::function<testing::reply()> send;
  };
  // Covers creating on the week's last day, editing and deleting the Sunday entry, moving the
  // earlier entry into the week and starting a timer dated inside it.
  const std::vector<attempt> locked = {
      {"create", [&] { return app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday + 6), 60), member); }},
      {"edit", [&] { return app.send_json("PATCH", path, {{"hours_seconds", 60}}, member); }},
      {"delete", [&] { return app.send("DELETE", path, "", member); }},
      {"move into the week",
       [&] {
         return app.send_json("PATCH", "/api/time-entries/" + before_week["id"].get<std::string>(),
                              {{"spent_date", format_date(sunday + 1)}}, member);
       }},
      {"start a timer", [&] {
         auto body = timer_body();
         body["spent_date"] = format_date(sunday + 2);
         return app.send_json("POST", "/api/time-entries/timer/start", body, member);
       }},
  };
  for (const auto& a : locked) {
    const auto r = a.send();
    EXPECT_EQ(r.status, 409) << a.what << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "APPROVAL_LOCKED") << a.what;
    EXPECT_EQ(r.json()["message"], "This week has been approved and can no longer be changed.");
  }
  // The day before the organisation's week start belongs to the previous, open week; other people's
  // weeks are not locked by Sam's approval.
  EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + before_week["id"].get<std::string>(), {{"notes", "ok"}}, member).status, 200);
  EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday), 60), manager).status, 201);

  // Setting invoice_id directly marks the entry invoiced; both patch and delete of it must then
  // fail.
  exec("UPDATE time_entries SET invoice_id = 'inv-1' WHERE id = ?", {before_week["id"].get<std::string>()});
  const auto invoiced = "/api/time-entries/" + before_week["id"].get<std::string>();
  for (const auto& r : {app.send_json("PATCH", invoiced, {{"hours_seconds", 1}}, member), app.send("DELETE", invoiced, "", member)}) {
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["code"], "PERIOD_LOCKED");
    EXPECT_EQ(r.json()["message"], "This entry is on an invoice and can no longer be changed.");
  }
  // count reads the first column as an integer, so it serves here to read hours_seconds: both
  // entries must still hold their created 3600 seconds.
  EXPECT_EQ(count("SELECT hours_seconds FROM time_entries WHERE id = ?", {entry["id"].get<std::string>()}), 3600);
  EXPECT_EQ(count("SELECT hours_seconds FROM time_entries WHERE id = ?", {before_week["id"].get<std::string>()}), 3600);
}

// The member's list holds only Sam's entries, and asking for another user_id gets 403. The admin
// sees three distinct people over the last week, and the manager can filter down to Sam.
TEST_F(TimeEntries, PeopleSeeTheirOwnTimeAndReviewersSeeTheOrganisation) {
  const auto sam = user_id("member@demo.quillet.test");
  const auto alex = user_id("admin@demo.quillet.test");
  const auto range = "from=" + days_from_today(-7) + "&to=" + today();
  for (const auto& e : app.get("/api/time-entries?" + range, member).json()) EXPECT_EQ(e["userId"], sam);
  EXPECT_EQ(app.get("/api/time-entries?user_id=" + alex, member).status, 403);

  std::set<std::string> people;
  for (const auto& e : app.get("/api/time-entries?" + range, admin).json()) people.insert(e["userId"]);
  EXPECT_EQ(people.size(), 3u) << "the seeded week of every demo person";
  for (const auto& e : app.get("/api/time-entries?" + range + "&user_id=" + sam, manager).json()) EXPECT_EQ(e["userId"], sam);

  // A member cannot change a colleague's entry; a manager can.
  const auto alex_entry = app.get("/api/time-entries?user_id=" + alex, admin).json()[0]["id"].get<std::string>();
  // A member patching a colleague's entry gets 404, not the 403 returned for the list filter
  // above.
  EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + alex_entry, {{"notes", "mine now"}}, member).status, 404);
  EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + alex_entry, {{"notes", "Corrected"}}, manager).status, 200);
}

// Logs the default Website redesign combination, then Internal meetings on Internal operations
// twice. recent must list each project, phase and task combination once, newest first.
TEST_F(TimeEntries, RecentCombinationsAreDistinctAndNewestFirst) {
  // A minute between creates gives distinct creation times, so the newest-first order is fixed.
  app.time().advance(60s);
  app.send_json("POST", "/api/time-entries", entry_body(today(), 60), member);
  app.time().advance(60s);
  auto body = entry_body(today(), 60);
  body["project_id"] = operations();
  body["task_id"] = meetings();
  body["phase_id"] = nullptr;
  app.send_json("POST", "/api/time-entries", body, member);
  // A fresh idempotency_key makes this a second entry rather than a retry, producing the duplicate
  // combination recent must collapse.
  body["idempotency_key"] = new_uuid();
  app.send_json("POST", "/api/time-entries", body, member);

  const auto recent = app.get("/api/time-entries/recent", member).json();
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0], nlohmann::json({{"projectId", operations()}, {"projectName", "Internal operations"},
                                       {"phaseId", nullptr}, {"phaseName", nullptr}, {"taskId", meetings()},
                                       {"taskName", "Internal meetings"}, {"billable", false}}));
  EXPECT_EQ(recent[1]["projectName"], "Website redesign");
  EXPECT_EQ(recent[1]["phaseName"], "Discovery");
  std::set<std::string> keys;
  for (const auto& r : recent) {
    // phaseId goes through dump() because it may be JSON null, which get<std::string> cannot read.
    keys.insert(r["projectId"].get<std::string>() + "|" + r["phaseId"].dump() + "|" + r["taskId"].get<std::string>());
  }
  EXPECT_EQ(keys.size(), recent.size());
}

}  // namespace
}  // namespace quillet::service
