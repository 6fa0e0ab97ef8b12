/*
 * Tests the time-entry HTTP API against the demo_time fixture's seeded organisation, along with
 * one database migration. The tests cover timers (start, stop, adjusting elapsed time, runs split
 * at midnight), input validation, refused combinations, approval and invoice locks, who may see
 * and change whose entries, idempotency keys, range limits on listing and recent combinations.
 * Each test drives the service through app with the fixture's member, manager and admin tokens,
 * reads replies as JSON, and checks storage directly with count and exec. The manual clock is
 * moved by hand, so durations and timestamps come out exact. TimerMidnight switches zones to UTC
 * and signs in again after every clock jump.
 */
#include "common/crypto.hpp"
#include "db/migrations.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace quillet::service {
namespace {

using namespace std::chrono_literals;
using testing::demo_time;

// Adds nothing to demo_time; it only gives these tests their own suite name.
class TimeEntries : public demo_time {};

TEST_F(TimeEntries, StartingATimerStopsTheRunningOneAndStoppingKeepsItsStart)
{
    const auto started_at = app.time().now();
    auto body = timer_body();
    // The new entry starts already holding 600 seconds, so its timerStartedAt is set 600 seconds
    // before now.
    body["hours_seconds"] = 600; // continue from ten minutes already spent
    const auto first = app.send_json("POST", "/api/time-entries/timer/start", body, member);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json()["isRunning"], true);
    EXPECT_EQ(first.json()["hoursSeconds"], 600);
    EXPECT_EQ(first.json()["timerStartedAt"], to_iso8601(started_at - 600s)) << "back-dated by the elapsed time";

    app.time().advance(120s);
    // Starting a second timer 120 seconds later stops the first, which ends with 600 + 120 = 720
    // seconds, as checked below.
    const auto second = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member);
    ASSERT_EQ(second.status, 201) << second.body;
    EXPECT_EQ(second.json()["timerStartedAt"], to_iso8601(app.time().now()));

    const auto entries = app.get("/api/time-entries?from=" + today() + "&to=" + today(), member).json();
    int running = 0;
    for (const auto& e : entries) {
        if (e["isRunning"] == true)
            ++running;
        if (e["id"] == first.json()["id"]) {
            EXPECT_EQ(e["isRunning"], false);
            EXPECT_EQ(e["hoursSeconds"], 720);
            EXPECT_EQ(e["timerStartedAt"], first.json()["timerStartedAt"]) << "a stopped timer keeps its start";
        }
    }
    // However many entries the day has, only one may be running.
    EXPECT_EQ(running, 1);
    EXPECT_EQ(app.get("/api/time-entries/timer/current", member).json(), second.json());

    // "Adjust elapsed": the running entry restarts its clock from the corrected time.
    const auto adjusted = app.send_json("PATCH", "/api/time-entries/" + second.json()["id"].get<std::string>(),
                                        {{"hours_seconds", 60}, {"notes", "Login flow"}}, member);
    ASSERT_EQ(adjusted.status, 200) << adjusted.body;
    EXPECT_EQ(adjusted.json()["isRunning"], true);
    // After the elapsed time is set to 60 seconds, the start is recomputed as now minus 60
    // seconds. Thirty seconds later the stop stores 60 + 30 = 90.
    EXPECT_EQ(adjusted.json()["timerStartedAt"], to_iso8601(app.time().now() - 60s));

    app.time().advance(30s);
    const auto stopped = app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    EXPECT_EQ(stopped.json()["id"], second.json()["id"]);
    EXPECT_EQ(stopped.json()["hoursSeconds"], 90);
    EXPECT_EQ(stopped.json()["isRunning"], false);
    EXPECT_EQ(stopped.json()["timerStartedAt"], adjusted.json()["timerStartedAt"]);
    EXPECT_EQ(stopped.json()["notes"], "Login flow");

    EXPECT_TRUE(app.get("/api/time-entries/timer/current", member).json().is_null());
    // With nothing running, a stop is a 404 with a code rather than a silent success.
    const auto again = app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json()["code"], "no_running_timer");
}

TEST_F(TimeEntries, ARefusedStartLeavesTheRunningTimerAlone)
{
    const auto running = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).json();
    auto bad = timer_body();
    // The random task id makes the start fail with 404, and the running timer must still be the
    // current one afterwards.
    bad["task_id"] = new_uuid();
    EXPECT_EQ(app.send_json("POST", "/api/time-entries/timer/start", bad, member).status, 404);
    EXPECT_EQ(app.get("/api/time-entries/timer/current", member).json()["id"], running["id"]);
}

