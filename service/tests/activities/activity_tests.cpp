/*
 * Exercises the activity API (served under /api/tasks) and the entry-type API on the demo_time
 * fixture. Requests go through `app` with the fixture's admin, manager and member tokens, and
 * results are checked by status, error code and JSON body. Database effects are checked with
 * `count`. Each refusal table runs before the request that succeeds, so a refusal that still wrote
 * a row would show up in the later counts and listings.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::service {
namespace {

using testing::demo_time;

class Activities : public demo_time {
protected:
    // The demo entry types by name. The tests rely on the first being billable and the second not:
    // `entryTypeBillable` is false for internal work, and `defaultBillable` becomes true after
    // switching to billable work.
    std::string billable_work() { return id_of("entry_types", "Billable work"); }
    std::string internal_work() { return id_of("entry_types", "Internal work"); }
    // Searches the `status=all` listing because archived activities drop out of the default
    // listing. When the id is absent it records a non-fatal failure and returns a null value, so
    // the caller's expectations on it fail and the test does not crash.
    nlohmann::json activity(const std::string& id)
    {
        for (const auto& a : app.get("/api/tasks?status=all", member).json()) {
            if (a["id"] == id)
                return a;
        }
        ADD_FAILURE() << "no activity " << id;
        return {};
    }
};

// Every refusal is checked first and must leave no "Research" row. Then a create through admin
// must succeed with a trimmed name and de-duplicated phases.
TEST_F(Activities, CreatingAnActivityChecksWhatItNames)
{
    // Creates an entry type and archives it at once (DELETE archives, as the unarchive call in the
    // next test shows), so that the `entry_type_archived` refusal has something to name.
    const auto archived_type = app.send_json("POST", "/api/entry-types", {{"name", "Retired"}}, manager).json();
    app.send("DELETE", "/api/entry-types/" + archived_type["id"].get<std::string>(), "", manager);
    // 101 copies of one phase id, against 101 distinct ids below. The distinct list is refused as
    // `too_many_phases` while the repeated one is accepted as a single phase, so duplicates
    // collapse before the limit is checked.
    const std::vector<std::string> too_many(101, discovery());
    std::vector<std::string> many_distinct;
    for (int i = 0; i < 101; ++i)
        many_distinct.push_back(new_uuid());

    struct refusal {
        nlohmann::json body;
        std::string token;
        int status;
        std::string code;
        std::string message;
    };
    // A name of one space counts as missing, so names are trimmed before the empty check. A
    // missing `entry_type_id` and an explicit null give the same refusal. "Design" already exists
    // in the demo data, hence 409. The member case shows that creating needs at least manager
    // rights.
    const std::vector<refusal> refusals = {
        {{{"name", " "}, {"entry_type_id", billable_work()}}, manager, 400, "name_required", "Activity name required"},
        {{{"name", "Research"}}, manager, 400, "entry_type_required", "Entry type required"},
        {{{"name", "Research"}, {"entry_type_id", nullptr}},
         manager,
         400,
         "entry_type_required",
         "Entry type required"},
        {{{"name", "Research"}, {"entry_type_id", archived_type["id"]}}, manager, 422, "entry_type_archived", ""},
        {{{"name", "Research"}, {"entry_type_id", new_uuid()}}, manager, 422, "unknown_entry_type", ""},
        {{{"name", "Research"}, {"entry_type_id", billable_work()}, {"phase_ids", {new_uuid()}}},
         manager,
         422,
         "unknown_phase",
         ""},
        {{{"name", "Research"}, {"entry_type_id", billable_work()}, {"phase_ids", many_distinct}},
         manager,
         400,
         "too_many_phases",
         ""},
        {{{"name", "Research"}, {"entry_type_id", billable_work()}, {"default_hourly_rate_minor", -1}},
         manager,
         400,
         "out_of_range",
         ""},
        {{{"name", "Design"}, {"entry_type_id", billable_work()}}, manager, 409, "activity_name_taken", ""},
        {{{"name", "Research"}, {"entry_type_id", billable_work()}}, member, 403, "forbidden", ""},
    };
    for (const auto& r : refusals) {
        const auto reply = app.send_json("POST", "/api/tasks", r.body, r.token);
        EXPECT_EQ(reply.status, r.status) << r.body.dump() << " " << reply.body;
        // An empty `message` in the table means only the code is checked for that case.
        EXPECT_EQ(reply.json()["code"], r.code) << r.body.dump();
        if (!r.message.empty())
            EXPECT_EQ(reply.json()["message"], r.message);
    }
    // Only the refusals used the name "Research" so far, so any row here would come from a refused
    // request.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE name = 'Research'"), 0);

    // Repeated phases count once.
    const auto created = app.send_json("POST", "/api/tasks",
                                       {{"name", " Research "},
                                        {"entry_type_id", internal_work()},
                                        {"default_hourly_rate_minor", 9000},
                                        {"phase_ids", too_many}},
                                       admin);
    // Passes although 101 phase ids were sent, because they name a single phase.
    ASSERT_EQ(created.status, 201) << created.body;
    const auto a = created.json();
    EXPECT_EQ(a["name"], "Research");
    EXPECT_EQ(a["phaseIds"], nlohmann::json({discovery()}));
    EXPECT_EQ(a["phaseNames"], nlohmann::json({"Discovery"}));
    EXPECT_EQ(a["entryTypeName"], "Internal work");
    EXPECT_EQ(a["entryTypeBillable"], false);
    // The default billability follows the entry type: internal work is not billable.
    EXPECT_EQ(a["defaultBillable"], false);
    EXPECT_EQ(a["defaultHourlyRateMinor"], 9000);
    EXPECT_EQ(a["isDefault"], false);
}

// Each PATCH sends one field and the others must stay. Deleting archives rather than removes.
TEST_F(Activities, AnActivityChangesOneThingAtATimeAndArchivesSoftly)
{
    // `meetings()` is a demo activity that is not billable before the first change.
    const auto path = "/api/tasks/" + meetings();
    auto changed = app.send_json("PATCH", path, {{"entry_type_id", billable_work()}}, manager);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()["entryTypeName"], "Billable work");
    EXPECT_EQ(changed.json()["defaultBillable"], true);

    changed = app.send_json("PATCH", path, {{"phase_ids", {delivery(), discovery()}}}, manager);
    // Sent as delivery then discovery, but returned as Discovery then Delivery, so names follow
    // the catalog and not the request.
    EXPECT_EQ(changed.json()["phaseNames"], nlohmann::json({"Discovery", "Delivery"})) << "in the catalog's order";
    changed = app.send_json("PATCH", path, {{"phase_ids", nlohmann::json::array()}}, manager);
    EXPECT_EQ(changed.json()["phaseIds"], nlohmann::json::array());
    changed = app.send_json("PATCH", path, {{"default_hourly_rate_minor", 5000}}, manager);
    EXPECT_EQ(changed.json()["defaultHourlyRateMinor"], 5000);
    // The rate may be cleared with null, but the entry type may not (the 400 two lines below).
    changed = app.send_json("PATCH", path, {{"default_hourly_rate_minor", nullptr}}, manager);
    EXPECT_EQ(changed.json()["defaultHourlyRateMinor"], nullptr);
    // An empty object changes nothing and is refused.
    EXPECT_EQ(app.send_json("PATCH", path, nlohmann::json::object(), manager).status, 400);
    EXPECT_EQ(app.send_json("PATCH", path, {{"entry_type_id", nullptr}}, manager).status, 400);
    EXPECT_EQ(app.send_json("PATCH", path, {{"default_hourly_rate_minor", 1}}, member).status, 403);

    // An activity keeps an entry type archived after it was chosen, but cannot be given one.
    const auto retired = app.send_json("POST", "/api/entry-types", {{"name", "Retired"}}, manager).json();
    const auto retired_id = retired["id"].get<std::string>();
    // The type is chosen while still active, then archived on the next line.
    ASSERT_EQ(app.send_json("PATCH", path, {{"entry_type_id", retired_id}}, manager).status, 200);
    app.send("DELETE", "/api/entry-types/" + retired_id, "", manager);
    // Re-sending the archived type the activity already has is accepted; only giving it to another
    // activity (`design()`) is refused with 422.
    EXPECT_EQ(app.send_json("PATCH", path, {{"entry_type_id", retired_id}}, manager).status, 200);
    EXPECT_EQ(app.send_json("PATCH", "/api/tasks/" + design(), {{"entry_type_id", retired_id}}, manager).status, 422);

    // Archived activities leave the default list and new allocations; their entries stay.
    const auto entries = count("SELECT COUNT(*) FROM time_entries WHERE task_id = ?", {design()});
    ASSERT_EQ(app.send("DELETE", "/api/tasks/" + design(), "", manager).status, 200);
    for (const auto& a : app.get("/api/tasks", member).json())
        EXPECT_NE(a["id"], design());
    EXPECT_TRUE(activity(design())["archivedAt"].is_string());
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE task_id = ?", {design()}), entries);
    // A new allocation of the archived activity is refused with `activity_archived`.
    const auto allocation = app.send_json("POST", "/api/projects/" + operations() + "/task-assignments",
                                          {{"task_id", design()}, {"phase_id", nullptr}}, manager);
    EXPECT_EQ(allocation.json()["code"], "activity_archived");
    ASSERT_EQ(app.send("POST", "/api/tasks/" + design() + "/unarchive", "", manager).status, 200);
    EXPECT_EQ(activity(design())["archivedAt"], nullptr);
}

TEST_F(Activities, EntryTypesClassifyTimeAndPreconfiguredOnesStay)
{
    // The surrounding spaces are trimmed. A created type is unbillable, paid and productive unless
    // told otherwise, and has no `systemKey`.
    const auto created = app.send_json("POST", "/api/entry-types", {{"name", " Pro bono "}}, manager);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto type = created.json();
    EXPECT_EQ(type["name"], "Pro bono");
    EXPECT_EQ(type["billable"], false);
    EXPECT_EQ(type["paid"], true);
    EXPECT_EQ(type["productive"], true);
    EXPECT_EQ(type["systemKey"], nullptr);
    const auto path = "/api/entry-types/" + type["id"].get<std::string>();

    struct refusal {
        std::string method, path;
        nlohmann::json body;
        std::string token;
        int status;
        std::string code;
    };
    // "Leave" is an existing preconfigured name, so it clashes on both create and rename. A string
    // for `paid` is a type error. Preconfigured types cannot be archived, not even by an admin.
    const std::vector<refusal> refusals = {
        {"POST", "/api/entry-types", {{"name", ""}}, manager, 400, "name_required"},
        {"POST", "/api/entry-types", {{"name", "Leave"}}, manager, 409, "entry_type_name_taken"},
        {"POST", "/api/entry-types", {{"name", "Extra"}, {"paid", "yes"}}, manager, 400, "invalid_type"},
        {"POST", "/api/entry-types", {{"name", "Extra"}}, member, 403, "forbidden"},
        {"PATCH", path, {{"name", "Leave"}}, manager, 409, "entry_type_name_taken"},
        {"PATCH", path, {{"name", "  "}}, manager, 400, "name_required"},
        {"DELETE", "/api/entry-types/" + id_of("entry_types", "Billable work"), nullptr, admin, 409,
         "preconfigured_entry_type"},
        {"DELETE", "/api/entry-types/" + id_of("entry_types", "Leave"), nullptr, admin, 409,
         "preconfigured_entry_type"},
    };
    for (const auto& r : refusals) {
        // A null body is sent as an empty string, which the DELETE cases use.
        const auto reply = app.send(r.method, r.path, r.body.is_null() ? "" : r.body.dump(), r.token);
        EXPECT_EQ(reply.status, r.status) << r.method << " " << r.path << " " << reply.body;
        EXPECT_EQ(reply.json()["code"], r.code) << r.method << " " << r.path;
    }
    EXPECT_EQ(app.send_json("POST", "/api/entry-types", {{"name", ""}}, manager).json()["message"],
              "Entry type name required");

    // `productive` is not sent, so it must keep its default.
    const auto updated =
        app.send_json("PATCH", path, {{"name", "Pro bono work"}, {"billable", false}, {"paid", false}}, manager);
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json()["name"], "Pro bono work");
    EXPECT_EQ(updated.json()["paid"], false);
    EXPECT_EQ(updated.json()["productive"], true);

    ASSERT_EQ(app.send("DELETE", path, "", manager).status, 200);
    // An archived type refuses edits until it is unarchived.
    EXPECT_EQ(app.send_json("PATCH", path, {{"paid", true}}, manager).json()["code"], "entry_type_archived");
    std::vector<std::string> active, all;
    for (const auto& t : app.get("/api/entry-types", member).json())
        active.push_back(t["name"]);
    for (const auto& t : app.get("/api/entry-types?status=all", member).json())
        all.push_back(t["name"]);
    EXPECT_EQ(std::count(active.begin(), active.end(), "Pro bono work"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Pro bono work"), 1);
    // The default listing puts preconfigured types ahead of created ones.
    EXPECT_EQ(active.front(), "Billable work") << "preconfigured types first";
    EXPECT_EQ(app.send("POST", path + "/unarchive", "", manager).json()["archivedAt"], nullptr);
}

} // namespace
} // namespace quillet::service
