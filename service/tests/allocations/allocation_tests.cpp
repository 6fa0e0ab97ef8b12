/*
 * Exercises activity allocations (`task-assignments`, per project and optional phase) and people
 * allocations (`user-assignments`) on the demo_time fixture. Tests change the demo data either
 * through the API or directly with `exec`, then check what each role sees. The member token stands
 * for Sam and the admin token for Alex, the two users looked up by email below.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillet::service {
namespace {

using testing::demo_time;

class Allocations : public demo_time {
protected:
    // Collects project ids into a set, so several allocations on one project count once.
    std::set<std::string> own_projects(const std::string& token)
    {
        std::set<std::string> out;
        for (const auto& a : app.get("/api/task-assignments", token).json())
            out.insert(a["projectId"]);
        return out;
    }
};

TEST_F(Allocations, ThePickersOfferTheActiveProjectsThePersonIsAllocatedTo)
{
    // The admin's picker is captured before any change so the expected set can be derived from it.
    const auto before = own_projects(admin);
    EXPECT_EQ(own_projects(member), (std::set<std::string>{website(), mobile(), operations()}));
    const auto sam = user_id("member@demo.quillet.test");
    const auto alex = user_id("admin@demo.quillet.test");
    // Removing both people from mobile and archiving operations directly in the database each drop
    // a project from the pickers. Member and admin must both lose exactly those projects.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id IN (?, ?)", {mobile(), sam, alex});
    exec("UPDATE projects SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?", {operations()});
    EXPECT_EQ(own_projects(member), std::set<std::string>{website()});
    auto expected = before;
    expected.erase(mobile());
    expected.erase(operations());
    EXPECT_EQ(own_projects(admin), expected) << "administrators see their own allocations too";

    // An allocation whose phase left the project is shown, but not as usable.
    ASSERT_EQ(app.send("DELETE", "/api/projects/" + website() + "/phases/" + discovery(), "", manager).status, 204);
    // Exactly the allocations on the removed phase become inactive.
    for (const auto& a : app.get("/api/task-assignments", member).json())
        EXPECT_EQ(a["isActive"], a["phaseId"] != discovery()) << a.dump();
}

TEST_F(Allocations, ActivitiesAreAllocatedOncePerPhase)
{
    // Copywriting is not yet allocated on mobile for discovery, so the first POST succeeds.
    const auto path = "/api/projects/" + mobile() + "/task-assignments";
    const auto copywriting = id_of("tasks", "Copywriting");
    nlohmann::json body = {{"task_id", copywriting},
                           {"phase_id", discovery()},
                           {"billable", false},
                           {"hourly_rate_minor", 11000},
                           {"budget_amount", 36000}};
    const auto added = app.send_json("POST", path, body, manager);
    ASSERT_EQ(added.status, 201) << added.body;
    const auto id = added.json()["id"].get<std::string>();
    EXPECT_EQ(added.json()["billable"], false);
    EXPECT_EQ(added.json()["hourlyRateMinor"], 11000);
    EXPECT_EQ(added.json()["budgetAmount"], 36000);

    struct refusal {
        std::string method, path;
        nlohmann::json body;
        std::string token;
        int status;
        std::string code;
    };
    // Re-sending the same body clashes on activity and phase. The "Build" phase exists but not on
    // mobile. A negative budget is out of range. Members may not add, change or remove
    // allocations.
    const std::vector<refusal> refusals = {
        {"POST", path, body, manager, 409, "already_allocated"},
        {"POST",
         path,
         {{"task_id", copywriting}, {"phase_id", id_of("phases", "Build")}},
         manager,
         422,
         "phase_not_on_project"},
        {"POST", path, {{"task_id", new_uuid()}}, manager, 422, "unknown_activity"},
        {"POST", path, {{"task_id", copywriting}, {"phase_id", delivery()}}, member, 403, "forbidden"},
        {"POST", path, {{"task_id", copywriting}, {"budget_amount", -5}}, manager, 400, "out_of_range"},
        {"PATCH", "/api/task-assignments/" + id, {{"billable", true}}, member, 403, "forbidden"},
        {"DELETE", "/api/task-assignments/" + id, nullptr, member, 403, "forbidden"},
    };
    for (const auto& r : refusals) {
        const auto reply = app.send(r.method, r.path, r.body.is_null() ? "" : r.body.dump(), r.token);
        EXPECT_EQ(reply.status, r.status) << r.method << " " << r.body.dump() << " " << reply.body;
        EXPECT_EQ(reply.json()["code"], r.code) << r.method << " " << r.body.dump();
    }
    EXPECT_EQ(app.send("POST", path, body.dump(), manager).json()["message"],
              "This activity has already been added to the selected phase.");

    // Without a phase is an allocation of its own, and moving onto it is refused once it exists.
    const auto unphased = app.send_json("POST", path, {{"task_id", copywriting}, {"phase_id", nullptr}}, manager);
    ASSERT_EQ(unphased.status, 201) << unphased.body;
    EXPECT_TRUE(unphased.json()["billable"].get<bool>());
    // Moving the discovery allocation onto no phase would duplicate the allocation created just
    // above, hence 409.
    EXPECT_EQ(app.send_json("PATCH", "/api/task-assignments/" + id, {{"phase_id", nullptr}}, manager).status, 409);
    // A null rate clears it, while the budget not sent keeps 36000.
    const auto moved = app.send_json("PATCH", "/api/task-assignments/" + id,
                                     {{"phase_id", delivery()}, {"hourly_rate_minor", nullptr}}, manager);
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(moved.json()["phaseId"], delivery());
    EXPECT_EQ(moved.json()["hourlyRateMinor"], nullptr);
    EXPECT_EQ(moved.json()["budgetAmount"], 36000) << "fields not sent stay";

    const auto listed = app.get(path, member).json();
    // Two allocations of copywriting remain: the moved one on delivery and the one with no phase.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const auto& a) { return a["taskId"] == copywriting; }),
              2);
    EXPECT_EQ(app.send("DELETE", "/api/task-assignments/" + id, "", manager).status, 204);
    // A second delete of the same id finds nothing.
    EXPECT_EQ(app.send("DELETE", "/api/task-assignments/" + id, "", manager).status, 404);
    EXPECT_EQ(app.get(path, member).json().size(), listed.size() - 1);
}

TEST_F(Allocations, PeopleAllocationsGiveAccessAndShowCostOnlyToManagers)
{
    const auto path = "/api/projects/" + website() + "/user-assignments";
    const auto people = app.get(path, manager).json();
    nlohmann::json sam_allocation;
    // Picks Sam's allocation from the manager's view, where cost rates are present.
    for (const auto& a : people) {
        if (a["userId"] == user_id("member@demo.quillet.test"))
            sam_allocation = a;
    }
    EXPECT_EQ(sam_allocation["costRateMinor"], 6500);
    EXPECT_EQ(sam_allocation["hourlyRateMinor"], 15000);
    for (const auto& a : app.get(path, member).json())
        EXPECT_EQ(a["costRateMinor"], nullptr) << "members do not see what people cost";

    // Sam leaves the project and loses access to it; the entries Sam recorded stay.
    const auto sam_id = sam_allocation["id"].get<std::string>();
    const auto entries = count("SELECT COUNT(*) FROM time_entries WHERE project_id = ?", {website()});
    EXPECT_EQ(app.send("DELETE", "/api/user-assignments/" + sam_id, "", member).status, 403);
    ASSERT_EQ(app.send("DELETE", "/api/user-assignments/" + sam_id, "", manager).status, 204);
    // After removal Sam gets 404 for both the project and its people list, as if the project did
    // not exist for him.
    EXPECT_EQ(app.get("/api/projects/" + website(), member).status, 404);
    EXPECT_EQ(app.get(path, member).status, 404);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE project_id = ?", {website()}), entries);

    const auto sam = user_id("member@demo.quillet.test");
    // With `use_default_rates` true, the hourly and cost rates sent are dropped and only the
    // budget is kept.
    nlohmann::json body = {{"user_id", sam},           {"is_project_manager", false}, {"use_default_rates", true},
                           {"hourly_rate_minor", 999}, {"cost_rate_minor", 111},      {"budget_amount", 7200}};
    const auto added = app.send_json("POST", path, body, manager);
    ASSERT_EQ(added.status, 201) << added.body;
    EXPECT_EQ(added.json()["hourlyRateMinor"], nullptr) << "default rates leave no project rates";
    EXPECT_EQ(added.json()["costRateMinor"], nullptr);
    EXPECT_EQ(added.json()["budgetAmount"], 7200);
    EXPECT_EQ(app.get("/api/projects/" + website(), member).status, 200);
    // The same person twice on one project is refused.
    EXPECT_EQ(app.send_json("POST", path, body, manager).json()["code"], "already_allocated");
    // A person outside the demo organisation; allocating them is refused as `unknown_person`.
    const auto outsider = app.access_token_for("someone@elsewhere.test");
    body["user_id"] = id_of("users", "someone@elsewhere.test", "email");
    EXPECT_EQ(app.send_json("POST", path, body, manager).json()["code"], "unknown_person");

    const auto id = added.json()["id"].get<std::string>();
    // Turning default rates off takes the rates sent. Turning them back on, below, clears them
    // again.
    const auto own_rates = app.send_json("PATCH", "/api/user-assignments/" + id,
                                         {{"use_default_rates", false},
                                          {"hourly_rate_minor", 17000},
                                          {"cost_rate_minor", 7000},
                                          {"is_project_manager", true}},
                                         admin);
    ASSERT_EQ(own_rates.status, 200) << own_rates.body;
    EXPECT_EQ(own_rates.json()["hourlyRateMinor"], 17000);
    EXPECT_EQ(own_rates.json()["costRateMinor"], 7000);
    EXPECT_EQ(own_rates.json()["isProjectManager"], true);
    EXPECT_EQ(app.send_json("PATCH", "/api/user-assignments/" + id, {{"use_default_rates", true}}, admin)
                  .json()["hourlyRateMinor"],
              nullptr);
    EXPECT_EQ(app.send_json("PATCH", "/api/user-assignments/" + id, {{"is_project_manager", false}}, member).status,
              403);
}

} // namespace
} // namespace quillet::service