TEST_F(TimeEntries, CreateRecordsTheEntryTypeSnapshotAndRetriesMakeOneEntry)
{
    auto body = entry_body(today(), 5400);
    const auto created = app.send_json("POST", "/api/time-entries", body, member);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto entry = created.json();
    // Every field must be present, including ones whose value is null.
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
    // 200 instead of 201 tells the client this is a replay, not a new entry.
    EXPECT_EQ(retried.status, 200);
    EXPECT_EQ(retried.json(), entry) << "the stored entry reads back field for field";
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE idempotency_key = ?",
                    {body["idempotency_key"].get<std::string>()}),
              1);

    // Entry types decide billable, paid and productive; a non-billable project is never billable.
    const auto leave = id_of("entry_types", "Leave");
    // Gives the meetings task the Leave type, so the flags checked below come from that type.
    exec("UPDATE tasks SET entry_type_id = ? WHERE name = 'Internal meetings'", {leave});
    const auto internal = app.send_json("POST", "/api/time-entries",
                                        {{"project_id", operations()},
                                         {"task_id", meetings()},
                                         {"phase_id", nullptr},
                                         {"spent_date", today()},
                                         {"hours_seconds", 0},
                                         {"notes", nullptr},
                                         {"idempotency_key", new_uuid()}},
                                        member);
    ASSERT_EQ(internal.status, 201) << internal.body;
    EXPECT_EQ(internal.json()["billable"], false);
    EXPECT_EQ(internal.json()["productive"], false);
    EXPECT_EQ(internal.json()["paid"], true);
}

TEST_F(TimeEntries, BadInputIsRefusedAndChangesNothing)
{
    const auto before = count("SELECT COUNT(*) FROM time_entries");
    // Each pair replaces one field of an otherwise valid body. The cases are wrong types, a
    // negative duration, 86401 seconds (one past a whole day), a null duration, impossible,
    // unpadded, out-of-range and timestamp-style dates, a non-UUID key, a number as an id, notes
    // one past 5000 characters, and an unknown field.
    const std::pair<const char*, nlohmann::json> changes[] = {
        {"hours_seconds", -1},
        {"hours_seconds", 86401},
        {"hours_seconds", "1:30"},
        {"hours_seconds", 1.5},
        {"hours_seconds", nullptr},
        {"spent_date", "2026-02-30"},
        {"spent_date", "2026-1-05"},
        {"spent_date", "1969-12-31"},
        {"spent_date", "2101-01-01"},
        {"spent_date", "2026-03-05T00:00:00Z"},
        {"idempotency_key", "retry-1"},
        {"project_id", 42},
        {"notes", std::string(5001, 'n')},
        {"colour", "red"},
    };
    for (const auto& [field, value] : changes) {
        // The body is rebuilt each time, so every request differs from the valid body in exactly
        // one field.
        auto body = entry_body(today(), 3600);
        body[field] = value;
        const auto r = app.send_json("POST", "/api/time-entries", body, member);
        EXPECT_EQ(r.status, 400) << field << "=" << value << " " << r.body;
    }
    auto missing = entry_body(today(), 3600);
    missing.erase("task_id");
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", missing, member).status, 400);
    EXPECT_EQ(app.send("POST", "/api/time-entries", "{not json", member).status, 400);
    EXPECT_EQ(app.get("/api/time-entries?from=2026-13-01&to=2026-12-31", member).status, 400);
    // Listing refuses a month 13 and a range that ends before it starts.
    EXPECT_EQ(app.get("/api/time-entries?from=2026-03-09&to=2026-03-02", member).status, 400);
    // No refused request stored anything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), before);

    const auto entry = app.send_json("POST", "/api/time-entries", entry_body(today(), 3600), member).json();
    const auto path = "/api/time-entries/" + entry["id"].get<std::string>();
    for (const auto& body : {nlohmann::json{{"hours_seconds", -5}}, nlohmann::json{{"spent_date", "yesterday"}},
                             nlohmann::json{{"project_id", mobile()}}}) {
        EXPECT_EQ(app.send_json("PATCH", path, body, member).status, 400) << body;
    }
    // The refused edits left the entry identical, field for field, to what was created.
    for (const auto& e : app.get("/api/time-entries?from=" + today() + "&to=" + today(), member).json()) {
        if (e["id"] == entry["id"])
            EXPECT_EQ(e, entry);
    }
}

