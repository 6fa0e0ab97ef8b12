/*
 * Integration tests for favourites and the read endpoints, run on the demo seed through the
 * demo_time fixture. The fixture supplies the app, per-role tokens, seeded ids and SQL helpers.
 * Each test edits stored rows directly with exec to set up archived projects, removed assignments
 * or extra work items, then checks over HTTP what each role is shown. Expected lists are often
 * rebuilt from the database rather than hard-coded, so they hold however many projects the seed
 * creates. The last tests check isolation from a second organisation and that re-running the demo
 * seed adds nothing.
 */
#include "seed/seed.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillet::service {
namespace {

using testing::demo_time;

class Favourites : public demo_time {
protected:
    // Request bodies use snake_case field names while replies use camelCase. This body points at a
    // seeded project, task and phase that the member is able to use.
    nlohmann::json favourite_body(const std::string& label)
    {
        return {{"project_id", website()},          {"task_id", design()}, {"phase_id", discovery()},
                {"default_duration_seconds", 1800}, {"notes", nullptr},    {"label", label}};
    }
};

TEST_F(Favourites, TheEleventhIsRefusedAndTheOrderIsThePersons)
{
    auto list = app.get("/api/favourites", member).json();
    ASSERT_EQ(list.size(), 3u) << "seeded for every demo person";
    for (const auto& f : list) {
        for (const char* key : {"id", "label", "projectId", "projectName", "phaseId", "phaseName", "taskId", "taskName",
                                "billable", "defaultDurationSeconds", "notes", "unavailableReason", "sortOrder"}) {
            EXPECT_TRUE(f.contains(key)) << key;
        }
        EXPECT_TRUE(f["unavailableReason"].is_null()) << f;
    }
    // Seven more on top of the three seeded bring the member to exactly ten.
    for (int i = 4; i <= 10; ++i) {
        const auto r = app.send_json("POST", "/api/favourites", favourite_body("Fav " + std::to_string(i)), member);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json()["projectName"], "Website redesign");
        EXPECT_EQ(r.json()["defaultDurationSeconds"], 1800);
    }
    const auto eleventh = app.send_json("POST", "/api/favourites", favourite_body("One too many"), member);
    EXPECT_EQ(eleventh.status, 409);
    EXPECT_EQ(eleventh.json()["code"], "FAVOURITE_CAP_EXCEEDED");
    EXPECT_EQ(eleventh.json()["message"], "You can save up to 10 favourites.");
    list = app.get("/api/favourites", member).json();
    ASSERT_EQ(list.size(), 10u);
    // The admin still has only the three seeded favourites, while the member is at ten.
    EXPECT_EQ(app.get("/api/favourites", admin).json().size(), 3u) << "the cap is per person";

    // Reorder takes every id once; a partial or repeated list changes nothing.
    std::vector<std::string> ids;
    // The ids are taken in reverse so that a successful reorder shows up as a visible change.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        ids.push_back((*it)["id"]);
    // Leaving out the last id makes the list partial.
    EXPECT_EQ(app.send_json("POST", "/api/favourites/reorder",
                            {{"ids", std::vector<std::string>(ids.begin(), ids.end() - 1)}}, member)
                  .status,
              409);
    auto doubled = ids;
    // Overwriting the last id with the first gives a full-length list with one id twice and one id
    // missing.
    doubled.back() = ids.front();
    EXPECT_EQ(app.send_json("POST", "/api/favourites/reorder", {{"ids", doubled}}, member).status, 409);
    // Both refused reorders left the list exactly as it was.
    EXPECT_EQ(app.get("/api/favourites", member).json(), list);
    ASSERT_EQ(app.send_json("POST", "/api/favourites/reorder", {{"ids", ids}}, member).status, 200);
    const auto reordered = app.get("/api/favourites", member).json();
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(reordered[i]["id"], ids[i]);

    // Rename and remove; after a removal there is room again.
    const auto first = "/api/favourites/" + ids[0];
    EXPECT_EQ(app.send_json("PATCH", first, {{"label", "Morning design"}}, member).json()["label"], "Morning design");
    EXPECT_EQ(app.send("DELETE", first, "", member).status, 204);
    // The delete brought the count back to nine, so this save fits under the cap.
    EXPECT_EQ(app.send_json("POST", "/api/favourites", favourite_body("Room again"), member).status, 201);
}

