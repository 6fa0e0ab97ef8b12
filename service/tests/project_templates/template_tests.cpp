/*
 * Exercises the project-template endpoints against the demo fixture: listing by visibility and
 * status, creating and archiving, validating definitions, saving a project as a template, and
 * turning a template into a project. The Templates fixture builds the request bodies. definition()
 * gives a schema-version-1 template, and instantiation() gives a creation request carrying the
 * expected template version and a fresh idempotency key. instantiate() posts such a body for a
 * given template. Each call to instantiation() draws a new key, so a test that wants a replay
 * sends the same body object again.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

namespace quillet::service {
namespace {

class Templates : public testing::demo_time {
protected:
    // Both ids are looked up by name in the seeded rows when the fixture is built. The tests show
    // the first is shared and the second is the manager's personal template.
    std::string shared_id = id_of("project_templates", "Website build");
    std::string personal_id = id_of("project_templates", "Monthly support retainer");

    // Collects the listed names into a set so comparisons ignore order. query is appended
    // verbatim, so when given it must start with "?".
    std::set<std::string> names(const std::string& token, const std::string& query = "")
    {
        std::set<std::string> out;
        for (const auto& t : app.get("/api/project-templates" + query, token).json())
            out.insert(t["name"]);
        return out;
    }
    // Returns equal JSON on every call, which lets a test compare a stored definition with a fresh
    // copy. Its single activity points at its single phase, so the validation cases break it by
    // duplicating the activity or moving it to another phase.
    nlohmann::json definition()
    {
        return {{"schema_version", 1},
                {"project",
                 {{"type", "tm"},
                  {"bill_by", "project"},
                  {"hourly_rate_minor", 15000},
                  {"fee_minor", nullptr},
                  {"budget_by", "project_hours"},
                  {"budget_amount", 36000},
                  {"budget_is_monthly", false},
                  {"over_budget_pct", 80},
                  {"notes", nullptr}}},
                {"phases", {{{"phase_id", discovery()}, {"name", "Discovery"}, {"sort_order", 0}}}},
                {"activities",
                 {{{"task_id", design()},
                   {"name", "Design"},
                   {"phase_id", discovery()},
                   {"billable", true},
                   {"hourly_rate_minor", 18000},
                   {"budget_amount", nullptr}}}},
                {"require_project_manager", false}};
    }
    // version is sent as expected_version; passing 2 while the template is still at version 1
    // provokes the stale-version case. The Design rate of 19000 is read back after instantiation
    // to show that the request's activity rows are the ones stored.
    nlohmann::json instantiation(const std::string& name, std::int64_t version = 1)
    {
        return {{"expected_version", version},
                {"idempotency_key", new_uuid()},
                {"project",
                 {{"client_id", id_of("clients", "Globex Corporation")},
                  {"name", name},
                  {"type", "fixed"},
                  {"bill_by", "project"},
                  {"hourly_rate_minor", nullptr},
                  {"fee_minor", 2000000},
                  {"budget_by", "project_hours"},
                  {"budget_amount", 36000},
                  {"budget_is_monthly", false},
                  {"over_budget_pct", 80}}},
                {"activities",
                 {{{"task_id", design()},
                   {"name", "Design"},
                   {"phase_id", discovery()},
                   {"billable", true},
                   {"hourly_rate_minor", 19000},
                   {"budget_amount", nullptr}},
                  {{"task_id", meetings()},
                   {"name", "Internal meetings"},
                   {"phase_id", nullptr},
                   {"billable", false},
                   {"hourly_rate_minor", nullptr},
                   {"budget_amount", nullptr}}}},
                {"project_manager_id", user_id("manager@demo.quillet.test")}};
    }
    testing::reply instantiate(const std::string& id, const nlohmann::json& body, const std::string& token)
    {
        return app.send_json("POST", "/api/project-templates/" + id + "/instantiate", body, token);
    }
};

TEST_F(Templates, PersonalTemplatesAreTheirOwnersAndOnlyManagersShare)
{
    // The manager sees both seeded templates, while admin and member see only the shared one. So a
    // personal template is hidden even from an administrator.
    EXPECT_EQ(names(manager), (std::set<std::string>{"Monthly support retainer", "Website build"}));
    EXPECT_EQ(names(admin), (std::set<std::string>{"Website build"}));
    EXPECT_EQ(names(member), (std::set<std::string>{"Website build"}));
    // For the member the shared template is the only entry. Its seeded definition has two phases
    // and requires a project manager.
    const auto listed = app.get("/api/project-templates", member).json()[0];
    EXPECT_EQ(listed["visibility"], "shared");
    EXPECT_EQ(listed["currentVersion"], 1);
    EXPECT_TRUE(listed["lastUsedAt"].is_null());
    EXPECT_EQ(listed["definition"]["phases"].size(), 2u);
    EXPECT_EQ(listed["definition"]["require_project_manager"], true);

    // Anyone may keep a personal template; sharing is for administrators and managers.
    const auto mine = app.send_json(
        "POST", "/api/project-templates",
        {{"name", " Sam's sprint "}, {"description", " "}, {"visibility", "personal"}, {"definition", definition()}},
        member);
    ASSERT_EQ(mine.status, 201) << mine.body;
    // The stored name comes back trimmed and the blank description is stored as null. The
    // definition is returned unchanged.
    EXPECT_EQ(mine.json()["name"], "Sam's sprint");
    EXPECT_TRUE(mine.json()["description"].is_null());
    EXPECT_EQ(mine.json()["definition"], definition());
    // A member's personal template stays out of the admin's list.
    EXPECT_FALSE(names(admin).count("Sam's sprint"));
    const auto shared =
        app.send_json("POST", "/api/project-templates",
                      {{"name", "Everyone's"}, {"visibility", "shared"}, {"definition", definition()}}, member);
    EXPECT_EQ(shared.status, 403);
    EXPECT_EQ(shared.json()["message"], "Only admins and managers can share templates.");

    // Archive: the owner's own, shared ones by managers; another person's personal one does not exist.
    EXPECT_EQ(app.send("DELETE", "/api/project-templates/" + shared_id, "", member).status, 403);
    // An admin deleting the manager's personal template gets 404, not 403, so the template's
    // existence is not revealed to them.
    EXPECT_EQ(app.send("DELETE", "/api/project-templates/" + personal_id, "", admin).status, 404);
    EXPECT_EQ(app.send("DELETE", "/api/project-templates/" + mine.json()["id"].get<std::string>(), "", member).status,
              204);
    EXPECT_EQ(app.send("DELETE", "/api/project-templates/" + shared_id, "", admin).status, 204);
    // Once the member's own template and the shared one are archived, the member's default list is
    // empty, while the archived filter shows both. With status=all the manager gets two: the
    // archived shared template and their personal one.
    EXPECT_EQ(names(member), std::set<std::string>{});
    EXPECT_EQ(names(member, "?status=archived"), (std::set<std::string>{"Sam's sprint", "Website build"}));
    EXPECT_EQ(names(manager, "?status=all").size(), 2u);
}

TEST_F(Templates, BadTemplatesAreRefused)
{
    // A user from outside the demo organisation. They are used at the end to show that another
    // organisation cannot reference the demo's phases and activities in its templates.
    const auto outsider = app.access_token_for("boss@elsewhere.test");
    auto foreign_phase = definition();
    const auto post = [&](const nlohmann::json& body, const std::string& token) {
        return app.send_json("POST", "/api/project-templates", body, token);
    };
    // Applies one change to a fresh definition and wraps it in a minimal personal-template body.
    // So each case differs from a valid template by exactly that one change.
    const auto with = [&](const std::function<void(nlohmann::json&)>& change) {
        auto d = definition();
        change(d);
        return nlohmann::json{{"name", "T"}, {"visibility", "personal"}, {"definition", d}};
    };
    // Each tuple is a body, the expected status and the exact message. The first body also omits
    // visibility, yet the blank name is the error reported. The delivery() case points the
    // activity at a phase the definition does not list.
    const std::tuple<nlohmann::json, int, std::string> cases[] = {
        {{{"name", "  "}, {"definition", definition()}}, 400, "Template name is required"},
        {with([](auto& d) { d["schema_version"] = 2; }), 400, "Field `schema_version` must be 1."},
        {with([](auto& d) { d["project"]["budget_by"] = "weekly"; }), 400,
         "Field `budget_by` must be one of none, project_hours, project_fees, task_hours, task_fees, person_hours."},
        {with([](auto& d) { d["activities"].push_back(d["activities"][0]); }), 400,
         "This activity has already been added to the selected phase"},
        {with([&](auto& d) { d["activities"][0]["phase_id"] = delivery(); }), 400,
         "An activity's phase must be one of the template's phases."},
        {with([](auto& d) { d["activities"][0]["task_id"] = "no-such-activity"; }), 404, "Activity not found."},
    };
    for (const auto& [body, status, message] : cases) {
        const auto r = post(body, admin);
        EXPECT_EQ(r.status, status) << body;
        EXPECT_EQ(r.json()["message"], message) << body;
    }
    // Another organisation cannot put the demo studio's phases in its templates.
    EXPECT_EQ(post(with([](auto&) {}), outsider).status, 404);
    // Only the two seeded templates remain, so no refused post, the outsider's included, left a
    // row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_templates"), 2);
}

TEST_F(Templates, AProjectSavedAsATemplateCarriesItsSetUpButNotItsPeople)
{
    const auto path = "/api/project-templates/from-project/" + mobile();
    // Members may not save a project as a template. An admin's blank name gets the same message as
    // direct creation.
    EXPECT_EQ(app.send_json("POST", path, {{"name", "From app"}}, member).status, 403);
    EXPECT_EQ(app.send_json("POST", path, {{"name", ""}}, admin).json()["message"], "Template name is required");
    const auto saved = app.send_json(
        "POST", path, {{"name", "Mobile app template"}, {"description", nullptr}, {"visibility", "shared"}}, admin);
    ASSERT_EQ(saved.status, 201) << saved.body;
    // The definition copies the project's type, fee, phases in sort order and its four activities.
    // require_project_manager is true because the source project has a manager.
    const auto d = saved.json()["definition"];
    EXPECT_EQ(d["project"]["type"], "fixed");
    EXPECT_EQ(d["project"]["fee_minor"], 4500000);
    EXPECT_TRUE(d["project"]["notes"].is_null());
    ASSERT_EQ(d["phases"].size(), 3u);
    EXPECT_EQ(d["phases"][0]["name"], "Discovery");
    EXPECT_EQ(d["phases"][2]["sort_order"], 2);
    EXPECT_EQ(d["activities"].size(), 4u);
    EXPECT_EQ(d["require_project_manager"], true) << "the project has a manager";
    // Searching the whole dumped definition for the manager's user id and the client id shows that
    // neither a person nor the client is copied anywhere in it.
    EXPECT_FALSE(d.dump().find(user_id("manager@demo.quillet.test")) != std::string::npos) << "no people";
    EXPECT_FALSE(d.dump().find(id_of("clients", "Globex Corporation")) != std::string::npos) << "no client";
}

TEST_F(Templates, InstantiationMakesTheProjectOnceAndRefusesAChangedTemplate)
{
    auto body = instantiation("Globex launch site");
    // A member may not instantiate. The manager's call creates the project and names the manager
    // as its project manager, hence viewerIsPm is true.
    EXPECT_EQ(instantiate(shared_id, body, member).status, 403);
    const auto made = instantiate(shared_id, body, manager);
    ASSERT_EQ(made.status, 201) << made.body;
    const auto project = made.json();
    EXPECT_EQ(project["name"], "Globex launch site");
    EXPECT_EQ(project["effectiveCurrency"], "USD");
    EXPECT_EQ(project["viewerIsPm"], true);
    const auto id = project["id"].get<std::string>();
    // The phases come from the template, but the Design rate (19000) comes from the request. The
    // meetings activity is stored as non-billable and reads back as 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_phases WHERE project_id = ?", {id}), 2) << "the template's phases";
    EXPECT_EQ(
        count("SELECT hourly_rate_minor FROM task_assignments WHERE project_id = ? AND task_id = ?", {id, design()}),
        19000)
        << "the edited activity rows, not the template's";
    EXPECT_EQ(count("SELECT billable FROM task_assignments WHERE project_id = ? AND task_id = ?", {id, meetings()}), 0);
    // The shared template is first in the admin's list and is now stamped with a last-used time.
    EXPECT_TRUE(app.get("/api/project-templates", admin).json()[0]["lastUsedAt"].is_string());

    // A retry answers the same project; the key with another body is refused.
    const auto again = instantiate(shared_id, body, manager);
    // The same body, and so the same key, replays with 200 and the first project's id instead of
    // making a second project. Changing the name under that key is answered with 422.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["id"], id);
    auto changed = body;
    changed["project"]["name"] = "Another name";
    const auto reused = instantiate(shared_id, changed, manager);
    EXPECT_EQ(reused.status, 422);
    EXPECT_EQ(reused.json()["code"], "idempotency_key_reused");

    // expected_version 2 against a template still at version 1 gives 409 with
    // template_version_conflict.
    const auto stale = instantiate(shared_id, instantiation("Stale", 2), admin);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.json()["code"], "template_version_conflict");
    auto no_manager = instantiation("No manager");
    no_manager["project_manager_id"] = nullptr;
    // The shared template requires a project manager, so a null manager is refused. An unknown
    // random id is answered with 404.
    EXPECT_EQ(instantiate(shared_id, no_manager, admin).json()["message"], "Select a project manager.");
    auto outsider_manager = instantiation("Outside manager");
    outsider_manager["project_manager_id"] = new_uuid();
    EXPECT_EQ(instantiate(shared_id, outsider_manager, admin).status, 404);
    // The manager's personal template does not exist for the admin, so instantiating it gives 404.
    EXPECT_EQ(instantiate(personal_id, instantiation("Not mine"), admin).status, 404) << "another person's template";
    auto bad_name = instantiation(" ");
    EXPECT_EQ(instantiate(shared_id, bad_name, admin).json()["message"], "Project name required.");
    // Once the shared template is archived, further instantiation fails with template_archived.
    ASSERT_EQ(app.send("DELETE", "/api/project-templates/" + shared_id, "", admin).status, 204);
    EXPECT_EQ(instantiate(shared_id, instantiation("Archived"), admin).json()["code"], "template_archived");
    // None of the refused requests, the reused key with a changed name included, created a
    // project.
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name IN ('Stale', 'No manager', 'Outside manager', "
                    "'Not mine', 'Archived', 'Another name')"),
              0);
}

TEST_F(Templates, TwentyParallelInstantiationsWithOneKeyMakeOneProject)
{
    const auto body = instantiation("Raced project");
    std::atomic<int> created{0}, replayed{0}, other{0};
    std::vector<std::string> ids(20);
    // The latch holds all twenty threads until every one has arrived, so their requests overlap as
    // much as possible.
    std::latch start(20);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto r = instantiate(shared_id, body, admin);
            (r.status == 201 ? created : r.status == 200 ? replayed : other)++;
            // Each thread writes only its own slot, so no lock is needed. A reply without an id
            // records an empty string, which the comparison with ids[0] then shows.
            ids[i] = r.json().value("id", std::string());
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(replayed, 19);
    EXPECT_EQ(other, 0);
    for (const auto& id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name = 'Raced project'"), 1);
    // A single instantiation row alongside a single project shows the key was recorded once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_template_instantiations"), 1);
}

} // namespace
} // namespace quillet::service