TEST_F(TimeEntries, CombinationsThatCannotBeUsedAreRefused)
{
    // Adds a phase in the same organisation that is not attached to the Website redesign project,
    // so naming it is a mismatch.
    exec("INSERT INTO phases (id, org_id, name, created_at) SELECT ?, org_id, 'Unused', created_at FROM projects "
         "WHERE name = 'Website redesign'",
         {new_uuid()});
    const auto sam = user_id("member@demo.quillet.test");
    const auto before = count("SELECT COUNT(*) FROM time_entries");
    struct refusal {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        int status;
        const char* code;
    };
    // The changes build on each other and stay in the database, so the order matters. For example,
    // the allocation case first clears the archive set by the case before it, so only the missing
    // allocation is refused; the project is archived last.
    const std::vector<refusal> cases = {
        {"unknown project", [&](auto& b) { b["project_id"] = new_uuid(); }, 404, "not_found"},
        {"phase not on the project", [&](auto& b) { b["phase_id"] = id_of("phases", "Unused"); }, 422,
         "phase_not_on_project"},
        {"archived activity", [&](auto&) { exec("UPDATE tasks SET archived_at = '2026-01-01' WHERE name = 'Design'"); },
         422, "activity_archived"},
        {"activity not allocated",
         [&](auto&) {
             exec("UPDATE tasks SET archived_at = NULL");
             exec("DELETE FROM task_assignments WHERE task_id = ? AND project_id = ?", {design(), website()});
         },
         422, "activity_not_allocated"},
        {"member not assigned",
         [&](auto&) {
             exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {website(), sam});
         },
         403, "NOT_ASSIGNED"},
        {"archived project",
         [&](auto&) { exec("UPDATE projects SET archived_at = '2026-01-01' WHERE name = 'Website redesign'"); }, 422,
         "project_archived"},
    };
    for (const auto& c : cases) {
        auto body = entry_body(today(), 600);
        c.change(body);
        const auto r = app.send_json("POST", "/api/time-entries", body, member);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.json()["code"], c.code) << c.what;
    }
    // None of the refused combinations stored an entry.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), before);
}

TEST_F(TimeEntries, ApprovedWeeksAndInvoicedEntriesAreLocked)
{
    const auto sam = user_id("member@demo.quillet.test");
    // Weeks start on Sunday in this organisation.
    ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"week_start_day", 7}}, admin).status, 200);
    const auto day = day_of(app.time().now());
    const auto sunday = week_start(day, 7);
    // Both entries are created before the approval exists: one on the week's first day, one on the
    // day before it.
    const auto entry = app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday), 3600), member).json();
    const auto before_week =
        app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday - 1), 3600), member).json();
    const auto org = id_of("organisations", "Demo Studio");
    // The approval is inserted directly, keyed by the Sunday week start.
    exec("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) "
         "VALUES (?, ?, ?, ?, 'approved', '2026-01-01T00:00:00.000Z')",
         {new_uuid(), org, sam, format_date(sunday)});

    const auto path = "/api/time-entries/" + entry["id"].get<std::string>();
    struct attempt {
        const char* what;
        std::function<testing::reply()> send;
    };
    // Every way of writing into the approved week must fail with the same code and message,
    // including moving an outside entry in and starting a timer dated inside it.
    const std::vector<attempt> locked = {
        {"create",
         [&] { return app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday + 6), 60), member); }},
        {"edit",
         [&] {
             return app.send_json("PATCH", path, {{"hours_seconds", 60}}, member);
         }},
        {"delete", [&] { return app.send("DELETE", path, "", member); }},
        {"move into the week",
         [&] {
             return app.send_json("PATCH", "/api/time-entries/" + before_week["id"].get<std::string>(),
                                  {{"spent_date", format_date(sunday + 1)}}, member);
         }},
        {"start a timer",
         [&] {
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
    EXPECT_EQ(
        app.send_json("PATCH", "/api/time-entries/" + before_week["id"].get<std::string>(), {{"notes", "ok"}}, member)
            .status,
        200);
    // The manager's entry on the same date is accepted, because the lock belongs to one person's
    // approval.
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday), 60), manager).status, 201);

    // An invoice id set directly locks the entry before the week, independently of approvals.
    exec("UPDATE time_entries SET invoice_id = 'inv-1' WHERE id = ?", {before_week["id"].get<std::string>()});
    const auto invoiced = "/api/time-entries/" + before_week["id"].get<std::string>();
    // Both requests are sent before either reply is checked.
    for (const auto& r :
         {app.send_json("PATCH", invoiced, {{"hours_seconds", 1}}, member), app.send("DELETE", invoiced, "", member)}) {
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(r.json()["code"], "PERIOD_LOCKED");
        EXPECT_EQ(r.json()["message"], "This entry is on an invoice and can no longer be changed.");
    }
    // count reads back a single value here. Both entries still hold their original 3600 seconds,
    // so no refused write changed them.
    EXPECT_EQ(count("SELECT hours_seconds FROM time_entries WHERE id = ?", {entry["id"].get<std::string>()}), 3600);
    EXPECT_EQ(count("SELECT hours_seconds FROM time_entries WHERE id = ?", {before_week["id"].get<std::string>()}),
              3600);
}