TEST_F(Favourites, CombinationsThatCanNoLongerBeUsedCarryAReason)
{
    const auto sam = user_id("member@demo.quillet.test");
    // Maps each project name to its unavailableReason. With std::map, a later favourite on the
    // same project would overwrite an earlier one.
    auto reasons = [&] {
        std::map<std::string, nlohmann::json> out;
        for (const auto& f : app.get("/api/favourites", member).json())
            out[f["projectName"]] = f["unavailableReason"];
        return out;
    };
    EXPECT_TRUE(reasons()["Website redesign"].is_null());
    // Archiving one project and unassigning the member from another lets the two reasons be
    // checked separately, while the third project stays usable.
    exec("UPDATE projects SET archived_at = '2026-01-01T00:00:00.000Z' WHERE name = 'Website redesign'");
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {mobile(), sam});
    const auto now = reasons();
    EXPECT_EQ(now.at("Website redesign"), "This project is archived.");
    EXPECT_EQ(now.at("Mobile app"), "You are not assigned to this project.");
    EXPECT_TRUE(now.at("Internal operations").is_null());
    // The same rules refuse saving such a favourite.
    EXPECT_EQ(app.send_json("POST", "/api/favourites", favourite_body("x"), member).status, 422);
}

TEST_F(Favourites, BadBodiesAreRefused)
{
    // Each body is malformed rather than merely unusable: a phase with no task, a negative or text
    // duration, and a sort_order field the create call rejects. All get 400, unlike the 422 given
    // to archived or unassigned combinations.
    const nlohmann::json cases[] = {
        {{"project_id", website()}, {"phase_id", nullptr}, {"label", "no activity"}},
        {{"project_id", website()}, {"task_id", design()}, {"default_duration_seconds", -60}},
        {{"project_id", website()}, {"task_id", design()}, {"default_duration_seconds", "1h"}},
        {{"project_id", website()}, {"task_id", design()}, {"sort_order", 3}},
    };
    for (const auto& body : cases)
        EXPECT_EQ(app.send_json("POST", "/api/favourites", body, member).status, 400) << body;
    // Numbers in place of string ids are a 400, not the 409 given to an incomplete list.
    EXPECT_EQ(app.send_json("POST", "/api/favourites/reorder", {{"ids", {1, 2}}}, member).status, 400);
    // None of the refused bodies created a favourite.
    EXPECT_EQ(app.get("/api/favourites", member).json().size(), 3u);
}

class Reads : public demo_time {};

TEST_F(Reads, MembersSeeOnlyProjectsTheyAreAssignedTo)
{
    const auto sam = user_id("member@demo.quillet.test");
    // With the Mobile app assignment removed, the member should see only the other two seeded
    // projects.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {mobile(), sam});
    auto names = [&](const std::string& path, const std::string& token) {
        std::set<std::string> out;
        for (const auto& p : app.get(path, token).json())
            out.insert(p["name"]);
        return out;
    };
    // The demo seed holds more projects than the three time is logged on; the lists are checked
    // against the stored rows.
    auto stored = [&](const std::string& condition) {
        std::set<std::string> out;
        // The condition is pasted into the SQL text as written, so callers pass a complete WHERE
        // expression.
        sql("SELECT name FROM projects WHERE " + condition, {}, [&](const db::row& r) { out.insert(r.text(0)); });
        return out;
    };
    const auto all = stored("archived_at IS NULL");
    EXPECT_TRUE(all.count("Mobile app") && all.count("Internal operations") && all.count("Website redesign"));
    EXPECT_EQ(names("/api/projects", admin), all);
    EXPECT_EQ(names("/api/projects", member), (std::set<std::string>{"Internal operations", "Website redesign"}));
    // Asking for assigned projects only changes nothing for a member, whose list is already
    // limited to assignments.
    EXPECT_EQ(names("/api/projects?mine=true&assigned_only=true", member), names("/api/projects", member));
    // A project the member cannot see answers 404 rather than 403, while the admin opens it
    // normally.
    EXPECT_EQ(app.get("/api/projects/" + mobile(), member).status, 404);
    EXPECT_EQ(app.get("/api/projects/" + mobile(), admin).status, 200);
    // The all-future-projects flag lets the member see every unarchived project, assigned or not.
    exec("UPDATE memberships SET has_access_to_all_future_projects = 1 WHERE user_id = ?", {sam});
    EXPECT_EQ(names("/api/projects", member), all) << "access to every project covers unassigned ones";

    // An administrator asking for their own projects gets only those they are allocated to.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?",
         {operations(), user_id("admin@demo.quillet.test")});
    // Built after removing the admin from Internal operations, so the mine filter must now leave
    // that project out even for an administrator.
    const auto admins =
        stored("archived_at IS NULL AND id IN (SELECT project_id FROM user_assignments WHERE user_id = '" +
               user_id("admin@demo.quillet.test") + "')");
    EXPECT_TRUE(admins.count("Mobile app") && admins.count("Website redesign") && !admins.count("Internal operations"));
    EXPECT_EQ(names("/api/projects?mine=true&assigned_only=true", admin), admins);

    // Archiving Mobile app moves it out of the default list and into status=archived, and
    // status=all matches every stored row.
    exec("UPDATE projects SET archived_at = '2026-01-01T00:00:00.000Z' WHERE name = 'Mobile app'");
    EXPECT_TRUE(names("/api/projects?status=archived", admin).count("Mobile app"));
    EXPECT_EQ(names("/api/projects?status=archived", admin), stored("archived_at IS NOT NULL"));
    EXPECT_EQ(names("/api/projects?status=all", admin), stored("1 = 1"));
    // An unknown status value is refused rather than ignored.
    EXPECT_EQ(app.get("/api/projects?status=deleted", admin).status, 400);

    const auto detail = app.get("/api/projects/" + website(), manager).json();
    EXPECT_EQ(detail["effectiveCurrency"], "AUD") << "from the client";
    EXPECT_EQ(detail["viewerIsPm"], true) << "the manager is the seeded project manager";
    EXPECT_EQ(detail["hourlyRateMinor"], 16000);
    // viewerIsPm depends on who asks: the admin opening the same project gets false.
    EXPECT_EQ(app.get("/api/projects/" + website(), admin).json()["viewerIsPm"], false);
}

