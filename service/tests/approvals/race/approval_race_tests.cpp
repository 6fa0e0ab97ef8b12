/*
 * Concurrency tests that run a week's approval at the same moment as timer starts or entry edits
 * by the same member, using together() to run several callbacks at once. The fixture's week(n) is
 * the Monday 40 - n weeks before the current week, and each round takes a different n so that
 * every round starts from a fresh, unsubmitted week. Each round accepts either order of outcome,
 * then checks that the two sides never both won and that stored data matches the replies.
 */
#include "time_fixture.hpp"
#include "together.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::service {
namespace {

class ApprovalRaces : public testing::demo_time {
protected:
    // A Monday week long before the weeks the demo seed submits.
    std::string week(int n) { return format_date(week_start(day_of(app.time().now()), 1) - 7 * (40 - n)); }

    // Submits the week as the member and returns the approval id. A failed submit is reported, but
    // the test keeps running.
    std::string submitted(const std::string& first_day)
    {
        const auto r = app.send("POST", "/api/approvals/weeks/" + first_day + "/submit", "", member);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["id"];
    }
};

// Approving needs the person's timers stopped; a timer started in the week while it is approved
// must lose to the approval or hold it back, never both succeed.
TEST_F(ApprovalRaces, ATimerStartedWhileTheWeekIsApprovedNeverLandsInTheApprovedWeek)
{
    // Twelve rounds on weeks 0 to 11 give the race several chances to land in either order.
    for (int round = 0; round < 12; ++round) {
        const auto first_day = week(round);
        const auto id = submitted(first_day);
        auto timer = timer_body();
        // The timer is dated two days into the week, so it falls inside the week being approved.
        timer["spent_date"] = format_date(*parse_date(first_day) + 2);
        testing::reply started, approved;
        // Index 0 starts the timer and index 1 approves. Each side writes only its own reply
        // variable.
        testing::together(2, [&](int i) {
            if (i == 0)
                started = app.send_json("POST", "/api/time-entries/timer/start", timer, member);
            else
                approved = app.send("POST", "/api/approvals/" + id + "/approve", "", manager);
        });
        ASSERT_TRUE(started.status == 201 || started.status == 409) << started.body;
        ASSERT_TRUE(approved.status == 200 || approved.status == 409) << approved.body;
        // The invariant: a started timer and a successful approval of the same week must never
        // both happen.
        EXPECT_FALSE(started.status == 201 && approved.status == 200) << "round " << round;
        if (started.status == 409)
            EXPECT_EQ(started.json()["code"], "APPROVAL_LOCKED");
        if (approved.status == 409)
            EXPECT_EQ(approved.json()["code"], "TIMER_RUNNING");
        // Checked from the database: while this approval is approved, the member has no running
        // entry at all. The join is by user, not by week.
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries e JOIN timesheet_approvals a ON a.user_id = e.user_id "
                        "WHERE a.id = ? AND a.status = 'approved' AND e.is_running = 1",
                        {id}),
                  0);
        // The timer is stopped whatever happened, so the next round can start a new one. The reply
        // is ignored because there may be no timer to stop.
        app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
    }
}

// Edits of a week's entries racing its approval: every edit answers either success or the lock, once
// locked the week stays locked, and what is stored is the last edit that succeeded.
TEST_F(ApprovalRaces, EditsRacingAnApprovalStopAtTheLockAndLoseNothing)
{
    for (int round = 0; round < 4; ++round) {
        const auto first_day = week(20 + round);
        std::vector<std::string> entries;
        // Three one-hour entries on the week's first three days, created before the week is
        // submitted.
        for (int d = 0; d < 3; ++d) {
            const auto r = app.send_json("POST", "/api/time-entries",
                                         entry_body(format_date(*parse_date(first_day) + d), 3600), member);
            ASSERT_EQ(r.status, 201) << r.body;
            entries.push_back(r.json()["id"]);
        }
        const auto id = submitted(first_day);
        std::vector<std::vector<int>> statuses(entries.size());
        // -1 means no edit of that entry succeeded, so its stored hours must still be 3600.
        std::vector<int> last_ok(entries.size(), -1);
        testing::reply approved;
        // One thread per entry plus one more, the last index, which sends the approval.
        testing::together(static_cast<int>(entries.size()) + 1, [&](int t) {
            if (t == static_cast<int>(entries.size())) {
                approved = app.send("POST", "/api/approvals/" + id + "/approve", "", manager);
                return;
            }
            // Edit n sets hours to 60 + n, so the stored value shows which edit was the last to
            // succeed.
            for (int n = 0; n < 15; ++n) {
                const auto r =
                    app.send_json("PATCH", "/api/time-entries/" + entries[t],
                                  {{"notes", "edit " + std::to_string(n)}, {"hours_seconds", 60 + n}}, member);
                statuses[t].push_back(r.status);
                if (r.status == 200)
                    last_ok[t] = n;
                else
                    EXPECT_EQ(r.json()["code"], "APPROVAL_LOCKED") << r.body;
            }
        });
        ASSERT_EQ(approved.status, 200) << approved.body;
        for (std::size_t t = 0; t < entries.size(); ++t) {
            bool locked = false;
            // Once an edit of an entry is refused, every later edit of that same entry must also
            // be refused.
            for (const auto s : statuses[t]) {
                EXPECT_TRUE(s == 200 || s == 409) << s;
                if (locked)
                    EXPECT_EQ(s, 409) << "an edit succeeded after the week was locked";
                locked = locked || s == 409;
            }
            const auto stored = count("SELECT hours_seconds FROM time_entries WHERE id = ?", {entries[t]});
            // For example, if edits 0 to 6 succeeded before the lock, last_ok is 6 and the stored
            // value must be 66.
            EXPECT_EQ(stored, last_ok[t] < 0 ? 3600 : 60 + last_ok[t]);
            // After the approval has answered, the week is closed.
            EXPECT_EQ(app.send_json("PATCH", "/api/time-entries/" + entries[t], {{"notes", "late"}}, member).status,
                      409);
        }
    }
}

} // namespace
} // namespace quillet::service