TEST_F(TimeEntries, PeopleSeeTheirOwnTimeAndReviewersSeeTheOrganisation)
{
    const auto sam = user_id("member@demo.quillet.test");
    const auto alex = user_id("admin@demo.quillet.test");
    const auto range = "from=" + days_from_today(-7) + "&to=" + today();
    for (const auto& e : app.get("/api/time-entries?" + range, member).json())
        EXPECT_EQ(e["userId"], sam);
    // A member asking for another person's entries gets 403.
    EXPECT_EQ(app.get("/api/time-entries?" + range + "&user_id=" + alex, member).status, 403);

    std::set<std::string> people;
    for (const auto& e : app.get("/api/time-entries?" + range, admin).json())
        people.insert(e["userId"]);
    // An admin with no user filter sees all three seeded people.
    EXPECT_EQ(people.size(), 3u) << "the seeded week of every demo person";
    for (const auto& e : app.get("/api/time-entries?" + range + "&user_id=" + sam, manager).json())
        EXPECT_EQ(e["userId"], sam);

    // A member cannot change a colleague's entry; a manager can.
    const auto alex_entry =
        app.get("/api/time-entries?" + range + "&user_id=" + alex, admin).json()[0]["id"].get<std::string>();
    // A colleague's entry answers 404 to a member, as if it did not exist, while a manager may
    // edit it.
    EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + alex_entry, {{"notes", "mine now"}}, member).status, 404);
    EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + alex_entry, {{"notes", "Corrected"}}, manager).status, 200);
}

TEST_F(TimeEntries, AChangedWeekStartKeepsEveryApprovedDateLocked)
{
    const auto sam = user_id("member@demo.quillet.test");
    const auto org = id_of("organisations", "Demo Studio");
    // Sam's Monday-to-Sunday week is approved; then the organisation moves its weeks to Sunday.
    const auto monday = week_start(day_of(app.time().now()), 1) + 7;
    std::vector<std::string> inside;
    for (int offset = 0; offset < 7; ++offset) {
        const auto r =
            app.send_json("POST", "/api/time-entries", entry_body(format_date(monday + offset), 3600), member);
        ASSERT_EQ(r.status, 201) << r.body;
        inside.push_back("/api/time-entries/" + r.json()["id"].get<std::string>());
    }
    // Eight days after that Monday, outside the week that is about to be approved.
    const auto outside = app.send_json("POST", "/api/time-entries", entry_body(format_date(monday + 8), 3600), member);
    const auto outside_path = "/api/time-entries/" + outside.json()["id"].get<std::string>();
    exec("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) "
         "VALUES (?, ?, ?, ?, 'approved', '2026-01-01T00:00:00.000Z')",
         {new_uuid(), org, sam, format_date(monday)});
    // The week start changes only after the approval is stored. Under Sunday weeks the approved
    // seven dates now fall across two weeks, yet every one of them must stay locked.
    ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"week_start_day", 7}}, admin).status, 200);

    const auto expect_locked = [](const testing::reply& r, const std::string& what) {
        EXPECT_EQ(r.status, 409) << what << ": " << r.body;
        EXPECT_EQ(r.json()["code"], "APPROVAL_LOCKED") << what;
        EXPECT_EQ(r.json()["message"], "This week has been approved and can no longer be changed.") << what;
    };
    for (int offset = 0; offset < 7; ++offset) {
        const auto date = format_date(monday + offset);
        expect_locked(app.send_json("POST", "/api/time-entries", entry_body(date, 60), member), "create on " + date);
        auto timer = timer_body();
        timer["spent_date"] = date;
        expect_locked(app.send_json("POST", "/api/time-entries/timer/start", timer, member), "timer on " + date);
        expect_locked(app.send_json("PATCH", inside[offset], {{"notes", "changed"}}, member), "edit on " + date);
        expect_locked(app.send("DELETE", inside[offset], "", member), "delete on " + date);
        expect_locked(app.send_json("PATCH", outside_path, {{"spent_date", date}}, member), "move to " + date);
    }
    // The days either side of the approved dates stay open under the new week start.
    for (const auto day : {monday - 1, monday + 7}) {
        EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(format_date(day), 60), member).status, 201)
            << format_date(day);
    }
    // No edit reached storage, and all seven entries inside the approved dates are still there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE notes = 'changed'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE user_id = ? AND spent_date BETWEEN ? AND ?",
                    {sam, format_date(monday), format_date(monday + 6)}),
              7);
}

