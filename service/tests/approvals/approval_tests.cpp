/*
 * Tests the weekly timesheet approval API against a demo-seeded test service whose clock only
 * moves when a test advances it. The Approvals fixture derives Monday week starts from the clock's
 * current day, wraps the submit and decide endpoints, and checks the shared error shape. Each test
 * drives weeks through submit, reject and approve with the member, manager and admin tokens, then
 * checks the returned record, whether time entries in the week are locked, how listing filters
 * combine, and which refusals leave state untouched.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace quillet::service {
namespace {

using testing::demo_time;

// Fixture over demo_time that adds week-start helpers, thin wrappers for the submit and decide
// routes, and a check for the error reply shape.
class Approvals : public demo_time {
protected:
    // The first day of a Monday week well before the weeks the demo seed submits, `n` weeks on.
    std::string monday(int n) { return format_date(week_start(day_of(app.time().now()), 1) - 7 * (30 - n)); }
    // The current week's first day, with weeks starting on day 1 as in monday(). For comparison,
    // monday(n) is this Monday minus 7 * (30 - n) days, so monday(0) is 30 weeks back and
    // monday(20) is 10 weeks back; that is the span test_weeks() filters to.
    std::string this_monday() { return format_date(week_start(day_of(app.time().now()), 1)); }
    // The weeks these tests use, as a list filter.
    std::string test_weeks() { return "from=" + monday(0) + "&to=" + monday(20); }

    // The week is named only in the path, so the request carries an empty body.
    testing::reply submit(const std::string& week, const std::string& token)
    {
        return app.send("POST", "/api/approvals/weeks/" + week + "/submit", "", token);
    }
    // A null body sends no body at all, which the service must treat apart from an empty JSON
    // object; the note cases below rely on that difference.
    testing::reply decide(const std::string& id, const std::string& verb, const nlohmann::json& body,
                          const std::string& token)
    {
        return app.send("POST", "/api/approvals/" + id + "/" + verb, body.is_null() ? "" : body.dump(), token);
    }
    // Every refusal carries a machine-readable code plus human-readable message and error strings.
    static void expect_error(const testing::reply& r, int status, const std::string& code, const std::string& what)
    {
        EXPECT_EQ(r.status, status) << what << ": " << r.body;
        EXPECT_EQ(r.json()["code"], code) << what;
        EXPECT_TRUE(r.json()["message"].is_string()) << what;
        EXPECT_TRUE(r.json()["error"].is_string()) << what;
    }
};

TEST_F(Approvals, AWeekGoesFromSubmittedToRejectedToApprovedAndLocksItsEntries)
{
    const auto week = monday(1);
    const auto sam = user_id("member@demo.quillet.test");
    // The first submission creates a pending record with no note and no review time yet.
    const auto first = submit(week, member);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto id = first.json()["id"].get<std::string>();
    EXPECT_EQ(first.json()["userId"], sam);
    EXPECT_EQ(first.json()["weekStart"], week);
    EXPECT_EQ(first.json()["status"], "pending");
    EXPECT_TRUE(first.json()["note"].is_null());
    EXPECT_TRUE(first.json()["reviewedAt"].is_null());
    // The clock has not moved, so submittedAt is exactly the current test time.
    EXPECT_EQ(first.json()["submittedAt"], to_iso8601(app.time().now()));

    // Submitting a pending week again answers the same record unchanged.
    app.time().advance(std::chrono::seconds(60));
    // Even after a minute passes, submittedAt is not refreshed, so the whole record compares
    // equal.
    EXPECT_EQ(submit(week, member).json(), first.json());
    // One row per person per week is the invariant that the repeated submit must keep.
    EXPECT_EQ(count("SELECT COUNT(*) FROM timesheet_approvals WHERE user_id = ? AND week_start = ?", {sam, week}), 1);

    // Pending weeks stay open for changes.
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(week, 1800), member).status, 201);

    // The reject note arrives with spaces on both sides and is stored trimmed.
    const auto rejected = decide(id, "reject", {{"note", "  Please add Friday's client call.  "}}, manager);
    ASSERT_EQ(rejected.status, 200) << rejected.body;
    EXPECT_EQ(rejected.json()["status"], "rejected");
    EXPECT_EQ(rejected.json()["note"], "Please add Friday's client call.");
    EXPECT_EQ(rejected.json()["reviewedAt"], to_iso8601(app.time().now()));

    // A minute passes so that a fresh submittedAt can be told apart from the first one.
    app.time().advance(std::chrono::seconds(60));
    const auto again = submit(week, member);
    ASSERT_EQ(again.status, 200) << again.body;
    // A rejected week is resubmitted on its existing record: same id, back to pending, new
    // submittedAt, and reviewedAt cleared.
    EXPECT_EQ(again.json()["id"], id) << "one record per person per week";
    EXPECT_EQ(again.json()["status"], "pending");
    EXPECT_EQ(again.json()["submittedAt"], to_iso8601(app.time().now()));
    EXPECT_TRUE(again.json()["reviewedAt"].is_null());

    // An admin may decide as well as a manager. A whitespace-only note on approval comes back as
    // null.
    const auto approved = decide(id, "approve", {{"note", "   "}}, admin);
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json()["status"], "approved");
    EXPECT_TRUE(approved.json()["note"].is_null());

    // Once approved, both resubmitting and adding entries in the week fail with the lock code.
    expect_error(submit(week, member), 409, "APPROVAL_LOCKED", "submit an approved week");
    expect_error(app.send_json("POST", "/api/time-entries", entry_body(week, 60), member), 409, "APPROVAL_LOCKED",
                 "create in an approved week");
    // The list reply for the week holds exactly the record the approve call returned.
    const auto listed = app.get("/api/approvals?status=approved&" + test_weeks(), member).json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], approved.json());

    // A reviewer may take the approval back, which opens the week again.
    ASSERT_EQ(decide(id, "reject", nullptr, manager).json()["note"], "");
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(week, 60), member).status, 201);
}

TEST_F(Approvals, NotesAreTrimmedAndABlankNoteDependsOnTheDecision)
{
    struct note_case {
        const char* verb;
        nlohmann::json body; // null: no body at all
        nlohmann::json note;
    };
    // Rule under test: after trimming, a blank or missing note is null on approve but an empty
    // string on reject. Non-blank notes are trimmed either way.
    const std::vector<note_case> cases = {
        {"approve", nullptr, nullptr},
        {"approve", nlohmann::json::object(), nullptr},
        {"approve", {{"note", nullptr}}, nullptr},
        {"approve", {{"note", " \t "}}, nullptr},
        {"approve", {{"note", "  Thanks!  "}}, "Thanks!"},
        {"reject", nullptr, ""},
        {"reject", {{"note", nullptr}}, ""},
        {"reject", {{"note", "   "}}, ""},
        {"reject", {{"note", "\nSplit the workshop hours.\n"}}, "Split the workshop hours."},
    };
    // Each case takes its own week, monday(1) through monday(9), so earlier decisions cannot
    // affect later cases.
    int weeks_back = 1;
    for (const auto& c : cases) {
        const auto what = std::string(c.verb) + " " + c.body.dump();
        const auto pending = submit(monday(weeks_back++), member);
        ASSERT_EQ(pending.status, 200) << pending.body;
        // The manager decides every case, so these replies test only note handling and not
        // permissions.
        const auto r = decide(pending.json()["id"], c.verb, c.body, manager);
        ASSERT_EQ(r.status, 200) << what << ": " << r.body;
        EXPECT_EQ(r.json()["note"], c.note) << what;
    }
}

// Every request in this test is refused. The final list check proves that none of them changed the
// one pending week.
TEST_F(Approvals, RefusalsChangeNothing)
{
    const auto pending = submit(monday(1), member).json();
    const auto id = pending["id"].get<std::string>();
    // A user of a different organisation gets 404, the same answer as for an id that does not
    // exist.
    const auto outsider = app.access_token_for("owner@widgets.test", "Olive Outsider");
    // The day after monday(1), which is valid as a date but is not a week start.
    const auto tuesday = format_date(*parse_date(monday(1)) + 1);
    struct refusal {
        const char* what;
        std::function<testing::reply()> send;
        int status;
        const char* code;
    };
    // A null code means only the status and the presence of a message are checked.
    const std::vector<refusal> refusals = {
        {"member approves", [&] { return decide(id, "approve", nullptr, member); }, 403, "forbidden"},
        {"member rejects",
         [&] {
             return decide(id, "reject", {{"note", "no"}}, member);
         },
         403, "forbidden"},
        {"another organisation approves", [&] { return decide(id, "approve", nullptr, outsider); }, 404, "not_found"},
        {"unknown approval", [&] { return decide(new_uuid(), "reject", nullptr, admin); }, 404, "not_found"},
        {"unknown field",
         [&] {
             return decide(id, "approve", {{"comment", "x"}}, admin);
         },
         400, "unknown_field"},
        {"note not text",
         [&] {
             return decide(id, "reject", {{"note", 5}}, admin);
         },
         400, nullptr},
        {"note too long",
         [&] {
             // A note of 2001 characters is refused.
             return decide(id, "reject", {{"note", std::string(2001, 'x')}}, admin);
         },
         400, nullptr},
        {"week on a Tuesday", [&] { return submit(tuesday, member); }, 400, "not_week_start"},
        {"not a date", [&] { return submit("2026-02-30", member); }, 400, "invalid_date"},
        {"member lists a colleague",
         [&] { return app.get("/api/approvals?user_id=" + user_id("admin@demo.quillet.test"), member); }, 403,
         "forbidden"},
        {"unknown status", [&] { return app.get("/api/approvals?status=open", admin); }, 400, nullptr},
    };
    for (const auto& r : refusals) {
        const auto reply = r.send();
        EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body;
        if (r.code)
            EXPECT_EQ(reply.json()["code"], r.code) << r.what;
        EXPECT_TRUE(reply.json()["message"].is_string()) << r.what;
    }
    // After all the refusals, listing every status over the test weeks still returns only the
    // original pending record, unchanged.
    EXPECT_EQ(app.get("/api/approvals?status=all&" + test_weeks(), admin).json(), nlohmann::json::array({pending}));
}

TEST_F(Approvals, WeeksStartOnTheOrganisationsDay)
{
    // Changing the organisation's week start to day 7 makes Sunday the first day of each week.
    ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"week_start_day", 7}}, admin).status, 200);
    // Sunday-based week start of the week holding monday(1). The day after it is a Monday and is
    // refused below.
    const auto sunday = week_start(*parse_date(monday(1)), 7);
    expect_error(submit(format_date(sunday + 1), member), 400, "not_week_start", "Monday in a Sunday organisation");
    const auto r = submit(format_date(sunday), member);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(decide(r.json()["id"], "approve", nullptr, manager).status, 200);
    // The approval covers Sunday to Saturday.
    for (int offset = -1; offset <= 7; ++offset) {
        const auto created =
            app.send_json("POST", "/api/time-entries", entry_body(format_date(sunday + offset), 60), member);
        EXPECT_EQ(created.status, offset >= 0 && offset <= 6 ? 409 : 201) << offset;
    }
}

TEST_F(Approvals, PeopleSeeTheirOwnWeeksAndReviewersFilterTheQueue)
{
    const auto sam = user_id("member@demo.quillet.test");
    const auto morgan = user_id("manager@demo.quillet.test");
    // Two weeks for the member and one for the manager. Only the older member week is then
    // approved, so both statuses are present.
    const auto sam_old = submit(monday(1), member).json();
    const auto sam_new = submit(monday(3), member).json();
    const auto morgan_week = submit(monday(3), manager).json();
    ASSERT_EQ(decide(sam_old["id"], "approve", nullptr, admin).status, 200);

    // Reads without dates of their own are kept to the test weeks, away from the seeded ones.
    const auto ids = [&](std::string query, const std::string& token) {
        // Bounds are added only when the query names neither from nor to. The separator depends on
        // whether a query string already exists.
        if (query.find("from=") == std::string::npos && query.find("to=") == std::string::npos)
            query += (query.empty() ? "?" : "&") + test_weeks();
        std::set<std::string> out;
        const auto r = app.get("/api/approvals" + query, token);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        for (const auto& a : r.json())
            out.insert(a["id"].get<std::string>());
        return out;
    };
    using ids_t = std::set<std::string>;
    const std::string sam_old_id = sam_old["id"], sam_new_id = sam_new["id"], morgan_id = morgan_week["id"];
    struct read {
        std::string query;
        const std::string* token;
        ids_t expected;
    };
    // Expected sets: a member sees only their own weeks, even when naming themselves in user_id.
    // Reviewers see everyone. from and to are inclusive week starts, so
    // from=monday(1)&to=monday(1) selects exactly that week.
    const std::vector<read> reads = {
        {"", &member, {sam_old_id, sam_new_id}},
        {"?status=pending", &member, {sam_new_id}},
        {"?user_id=" + sam, &member, {sam_old_id, sam_new_id}},
        {"", &admin, {sam_old_id, sam_new_id, morgan_id}}, // no status: every status
        {"?status=all", &admin, {sam_old_id, sam_new_id, morgan_id}},
        {"?status=pending", &manager, {sam_new_id, morgan_id}},
        {"?user_id=" + morgan, &admin, {morgan_id}},
        {"?from=" + monday(2) + "&to=" + monday(20), &admin, {sam_new_id, morgan_id}},
        {"?from=" + monday(0) + "&to=" + monday(2), &admin, {sam_old_id}},
        {"?from=" + monday(1) + "&to=" + monday(1) + "&status=approved", &manager, {sam_old_id}},
    };
    for (const auto& r : reads)
        EXPECT_EQ(ids(r.query, *r.token), r.expected) << r.query;
}

TEST_F(Approvals, ARunningTimerInTheWeekHoldsBackSubmissionAndApproval)
{
    const auto this_week = this_monday();
    // The timer runs in the current week, which is why this test uses this_monday() rather than
    // the older test weeks.
    const auto timer = app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member);
    ASSERT_EQ(timer.status, 201) << timer.body;
    expect_error(submit(this_week, member), 409, "TIMER_RUNNING", "submit with a timer in the week");
    EXPECT_EQ(submit(monday(1), member).status, 200) << "a timer in another week does not block";

    // A timer started after the week was submitted holds back its approval.
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member).status, 200);
    // With the timer stopped, the same week submits normally.
    const auto pending = submit(this_week, member);
    ASSERT_EQ(pending.status, 200) << pending.body;
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).status, 201);
    // A timer started after submission blocks approval with TIMER_RUNNING, and the count below
    // confirms that nothing was stored as approved.
    expect_error(decide(pending.json()["id"], "approve", nullptr, manager), 409, "TIMER_RUNNING", "approve");
    EXPECT_EQ(count("SELECT COUNT(*) FROM timesheet_approvals WHERE id = ? AND status = 'approved'",
                    {pending.json()["id"].get<std::string>()}),
              0);
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member).status, 200);
    // Stopping the timer is enough for the same approval to succeed.
    EXPECT_EQ(decide(pending.json()["id"], "approve", nullptr, manager).status, 200);
}

TEST_F(Approvals, TheDemoSeedHasReviewedWeeksToShow)
{
    const auto sam = user_id("member@demo.quillet.test");
    // Monday of the week `back` weeks before the current one, using the same day-1 week start as
    // the seed.
    const auto week = [&](int back) { return format_date(week_start(day_of(app.time().now()), 1) - 7 * back); };
    // The list comes back newest week first: last week pending, the one before rejected with a
    // note, and the oldest approved.
    const auto mine = app.get("/api/approvals?from=" + week(3) + "&to=" + week(1), member).json();
    ASSERT_EQ(mine.size(), 3u) << mine;
    EXPECT_EQ(mine[0]["weekStart"], week(1));
    EXPECT_EQ(mine[0]["status"], "pending");
    EXPECT_EQ(mine[1]["status"], "rejected");
    EXPECT_FALSE(mine[1]["note"].get<std::string>().empty());
    EXPECT_EQ(mine[2]["status"], "approved");
    // Three pending records for last week, one per demo person, visible to the manager.
    EXPECT_EQ(app.get("/api/approvals?status=pending&from=" + week(1) + "&to=" + week(1), manager).json().size(), 3u)
        << "last week waits for review for all three people";
    // The approved week holds Sam's time and is locked.
    const auto approved_week = app.get("/api/time-entries?from=" + week(3) +
                                           "&to=" + format_date(*parse_date(week(3)) + 6) + "&user_id=" + sam,
                                       member)
                                   .json();
    ASSERT_FALSE(approved_week.empty());
    const auto path = "/api/time-entries/" + approved_week[0]["id"].get<std::string>();
    // Editing an entry in the approved seed week is refused with the lock code.
    EXPECT_EQ(app.send_json("PATCH", path, {{"notes", "changed"}}, member).json()["code"], "APPROVAL_LOCKED");
    std::set<std::string> notes;
    bool non_billable = false;
    for (const auto& e : approved_week) {
        notes.insert(e["notes"].get<std::string>());
        non_billable = non_billable || e["billable"] == false;
    }
    // The seed's entries in that week must carry at least five distinct notes.
    EXPECT_GE(notes.size(), 5u) << "notes that vary across the week";
    const auto targets = app.get("/api/members/" + sam + "/daily-targets", member).json();
    // Two daily-target records. Only the second one's Monday totals are checked.
    ASSERT_EQ(targets.size(), 2u) << targets;
    EXPECT_EQ(targets[1]["monTotalSeconds"], 27360);
    EXPECT_EQ(targets[1]["monBillableSeconds"], 6 * 3600);
}

} // namespace
} // namespace quillet::service