TEST_F(Reads, PickerDataFollowsTheSameScope)
{
    const auto sam = user_id("member@demo.quillet.test");
    // With this assignment gone, the work item inserted on Mobile app below is hidden from the
    // member.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {mobile(), sam});
    const auto org = id_of("organisations", "Demo Studio");
    const auto item = new_uuid();
    // A Website redesign item with a phase, a task type and a JSON wbs_path; the reply must return
    // the path as an array.
    exec("INSERT INTO work_items (id, org_id, project_id, phase_id, task_type_id, name, row_number, wbs_path, "
         "created_at) "
         "VALUES (?, ?, ?, ?, ?, 'Home page', 4, '[\"Schedule WBS\",\"Design\"]', '2026-01-01')",
         {item, org, website(), discovery(), design()});
    // A second item, on Mobile app, that the member must not see but the admin can list by
    // project.
    exec("INSERT INTO work_items (id, org_id, project_id, name, created_at) VALUES (?, ?, ?, 'App store listing', "
         "'2026-01-01')",
         {new_uuid(), org, mobile()});

    for (const auto& p : app.get("/api/phases", member).json())
        EXPECT_NE(p["projectId"], mobile());
    // The admin's phase list is compared with the raw table count, which covers every project.
    EXPECT_EQ(app.get("/api/phases", admin).json().size(), count("SELECT COUNT(*) FROM project_phases"))
        << "every phase of every project";
    for (const auto& a : app.get("/api/task-assignments", member).json()) {
        EXPECT_NE(a["projectId"], mobile());
        EXPECT_EQ(a["isActive"], true);
    }
    const auto items = app.get("/api/work-items", member).json();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["wbsPath"], nlohmann::json({"Schedule WBS", "Design"}));
    EXPECT_EQ(items[0]["taskTypeId"], design());
    EXPECT_EQ(app.get("/api/work-items?project_id=" + mobile(), admin).json().size(), 1u);

    // Time logged against the work item shows its name and counts towards it.
    auto body = entry_body(today(), 1200);
    body["work_item_id"] = item;
    // Time is logged against the item: the reply carries the item's name, and the item's
    // loggedSeconds becomes 1200.
    const auto entry = app.send_json("POST", "/api/time-entries", body, member);
    ASSERT_EQ(entry.status, 201) << entry.body;
    EXPECT_EQ(entry.json()["workItemName"], "Home page");
    EXPECT_EQ(app.get("/api/work-items?project_id=" + website(), member).json()[0]["loggedSeconds"], 1200);
    body["work_item_id"] = item;
    // The item belongs to Website redesign, so naming Internal operations as the project is
    // refused with a dedicated code. The request carries a new idempotency key instead of the
    // first entry's.
    body["project_id"] = operations();
    body["idempotency_key"] = new_uuid();
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", body, admin).json()["code"], "work_item_project_mismatch");

    const auto tasks = app.get("/api/tasks", member).json();
    ASSERT_EQ(tasks.size(), 10u) << "ten active activities; Content migration is archived";
    for (const auto& t : tasks) {
        if (t["name"] == "Design") {
            EXPECT_EQ(t["phaseIds"], nlohmann::json({discovery()}));
            EXPECT_EQ(t["phaseNames"], nlohmann::json({"Discovery"}));
            EXPECT_EQ(t["entryTypeName"], "Billable work");
        }
        if (t["name"] == "Development")
            EXPECT_EQ(t["isDefault"], true);
    }
    // Archiving Design on top of the already archived Content migration leaves 9 active
    // activities, 11 in all and 2 archived.
    exec("UPDATE tasks SET archived_at = '2026-01-01' WHERE name = 'Design'");
    EXPECT_EQ(app.get("/api/tasks", member).json().size(), 9u);
    EXPECT_EQ(app.get("/api/tasks?status=all", member).json().size(), 11u);
    EXPECT_EQ(app.get("/api/tasks?status=archived", member).json().size(), 2u);
}