// Approvals stored before they kept their last day are given one by the migration.
TEST(TimeMigrations, ApprovalsStoredBeforeTheUpgradeGetTheirLastDay)
{
    // A plain file in the temporary directory. Its SQLite side files are removed along with it at
    // the end.
    const auto path =
        std::filesystem::temp_directory_path() / ("quillet-migrate-" + crypto::hex(crypto::random_bytes(6)));
    {
        // The inner scope closes the connection before the files are removed.
        db::connection conn(path.string());
        std::vector<db::migration> earlier;
        // Applying only migrations up to version 3 gives a schema from before approvals stored
        // their last day.
        for (const auto& m : db::embedded_migrations()) {
            if (m.version <= 3)
                earlier.push_back(m);
        }
        ASSERT_EQ(db::migrate(conn, earlier), 3);
        // With foreign keys off, the approval can refer to an organisation and a user that do not
        // exist.
        conn.execute_script("PRAGMA foreign_keys = OFF");
        conn.execute("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) "
                     "VALUES ('a1', 'o1', 'u1', '2026-02-23', 'approved', '2026-03-02T00:00:00.000Z')");
        // The second call uses the default embedded list and applies the remaining migrations from
        // version 4 on.
        EXPECT_GE(db::migrate(conn), 4);
        std::string week_end;
        conn.query("SELECT week_end FROM timesheet_approvals WHERE id = 'a1'", {},
                   [&](const db::row& r) { week_end = r.text(0); });
        // The filled-in week_end is six days after week_start, so a week that starts late in
        // February ends in March.
        EXPECT_EQ(week_end, "2026-03-01") << "seven days, across the end of February";
    }
    for (const auto* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
}

// Timers whose run crosses local midnight are split into one entry per calendar date.
class TimerMidnight : public demo_time {
protected:
    void SetUp() override
    {
        // Days end at UTC midnight unless a case names a zone.
        exec("UPDATE organisations SET timezone = 'UTC'");
        exec("UPDATE users SET timezone = 'UTC'");
    }
    // Moves the clock forward, and signs in again since access tokens last minutes.
    void advance_to(std::chrono::system_clock::time_point at)
    {
        // The clock only moves forward; a target in the past stops the test.
        ASSERT_GE(at, app.time().now());
        app.time().advance(std::chrono::duration_cast<std::chrono::seconds>(at - app.time().now()));
        // The new token replaces member, so later requests in the case use a token issued at the
        // new time.
        member = app.access_token_for("member@demo.quillet.test");
    }
};

TEST_F(TimerMidnight, ARunIsSharedOutAmongTheDatesItCrossed)
{
    using std::chrono::hours;
    struct share {
        int day; // days after the start date
        std::int64_t seconds;
    };
    struct run {
        const char* what;
        const char* zone;
        hours offset;             // the zone's offset from UTC on these dates
        int weekday;              // the local weekday the timer starts on (1 = Monday), 0 for any
        hours start;              // local time of day the timer starts
        hours length;             // how long it runs
        bool stopped_by_starting; // stopped by starting another timer rather than by stop
        std::vector<share> shares;
    };
    // Worked shares: 22:00 plus 5 h gives 2 h before midnight and 3 h after. 23:00 plus 1 h ends
    // exactly at midnight and makes a single entry. Friday 18:00 plus 62 h gives 6 + 24 + 24 + 8.
    // In Sydney, 23:00 plus 3 h gives 1 h before local midnight and 2 h after.
    const std::vector<run> runs = {
        {"across one midnight", "UTC", 0h, 0, 22h, 5h, false, {{0, 2 * 3600}, {1, 3 * 3600}}},
        {"stopped exactly at midnight", "UTC", 0h, 0, 23h, 1h, false, {{0, 3600}}},
        {"over a weekend", "UTC", 0h, 5, 18h, 62h, false, {{0, 6 * 3600}, {1, 86400}, {2, 86400}, {3, 8 * 3600}}},
        {"stopped by the next start", "UTC", 0h, 0, 23h, 2h, true, {{0, 3600}, {1, 3600}}},
        // Sydney keeps standard time (UTC+10) in June, so its midnight is 14:00 UTC.
        {"at the person's own midnight", "Australia/Sydney", 10h, 0, 23h, 3h, false, {{0, 3600}, {1, 2 * 3600}}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        exec("UPDATE users SET timezone = ? WHERE email = 'member@demo.quillet.test'", {std::string(r.zone)});
        // The next local day that starts on the wanted weekday, at the wanted time.
        auto local_day = day_of(app.time().now() + r.offset) + 1;
        while (r.weekday != 0 && iso_weekday(local_day) != r.weekday)
            ++local_day;
        // The UTC instant is local midnight plus the local start time minus the offset. For
        // Sydney, 23 h minus 10 h is 13:00 UTC on that day.
        const auto start = std::chrono::system_clock::time_point(hours(24) * local_day + r.start - r.offset);
        advance_to(start);
        auto body = timer_body();
        body["spent_date"] = format_date(local_day);
        const auto started = app.send_json("POST", "/api/time-entries/timer/start", body, member);
        ASSERT_EQ(started.status, 201) << started.body;
        const auto id = started.json()["id"].get<std::string>();
        advance_to(start + r.length);

        // When the next start stops the timer, the split is checked only through the stored
        // entries, since no stop reply exists.
        if (r.stopped_by_starting) {
            ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).status, 201);
        } else {
            const auto stopped =
                app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
            ASSERT_EQ(stopped.status, 200) << stopped.body;
            // The answer names the entry that was running, and the entries its run made on later dates.
            EXPECT_EQ(stopped.json()["id"], id);
            EXPECT_EQ(stopped.json()["hoursSeconds"], r.shares[0].seconds);
            EXPECT_EQ(stopped.json()["isRunning"], false);
            // Every date after the first gets its own continuation entry, in date order.
            ASSERT_EQ(stopped.json()["continuations"].size(), r.shares.size() - 1);
            for (std::size_t i = 1; i < r.shares.size(); ++i) {
                EXPECT_EQ(stopped.json()["continuations"][i - 1]["spentDate"],
                          format_date(local_day + r.shares[i].day));
            }
        }

        // What is stored: one entry per date, the first keeping the timer's id, each within a day and
        // on the same terms, and every one of them editable.
        const auto entries =
            app.get("/api/time-entries?from=" + format_date(local_day) + "&to=" + format_date(local_day + 6) +
                        "&user_id=" + user_id("member@demo.quillet.test"),
                    member)
                .json();
        // Only this run has stopped entries on these dates; a timer the run's end started still runs.
        std::vector<nlohmann::json> run_entries;
        // The new timer from a stopped-by-starting case is still running and is skipped, leaving
        // only this run's stopped entries.
        for (const auto& e : entries) {
            if (e["isRunning"] == false)
                run_entries.push_back(e);
        }
        // The entries are compared by position, so the listing is expected to return them in date
        // order.
        ASSERT_EQ(run_entries.size(), r.shares.size());
        std::int64_t total = 0;
        for (std::size_t i = 0; i < r.shares.size(); ++i) {
            const auto& e = run_entries[i];
            EXPECT_EQ(e["spentDate"], format_date(local_day + r.shares[i].day)) << i;
            EXPECT_EQ(e["hoursSeconds"], r.shares[i].seconds) << i;
            EXPECT_EQ(e["isRunning"], false) << i;
            EXPECT_EQ(e["projectId"], mobile()) << i;
            EXPECT_EQ(e["phaseId"], delivery()) << i;
            EXPECT_EQ(e["taskId"], development()) << i;
            EXPECT_EQ(e["billable"], started.json()["billable"]) << i;
            total += e["hoursSeconds"].get<std::int64_t>();
            // Saving each split entry unchanged, with new notes, proves none of them is locked.
            const auto edit = app.send_json("PATCH", "/api/time-entries/" + e["id"].get<std::string>(),
                                            {{"hours_seconds", e["hoursSeconds"]}, {"notes", "Checked"}}, member);
            EXPECT_EQ(edit.status, 200) << i << " " << edit.body;
        }
        // The first share keeps the timer's own id.
        EXPECT_EQ(run_entries[0]["id"], id);
        // Across all dates, the shares add up to exactly the run's length.
        EXPECT_EQ(total, std::chrono::duration_cast<std::chrono::seconds>(r.length).count()) << "no time lost or added";
        // A stop started the next case's clean slate.
        app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
    }
}

TEST_F(TimeEntries, AReplayedStopNeverStopsATimerStartedSince)
{
    const auto first = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).json();
    const auto first_id = first["id"].get<std::string>();
    app.time().advance(600s);
    // This stop names the entry it means to stop, and carries its own idempotency key.
    const nlohmann::json stop = {{"idempotency_key", new_uuid()}, {"entry_id", first_id}};
    const auto stopped = app.send_json("POST", "/api/time-entries/timer/stop", stop, member);
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    EXPECT_EQ(stopped.json()["id"], first_id);
    EXPECT_EQ(stopped.json()["hoursSeconds"], 600);

    // A newer timer starts; then queued and repeated stops arrive.
    app.time().advance(60s);
    const auto second = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).json();
    app.time().advance(60s);
    struct replay {
        const char* what;
        nlohmann::json body;
    };
    // The same key, a new key, and no key for the already-stopped timer must all answer with the
    // first stop's result and leave the newer timer running.
    const std::vector<replay> replays = {
        {"the same stop again", stop},
        {"a new key for the stopped timer", {{"idempotency_key", new_uuid()}, {"entry_id", first_id}}},
        {"no key, for the stopped timer", {{"entry_id", first_id}}},
    };
    for (const auto& r : replays) {
        const auto again = app.send_json("POST", "/api/time-entries/timer/stop", r.body, member);
        EXPECT_EQ(again.status, 200) << r.what << ": " << again.body;
        EXPECT_EQ(again.json()["id"], first_id) << r.what;
        EXPECT_EQ(again.json()["hoursSeconds"], 600) << r.what;
        EXPECT_EQ(app.get("/api/time-entries/timer/current", member).json()["id"], second["id"]) << r.what;
    }
    // The whole replayed answer is compared, not just the id and duration.
    EXPECT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", stop, member).json(), stopped.json())
        << "a replay answers exactly what the first stop did";

    // The stop's key cannot be reused for another stop, and a stop naming the running timer stops it.
    auto other = stop;
    other["entry_id"] = second["id"];
    // Pointing the used key at a different entry counts as a different request, so it is refused
    // rather than replayed.
    const auto reused = app.send_json("POST", "/api/time-entries/timer/stop", other, member);
    EXPECT_EQ(reused.status, 422) << reused.body;
    EXPECT_EQ(reused.json()["code"], "idempotency_key_reused");
    other["idempotency_key"] = new_uuid();
    // With a new key, naming the running timer stops it.
    EXPECT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", other, member).json()["id"], second["id"]);
    EXPECT_TRUE(app.get("/api/time-entries/timer/current", member).json().is_null());

    // Older clients send no body, or an empty object, and stop whatever runs.
    app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member);
    // An empty body stops whatever is running; a second one finds nothing left to stop.
    EXPECT_EQ(app.send("POST", "/api/time-entries/timer/stop", "", member).status, 200);
    EXPECT_EQ(app.send("POST", "/api/time-entries/timer/stop", "", member).json()["code"], "no_running_timer");
    // Naming an entry that is not running gives the same 404 as having no timer at all.
    const auto unknown = app.send_json("POST", "/api/time-entries/timer/stop", {{"entry_id", new_uuid()}}, member);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["code"], "no_running_timer");
}