TEST_F(Reads, ApprovalsAreListedForTheRangeAndReviewersSeeEveryone)
{
    const auto org = id_of("organisations", "Demo Studio");
    const auto sam = user_id("member@demo.quillet.test");
    const auto alex = user_id("admin@demo.quillet.test");
    // Three March approvals, each with a different status: two weeks for the member and one for
    // the admin.
    for (const auto& [user, week, status] :
         {std::tuple{sam, "2026-03-02", "approved"}, std::tuple{sam, "2026-03-09", "pending"},
          std::tuple{alex, "2026-03-02", "rejected"}}) {
        exec("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) VALUES (?, ?, ?, "
             "?, ?, ?)",
             {new_uuid(), org, user, std::string(week), std::string(status), std::string("2026-03-10T00:00:00.000Z")});
    }
    // March, away from the weeks the demo seed submits.
    const std::string march = "from=2026-03-01&to=2026-03-31";
    // The admin sees every person's rows in the range, while the member sees only their own two;
    // asking for someone else's is 403.
    EXPECT_EQ(app.get("/api/approvals?" + march, admin).json().size(), 3u);
    EXPECT_EQ(app.get("/api/approvals?" + march, member).json().size(), 2u);
    EXPECT_EQ(app.get("/api/approvals?user_id=" + alex, member).status, 403);
    // The manager, acting as reviewer, reads the member's week starting 2 March.
    const auto week = app.get("/api/approvals?from=2026-03-02&to=2026-03-08&user_id=" + sam, manager).json();
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0]["status"], "approved");
    EXPECT_EQ(week[0]["weekStart"], "2026-03-02");
    // Only the key's presence is checked here, not its value.
    EXPECT_TRUE(week[0].contains("reviewedAt"));
    EXPECT_EQ(app.get("/api/approvals?status=pending&" + march, admin).json().size(), 1u);
    EXPECT_EQ(app.get("/api/approvals?status=waiting", admin).status, 400);
    EXPECT_EQ(app.get("/api/approvals?from=March", admin).status, 400);
}

// Every list reads its query the same way: a bad date is `invalid_date`, any other bad value is
// `invalid_value`, whichever operation it was sent to.
TEST_F(Reads, QueryParametersAreCheckedAlikeEverywhere)
{
    // A valid range, so each time-entries case fails only on the parameter it changes.
    const std::string range = "from=2026-03-02&to=2026-03-08";
    const std::vector<std::pair<std::string, const char*>> reads = {
        {"/api/approvals?from=2026-02-30", "invalid_date"},
        {"/api/approvals?to=March", "invalid_date"},
        {"/api/time-entries?from=2026-02-30&to=2026-03-08", "invalid_date"},
        {"/api/time-entries?from=2026-03-02&to=March", "invalid_date"},
        {"/api/approvals?status=waiting", "invalid_value"},
        {"/api/approvals?user_id=nobody", "invalid_value"},
        {"/api/time-entries?" + range + "&user_id=nobody", "invalid_value"},
        {"/api/time-entries?" + range + "&project_id=nobody", "invalid_value"},
        {"/api/projects?status=closed", "invalid_value"},
        {"/api/projects?mine=yes", "invalid_value"},
        {"/api/tasks?status=closed", "invalid_value"},
        {"/api/work-items?status=closed", "invalid_value"},
        {"/api/work-items?project_id=nobody", "invalid_value"},
    };
    for (const auto& [path, code] : reads) {
        const auto reply = app.get(path, admin);
        EXPECT_EQ(reply.status, 400) << path << " " << reply.body;
        EXPECT_EQ(reply.json()["code"], code) << path;
        EXPECT_FALSE(reply.json()["message"].get<std::string>().empty()) << path;
    }
}