TEST_F(TimeEntries, AKeyBelongsToOneOperationAndOneBody)
{
    const auto body = entry_body(today(), 1800);
    const auto key = body["idempotency_key"].get<std::string>();
    const auto created = app.send_json("POST", "/api/time-entries", body, member);
    ASSERT_EQ(created.status, 201) << created.body;
    // The same fields in another order are the same request.
    const std::string reordered = R"({"idempotency_key":")" + key + R"(","notes":"Sketches","hours_seconds":1800,)" +
                                  R"("spent_date":")" + today() + R"(","phase_id":")" + discovery() +
                                  R"(","task_id":")" + design() + R"(","project_id":")" + website() + R"("})";
    // The same fields in a different byte order are accepted as a replay (200, same id), so
    // requests are compared by content, not by raw text.
    const auto retried = app.send("POST", "/api/time-entries", reordered, member);
    EXPECT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json()["id"], created.json()["id"]);

    auto changed = body;
    changed["hours_seconds"] = 3600;
    auto timer = timer_body();
    timer["idempotency_key"] = key;
    struct misuse {
        const char* what;
        std::string path;
        nlohmann::json body;
    };
    // A key is tied to one endpoint and one body. Changed hours, a timer start and a timer stop
    // all reuse the key and are refused.
    const std::vector<misuse> misuses = {
        {"another body", "/api/time-entries", changed},
        {"a timer start", "/api/time-entries/timer/start", timer},
        {"a timer stop", "/api/time-entries/timer/stop", {{"idempotency_key", key}}},
    };
    for (const auto& m : misuses) {
        const auto r = app.send_json("POST", m.path, m.body, member);
        EXPECT_EQ(r.status, 422) << m.what << ": " << r.body;
        EXPECT_EQ(r.json()["code"], "idempotency_key_reused") << m.what;
        EXPECT_EQ(r.json()["message"],
                  "This idempotency key was already used for a different request; send a new key.");
    }
    // No entry with the changed hours was stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE user_id = ? AND spent_date = ? AND hours_seconds = 3600",
                    {user_id("member@demo.quillet.test"), today()}),
              0);
    // The refused timer start did not leave a timer running.
    EXPECT_TRUE(app.get("/api/time-entries/timer/current", member).json().is_null());

    // A stop's key is just as bound: a create cannot reuse it.
    app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member);
    const auto stop_key = new_uuid();
    // The stop takes the new key first, so the create below is refusing a key that a stop already
    // used.
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", {{"idempotency_key", stop_key}}, member).status,
              200);
    auto create = entry_body(today(), 60);
    create["idempotency_key"] = stop_key;
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", create, member).json()["code"], "idempotency_key_reused");
}

TEST_F(TimeEntries, ListingNeedsABoundedRange)
{
    struct read {
        std::string query;
        int status;
        const char* code;
    };
    // A missing end of the range, or a user filter without a range, is missing_range. A span of
    // one year and a day is range_too_long, while a full leap year is accepted.
    const std::vector<read> reads = {
        {"", 400, "missing_range"},
        {"?from=" + today(), 400, "missing_range"},
        {"?to=" + today(), 400, "missing_range"},
        {"?user_id=" + user_id("member@demo.quillet.test"), 400, "missing_range"},
        {"?from=2025-01-01&to=2026-01-02", 400, "range_too_long"},
        {"?from=2024-01-01&to=2024-12-31", 200, nullptr},
        {"?from=" + today() + "&to=" + today(), 200, nullptr},
    };
    for (const auto& r : reads) {
        // Member and admin get the same answers, so the limits do not depend on role.
        for (const auto* token : {&member, &admin}) {
            const auto reply = app.get("/api/time-entries" + r.query, *token);
            EXPECT_EQ(reply.status, r.status) << r.query << " " << reply.body;
            if (r.code) {
                EXPECT_EQ(reply.json()["code"], r.code) << r.query;
                EXPECT_FALSE(reply.json()["message"].get<std::string>().empty());
            }
        }
    }
}

TEST_F(TimeEntries, RecentCombinationsAreDistinctAndNewestFirst)
{
    // Moving the clock between creates gives distinct creation times, so the newest-first order is
    // predictable.
    app.time().advance(60s);
    app.send_json("POST", "/api/time-entries", entry_body(today(), 60), member);
    app.time().advance(60s);
    auto body = entry_body(today(), 60);
    body["project_id"] = operations();
    body["task_id"] = meetings();
    body["phase_id"] = nullptr;
    app.send_json("POST", "/api/time-entries", body, member);
    // A second entry with the same combination and a new key is stored, but must appear only once
    // in the recent list.
    body["idempotency_key"] = new_uuid();
    app.send_json("POST", "/api/time-entries", body, member);

    const auto recent = app.get("/api/time-entries/recent", member).json();
    ASSERT_GE(recent.size(), 2u);
    // The newest combination comes first, with names resolved, a null phase, and billable false.
    EXPECT_EQ(recent[0], nlohmann::json({{"projectId", operations()},
                                         {"projectName", "Internal operations"},
                                         {"phaseId", nullptr},
                                         {"phaseName", nullptr},
                                         {"taskId", meetings()},
                                         {"taskName", "Internal meetings"},
                                         {"billable", false}}));
    EXPECT_EQ(recent[1]["projectName"], "Website redesign");
    EXPECT_EQ(recent[1]["phaseName"], "Discovery");
    std::set<std::string> keys;
    for (const auto& r : recent) {
        // The phase is dumped as JSON so that a null phase becomes "null" and still forms a key;
        // equal sizes mean no combination repeats.
        keys.insert(r["projectId"].get<std::string>() + "|" + r["phaseId"].dump() + "|" +
                    r["taskId"].get<std::string>());
    }
    EXPECT_EQ(keys.size(), recent.size());
}

} // namespace
} // namespace quillet::service