// Another company signs up; nothing of the demo organisation may reach or be changed by it.
TEST_F(Reads, AnotherOrganisationSeesAndChangesNothing)
{
    const auto outsider = app.access_token_for("boss@othercompany.test");
    ASSERT_FALSE(outsider.empty());
    // Demo data of each kind is created first, so each empty list below comes from the scoping and
    // not from an empty table.
    const auto entry = app.send_json("POST", "/api/time-entries", entry_body(today(), 600), member).json();
    const auto favourite = app.get("/api/favourites", member).json()[0]["id"].get<std::string>();
    const auto org = id_of("organisations", "Demo Studio");
    exec("INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, status, submitted_at) "
         "VALUES (?, ?, ?, '2026-03-02', 'pending', '2026-03-03')",
         {new_uuid(), org, user_id("member@demo.quillet.test")});
    exec("INSERT INTO work_items (id, org_id, project_id, name, created_at) VALUES (?, ?, ?, 'Row', '2026-01-01')",
         {new_uuid(), org, website()});

    // Every list answers 200 with an empty array rather than an error, so nothing shows that demo
    // records exist.
    for (const char* path : {"/api/time-entries?from=2026-01-01&to=2026-12-31", "/api/time-entries/recent",
                             "/api/favourites", "/api/projects", "/api/projects?status=all", "/api/phases",
                             "/api/tasks?status=all", "/api/task-assignments", "/api/work-items", "/api/approvals"}) {
        const auto r = app.get(path, outsider);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.json(), nlohmann::json::array()) << path;
    }
    // Even naming a demo user's id explicitly returns nothing.
    EXPECT_EQ(app.get("/api/time-entries?from=2026-01-01&to=2026-12-31&user_id=" + user_id("member@demo.quillet.test"),
                      outsider)
                  .json(),
              nlohmann::json::array());
    EXPECT_TRUE(app.get("/api/time-entries/timer/current", outsider).json().is_null());
    EXPECT_EQ(app.get("/api/projects/" + website(), outsider).status, 404);

    const auto entry_path = "/api/time-entries/" + entry["id"].get<std::string>();
    // Changing or deleting demo records answers 404, the same as for a record that does not exist.
    EXPECT_EQ(app.send_json("PATCH", entry_path, {{"hours_seconds", 1}}, outsider).status, 404);
    EXPECT_EQ(app.send("DELETE", entry_path, "", outsider).status, 404);
    EXPECT_EQ(app.send_json("PATCH", "/api/favourites/" + favourite, {{"label", "mine"}}, outsider).status, 404);
    EXPECT_EQ(app.send("DELETE", "/api/favourites/" + favourite, "", outsider).status, 404);
    // Creating an entry, a timer or a favourite on a demo project is also 404, because the project
    // is outside the outsider's organisation.
    EXPECT_EQ(app.send_json("POST", "/api/time-entries", entry_body(today(), 60), outsider).status, 404);
    EXPECT_EQ(app.send_json("POST", "/api/time-entries/timer/start", timer_body(), outsider).status, 404);
    EXPECT_EQ(app.send_json("POST", "/api/favourites",
                            {{"project_id", website()}, {"task_id", design()}, {"label", "x"}}, outsider)
                  .status,
              404);

    // The member's records are untouched.
    EXPECT_EQ(count("SELECT hours_seconds FROM time_entries WHERE id = ?", {entry["id"].get<std::string>()}), 600);
    EXPECT_EQ(app.get("/api/favourites", member).json().size(), 3u);
}

TEST_F(Reads, DemoSeedIsIdempotentAndHoldsAWeekOfTime)
{
    // Counts taken after the fixture has seeded act as the baseline for the re-run below.
    const auto entries = count("SELECT COUNT(*) FROM time_entries");
    EXPECT_EQ(entries, 3 * 30 * 3) << "three entries on each of thirty weekdays for three people";
    // Nine favourites are three for each of the three demo people; approvals and daily targets are
    // fixed counts from the seed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM favourites"), 9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM timesheet_approvals"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM member_daily_targets"), 6);
    {
        // The connection exists only inside this block, so it is released before the counts below
        // run.
        auto conn = app.service().database().acquire();
        // Re-running the seed with the same clock time must add no rows.
        seed::demo(*conn, to_iso8601(app.time().now()));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), entries);
    EXPECT_EQ(count("SELECT COUNT(*) FROM favourites"), 9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM timesheet_approvals"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM member_daily_targets"), 6);
    // At least thirty entries fall within the last seven days, so the seeded time stays recent
    // relative to now.
    EXPECT_GE(count("SELECT COUNT(*) FROM time_entries WHERE spent_date >= ?", {days_from_today(-7)}), 30);
}

} // namespace
} // namespace quillet::service
