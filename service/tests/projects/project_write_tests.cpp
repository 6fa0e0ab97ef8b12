/*
 * Exercises the project write endpoints end to end on the demo_time fixture. The tests cover
 * creating a project from a blank form with a new or reused client and ordered phases, and
 * refusing bad bodies with the dialog's exact messages. They also cover role-gated edits of
 * details, budget and rates, soft archiving, and the dashboard's time sums. Each test sends JSON
 * through app with a role token (manager, admin or member), then checks both the reply and the
 * stored rows directly through count, sql and exec. Tests expecting refusals record state first
 * and compare afterwards, so a refused request that wrote anything fails.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace quillet::service {
namespace {

// Fixture adding request-body builders and shortcuts on top of demo_time, whose app, tokens and
// SQL helpers the tests here rely on.
class ProjectWrites : public testing::demo_time {
protected:
    // Id of the demo member account, so exec can add or remove that person's user_assignments rows
    // directly.
    std::string sam = user_id("member@demo.quillet.test");

    // Project part of a create body: a time-and-materials project billed at 15000 minor units per
    // hour with no client, fee or budget. Tests override one key at a time so each body breaks a
    // single rule.
    static nlohmann::json blank_project(const std::string& name)
    {
        return {{"client_id", nullptr},
                {"name", name},
                {"type", "tm"},
                {"bill_by", "project"},
                {"hourly_rate_minor", 15000},
                {"fee_minor", nullptr},
                {"budget_by", "none"},
                {"budget_amount", nullptr},
                {"budget_is_monthly", false},
                {"over_budget_pct", nullptr}};
    }
    // One entry for the phases array, priced as time and materials at 16000 per hour with no fee
    // or budget. It carries no phase_id; the Discovery entry adds one to reuse a catalogue phase.
    static nlohmann::json phase(const std::string& name)
    {
        return {{"name", name},
                {"pricing_model", "time_and_materials"},
                {"bill_by", "project"},
                {"invoice_by", "actuals"},
                {"effective_from", "2026-03-01T13:00:00.000Z"},
                {"hourly_rate_minor", 16000},
                {"fixed_fee_minor", nullptr},
                {"budget", nullptr}};
    }
    // Posts to the manual-create endpoint as the holder of token; the reply keeps status and body
    // for both success and refusal checks.
    testing::reply create(const nlohmann::json& body, const std::string& token)
    {
        return app.send_json("POST", "/api/projects/manual", body, token);
    }
    // Counts all project rows, used to show that refused requests add none.
    std::int64_t projects() { return count("SELECT COUNT(*) FROM projects"); }
};

TEST_F(ProjectWrites, ABlankProjectIsMadeWithItsNewClientAndPhasesInOrder)
{
    // A fixed-fee phase: bill_by none is accepted here with fixed_fee, while the same value on a
    // time-and-materials phase is refused in the next test.
    auto fixed = phase("Launch");
    fixed["pricing_model"] = "fixed_fee";
    fixed["bill_by"] = "none";
    fixed["invoice_by"] = "upfront";
    fixed["hourly_rate_minor"] = nullptr;
    fixed["fixed_fee_minor"] = 500000;
    fixed["budget"] = {{"measure", "labour_cost"},  {"amount", 300000},
                       {"currency", "AUD"},         {"warning_percent", 75},
                       {"reset_period", "monthly"}, {"effective_from", "2026-03-01T13:00:00.000Z"}};
    auto catalog = phase("Discovery");
    // Giving the catalogue id makes the server reuse the existing Discovery phase rather than add
    // a second, which the name count below checks.
    catalog["phase_id"] = discovery();
    // The padded name shows the server trims it; phases go in as Discovery, Prototype, Launch, and
    // sort_order must keep that order.
    auto body = nlohmann::json{{"project", blank_project("  Harbour kiosk  ")},
                               {"client_name", "Harbour Kiosks"},
                               {"phases", {catalog, phase("Prototype"), fixed}}};
    const auto made = create(body, manager);
    ASSERT_EQ(made.status, 201) << made.body;
    const auto p = made.json();
    EXPECT_EQ(p["name"], "Harbour kiosk");
    EXPECT_EQ(p["type"], "tm");
    EXPECT_EQ(p["hourlyRateMinor"], 15000);
    EXPECT_EQ(p["clientName"], "Harbour Kiosks");
    EXPECT_EQ(p["effectiveCurrency"], "AUD") << "a new client has no currency; the organisation's holds";
    const auto id = p["id"].get<std::string>();
    // The create reply must equal a fresh read of the same project, so the POST answers with the
    // full project view.
    EXPECT_EQ(app.get("/api/projects/" + id, admin).json(), p);

    std::vector<std::string> names;
    // Names are read through the join ordered by sort_order, so the comparison fails if the given
    // order was lost.
    sql("SELECT ph.name FROM project_phases pp JOIN phases ph ON ph.id = pp.phase_id WHERE pp.project_id = ? "
        "ORDER BY pp.sort_order",
        {id}, [&](const db::row& r) { names.push_back(r.text(0)); });
    EXPECT_EQ(names, (std::vector<std::string>{"Discovery", "Prototype", "Launch"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM phases WHERE name = 'Discovery'"), 1) << "the catalogue phase is reused";
    // count returns the first column of the first row, so these two checks read the stored fee and
    // budget amount rather than row counts.
    EXPECT_EQ(
        count("SELECT fixed_fee_minor FROM project_phase_terms WHERE project_id = ? AND invoice_by = 'upfront'", {id}),
        500000);
    EXPECT_EQ(count("SELECT budget_amount FROM project_phase_terms WHERE project_id = ? AND budget_reset_period = "
                    "'monthly'",
                    {id}),
              300000);
    // The pricing chosen per phase is what the project page and the pricing editor show.
    std::map<std::string, std::string> phase_names;
    // Maps phase ids to names, because the commercial scopes carry only phaseId.
    sql("SELECT id, name FROM phases", {}, [&](const db::row& r) { phase_names[r.text(0)] = r.text(1); });
    std::map<std::string, nlohmann::json> priced;
    for (const auto& scope : app.get("/api/projects/" + id + "/commercial-scopes", manager).json())
        priced[phase_names[scope["phaseId"].get<std::string>()]] = scope;
    // Exactly one scope per phase; an absent one would make the lookups below read an empty json
    // instead.
    ASSERT_EQ(priced.size(), 3u);
    EXPECT_EQ(priced["Launch"]["pricingModel"], "fixed_fee");
    EXPECT_EQ(priced["Launch"]["invoiceBy"], "upfront");
    EXPECT_EQ(priced["Launch"]["fixedFeeMinor"], 500000);
    EXPECT_EQ(priced["Prototype"]["pricingModel"], "time_and_materials");
    EXPECT_EQ(priced["Prototype"]["hourlyRateMinor"], 16000);
    EXPECT_EQ(priced["Prototype"]["effectiveFrom"], "2026-03-01T13:00:00.000Z");

    // Typing an existing client's name reuses that client; the same project name is refused.
    body["project"]["name"] = "Harbour kiosk 2";
    // A lower-cased client name still matches the existing client, and an empty phases array is
    // accepted.
    body["client_name"] = "harbour kiosks";
    body["phases"] = nlohmann::json::array();
    const auto second = create(body, admin);
    ASSERT_EQ(second.status, 201) << second.body;
    EXPECT_EQ(second.json()["clientId"], p["clientId"]);
    body["client_name"] = nullptr;
    // Reusing the first project's name is a conflict, answered 409 with its own code rather than a
    // 400 validation message.
    body["project"]["name"] = "Harbour kiosk";
    const auto taken = create(body, admin);
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.json()["code"], "project_name_taken");
}

TEST_F(ProjectWrites, BadProjectsAreRefusedWithTheDialogsMessagesAndChangeNothing)
{
    // Body whose project has one field replaced, for checks of a single project rule.
    const auto with = [](const char* field, nlohmann::json value) {
        auto p = blank_project("Checked");
        p[field] = std::move(value);
        return nlohmann::json{{"project", p}};
    };
    // Same for a phase; a discarded json value deletes the key instead, which is how a missing
    // effective_from is sent.
    const auto with_phase = [](const char* field, nlohmann::json value) {
        auto ph = phase("Build");
        if (value.is_discarded())
            ph.erase(field);
        else
            ph[field] = std::move(value);
        return nlohmann::json{{"project", blank_project("Checked")}, {"phases", {ph}}};
    };
    auto fixed_without_fee = phase("Build");
    fixed_without_fee["pricing_model"] = "fixed_fee";
    fixed_without_fee["fixed_fee_minor"] = nullptr;
    // The budget is refused for its lower-case currency; budget_alert then fixes the currency and
    // sets the warning to 120, so only the alert rule fails.
    auto budget = phase("Build");
    budget["budget"] = {
        {"measure", "chargeable_value"}, {"amount", 1000},         {"currency", "aud"},
        {"warning_percent", 80},         {"reset_period", "none"}, {"effective_from", "2026-03-01T00:00:00.000Z"}};
    auto budget_alert = budget;
    budget_alert["budget"]["currency"] = "AUD";
    budget_alert["budget"]["warning_percent"] = 120;
    // Each body breaks one rule and expects the dialog's exact text. Phase messages name the phase
    // (Build), except a blank name, which falls back to its position, Phase 1.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {with("name", "   "), "Project name required."},
        {{{"project", blank_project("Checked")}, {"client_name", "  "}}, "Select or name a client."},
        {with("hourly_rate_minor", -1), "Enter a valid project hourly rate."},
        {with("hourly_rate_minor", 12.5), "Enter a valid project hourly rate."},
        {with("fee_minor", "lots"), "Enter a valid fixed fee."},
        {[&] {
             auto b = with("budget_by", "project_hours");
             b["project"]["budget_amount"] = -3600;
             return b;
         }(),
         "Enter a valid project budget."},
        {[&] {
             auto b = with("budget_by", "project_fees");
             b["project"]["over_budget_pct"] = 101;
             return b;
         }(),
         "The project budget alert must be between 0 and 100%."},
        {with_phase("name", " "), "Phase 1 needs a name."},
        {with_phase("effective_from", nlohmann::json::value_t::discarded), "Build needs a commercial effective date."},
        {with_phase("bill_by", "none"), "Build must use a phase, activity, or person rate."},
        {with_phase("hourly_rate_minor", nullptr), "Build needs a valid phase hourly rate."},
        {[&] {
             // Billing by tasks with a negative rate gives a different message from a missing rate
             // on a phase billed by project.
             auto b = with_phase("bill_by", "tasks");
             b["phases"][0]["hourly_rate_minor"] = -5;
             return b;
         }(),
         "Build has an invalid hourly rate."},
        {{{"project", blank_project("Checked")}, {"phases", {fixed_without_fee}}}, "Build needs a valid fixed fee."},
        {{{"project", blank_project("Checked")}, {"phases", {budget}}},
         "Build needs a valid three-letter budget currency."},
        {{{"project", blank_project("Checked")}, {"phases", {budget_alert}}},
         "Build budget alert must be between 0 and 100%."},
    };
    // Counted once before the loop, so a refused request that still wrote a project shows up in
    // the final check.
    const auto before = projects();
    for (const auto& [body, message] : cases) {
        const auto r = create(body, admin);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.json()["message"], message) << body;
    }
    // A value outside the allowed set and a key the body may not have get machine codes rather
    // than dialog messages.
    EXPECT_EQ(create(with("type", "hourly"), admin).json()["code"], "invalid_value");
    EXPECT_EQ(create({{"project", blank_project("Checked")}, {"colour", "red"}}, admin).json()["code"],
              "unknown_field");
    // Neither a project nor the blank-named client was written by any refused request.
    EXPECT_EQ(projects(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE name = '  '"), 0);
}

// The phase-name rule: trimmed, NFKC-normalised and lower-cased names may not repeat.
TEST_F(ProjectWrites, PhaseNamesAreUniqueAfterNormalisingAndAtMostAHundred)
{
    // The second name of each pair repeats the first; the message quotes it trimmed, as typed.
    const std::tuple<std::string, std::string, std::string> duplicates[] = {
        {"Design", " design ", "design"},
        {"Final review", "\xEF\xAC\x81nal review", "\xEF\xAC\x81nal review"},       // the "fi" ligature
        {"Design", "\xEF\xBC\xA4\xEF\xBD\x85sign", "\xEF\xBC\xA4\xEF\xBD\x85sign"}, // full-width "De"
        {"Stage 2", "Stage \xC2\xB2", "Stage \xC2\xB2"},                            // superscript two
    };
    // The first phase is plain and the second its look-alike, so the server must normalise before
    // comparing.
    for (const auto& [first, second, shown] : duplicates) {
        const auto r = create({{"project", blank_project("Dupes")}, {"phases", {phase(first), phase(second)}}}, admin);
        EXPECT_EQ(r.status, 400) << first << " / " << second;
        EXPECT_EQ(r.json()["message"],
                  "Phase names must be unique. \xE2\x80\x9C" + shown + "\xE2\x80\x9D is repeated.");
    }
    EXPECT_EQ(
        create({{"project", blank_project("Accents")}, {"phases", {phase("Resume"), phase("R\xC3\xA9sum\xC3\xA9")}}},
               admin)
            .status,
        201)
        << "accents are not compatibility forms";

    // Exactly 100 phases is the limit: 101 is refused, then the same project name with 100 is
    // made, which also shows the refusal left no project behind.
    auto hundred = nlohmann::json::array();
    for (int i = 1; i <= 100; ++i)
        hundred.push_back(phase("Sprint " + std::to_string(i)));
    auto too_many = hundred;
    too_many.push_back(phase("Sprint 101"));
    const auto refused = create({{"project", blank_project("Sprints")}, {"phases", too_many}}, admin);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["message"], "A project can have at most 100 phases.");
    const auto made = create({{"project", blank_project("Sprints")}, {"phases", hundred}}, admin);
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_phases WHERE project_id = ?", {made.json()["id"].get<std::string>()}),
              100);
}

TEST_F(ProjectWrites, DetailsBudgetAndRatesFollowTheRoles)
{
    const auto website_id = website();
    const auto path = "/api/projects/" + website_id;
    // The code is trimmed to WR, and the project's currency override takes priority over its
    // client's currency.
    const auto details =
        nlohmann::json{{"name", "Website rebuild"}, {"code", " WR "},       {"starts_on", "2026-03-02"},
                       {"ends_on", "2026-06-30"},   {"notes", "Phase two"}, {"currency_override", "USD"}};
    const auto changed = app.send_json("PATCH", path, details, manager);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()["name"], "Website rebuild");
    EXPECT_EQ(changed.json()["code"], "WR");
    EXPECT_EQ(changed.json()["effectiveCurrency"], "USD") << "the override beats the client's";
    // Only the admin edits the budget here; the member's budget edit is refused further down.
    const auto budget = app.send_json("PATCH", path,
                                      {{"budget_by", "project_hours"},
                                       {"budget_amount", 36000},
                                       {"budget_is_monthly", true},
                                       {"over_budget_pct", 80}},
                                      admin);
    ASSERT_EQ(budget.status, 200) << budget.body;
    EXPECT_EQ(budget.json()["budgetAmount"], 36000);
    EXPECT_EQ(budget.json()["budgetIsMonthly"], true);
    // Switching to task_hours clears the project-level amount even though 100 was sent.
    const auto by_task = app.send_json("PATCH", path, {{"budget_by", "task_hours"}, {"budget_amount", 100}}, admin);
    EXPECT_TRUE(by_task.json()["budgetAmount"].is_null()) << "activity budgets live on the allocations";

    // The member is not this project's manager: nothing, not even rates.
    const auto refused = app.send_json("PATCH", path, {{"hourly_rate_minor", 1}}, member);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(
        refused.json()["message"],
        "Only organisation administrators, managers, and this project\xE2\x80\x99s project manager can edit rates.");
    // As its project manager the member may change the rates and nothing else.
    exec("UPDATE user_assignments SET is_project_manager = 1 WHERE project_id = ? AND user_id = ?", {website_id, sam});
    EXPECT_EQ(app.get(path, member).json()["viewerIsPm"], true);
    const auto rates = app.send_json("PATCH", path, {{"hourly_rate_minor", 17500}, {"fee_minor", nullptr}}, member);
    ASSERT_EQ(rates.status, 200) << rates.body;
    EXPECT_EQ(rates.json()["hourlyRateMinor"], 17500);
    // A rate change sent with a detail change is refused as a whole, with the details message
    // rather than applying the rate.
    const std::pair<nlohmann::json, std::string> member_refusals[] = {
        {{{"hourly_rate_minor", 1}, {"name", "Mine"}},
         "Only organisation administrators and managers can edit project details."},
        {{{"budget_amount", 1}}, "Only organisation administrators and managers can edit the project budget."},
    };
    for (const auto& [body, message] : member_refusals) {
        const auto r = app.send_json("PATCH", path, body, member);
        EXPECT_EQ(r.status, 403) << body;
        EXPECT_EQ(r.json()["message"], message);
    }
    // A project the member is not on does not exist for them.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {mobile(), sam});
    EXPECT_EQ(app.send_json("PATCH", "/api/projects/" + mobile(), {{"hourly_rate_minor", 1}}, member).status, 404);

    const std::pair<nlohmann::json, std::string> invalid[] = {
        {{{"name", " "}}, "Project name required"},
        {{{"hourly_rate_minor", -100}}, "Enter a valid project hourly rate."},
        {{{"over_budget_pct", 150}}, "The project budget alert must be between 0 and 100%."},
        {{{"budget_by", "project_fees"}, {"budget_amount", "ten"}}, "Enter a valid project budget."},
        {{{"currency_override", "usd"}}, "The currency must be a three-letter code such as AUD."},
        {{{"ends_on", "2026-01-01"}}, "The end date must be on or after the start date."},
        {{{"name", "Mobile app"}}, "A project named \xE2\x80\x9CMobile app\xE2\x80\x9D already exists."},
    };
    // Snapshot taken as admin; after every refused edit, including the invalid date, the project
    // must read back unchanged.
    const auto before = app.get(path, admin).json();
    for (const auto& [body, message] : invalid) {
        const auto r = app.send_json("PATCH", path, body, admin);
        // Only the name clash, the message containing "already", answers 409; every other refusal
        // is 400.
        EXPECT_EQ(r.status, message.find("already") == std::string::npos ? 400 : 409) << body;
        EXPECT_EQ(r.json()["message"], message) << body;
    }
    // A day that does not exist gets the invalid_date code rather than a dialog message.
    EXPECT_EQ(app.send_json("PATCH", path, {{"starts_on", "2026-02-30"}}, admin).json()["code"], "invalid_date");
    EXPECT_EQ(app.get(path, admin).json(), before);
}

TEST_F(ProjectWrites, ArchiveIsSoftAndOnlyForManagers)
{
    const auto path = "/api/projects/" + mobile();
    // Both archive and unarchive are refused to a plain member with the generic forbidden code.
    for (const auto& [method, suffix] : {std::pair{"DELETE", ""}, std::pair{"POST", "/unarchive"}}) {
        const auto r = app.send(method, path + suffix, "", member);
        EXPECT_EQ(r.status, 403) << method;
        EXPECT_EQ(r.json()["code"], "forbidden");
    }
    const auto blank = create({{"project", blank_project("Member try")}}, member);
    EXPECT_EQ(blank.status, 403);
    EXPECT_EQ(blank.json()["message"], "Only organisation administrators and managers can create projects.");

    ASSERT_EQ(app.send("DELETE", path, "", manager).status, 204);
    const auto archived_at = app.get(path, admin).json()["archivedAt"];
    ASSERT_TRUE(archived_at.is_string());
    // The clock moves a minute, so a second archive that rewrote the time would differ from
    // archived_at.
    app.time().advance(std::chrono::seconds(60));
    EXPECT_EQ(app.send("DELETE", path, "", manager).status, 204);
    EXPECT_EQ(app.get(path, admin).json()["archivedAt"], archived_at) << "archiving again keeps the first time";
    // Names in the project list for a query string: the default list leaves archived projects out,
    // and status=archived includes them.
    const auto names = [&](const std::string& query) {
        std::set<std::string> out;
        for (const auto& p : app.get("/api/projects" + query, admin).json())
            out.insert(p["name"]);
        return out;
    };
    EXPECT_FALSE(names("").count("Mobile app"));
    EXPECT_TRUE(names("?status=archived").count("Mobile app"));
    EXPECT_GT(count("SELECT COUNT(*) FROM time_entries WHERE project_id = ?", {mobile()}), 0) << "time is kept";

    const auto back = app.send("POST", path + "/unarchive", "", admin);
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_TRUE(back.json()["archivedAt"].is_null());
    EXPECT_TRUE(names("").count("Mobile app"));
}

TEST_F(ProjectWrites, TheDashboardSumsTimeOnPhasesActivitiesAndPeople)
{
    // Clears the website's time so the sums come only from the three entries below: member 3600
    // today and 1800 ten days back, manager 7200 two days back, 12600 seconds in all.
    exec("DELETE FROM time_entries WHERE project_id = ?", {website()});
    for (const auto& [token, seconds, days] :
         {std::tuple{member, 3600, 0}, std::tuple{member, 1800, -10}, std::tuple{manager, 7200, -2}}) {
        const auto r = app.send_json("POST", "/api/time-entries", entry_body(days_from_today(days), seconds), token);
        ASSERT_EQ(r.status, 201) << r.body;
    }
    const auto d = app.get("/api/projects/" + website() + "/dashboard", member);
    ASSERT_EQ(d.status, 200) << d.body;
    const auto board = d.json();
    EXPECT_EQ(board["project"]["id"], website());
    EXPECT_EQ(board["clientName"], "Acme Pty Ltd");
    for (const auto& p : board["phases"]) {
        // Discovery holds all 12600 seconds and 3 entries; every other phase must report zero.
        EXPECT_EQ(p["hoursSeconds"], p["name"] == "Discovery" ? 12600 : 0) << p;
        EXPECT_EQ(p["entryCount"], p["name"] == "Discovery" ? 3 : 0) << p;
    }
    bool found_design = false;
    for (const auto& t : board["tasks"]) {
        if (t["taskId"] == design() && t["phaseId"].is_null()) {
            found_design = true;
            EXPECT_EQ(t["hoursSeconds"], 12600) << "an allocation without a phase covers every phase";
            EXPECT_EQ(t["entryCount"], 3);
        }
    }
    EXPECT_TRUE(found_design);
    std::map<std::string, nlohmann::json> people;
    for (const auto& m : board["members"])
        people[m["name"]] = m;
    // Member total is 3600 + 1800 = 5400; the last-seven-days figure drops the entry from ten days
    // back, leaving 3600.
    EXPECT_EQ(people["Sam Member"]["totalSeconds"], 5400);
    EXPECT_EQ(people["Sam Member"]["last7Seconds"], 3600) << "ten days ago is not in the last seven";
    EXPECT_EQ(people["Morgan Manager"]["isProjectManager"], true);
    EXPECT_EQ(people["Morgan Manager"]["last7Seconds"], 7200);
    EXPECT_FALSE(board.contains("totals")) << "money figures are not part of it yet";

    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {website(), sam});
    // Off the project, the member cannot see its dashboard, answered as not found.
    EXPECT_EQ(app.get("/api/projects/" + website() + "/dashboard", member).status, 404);
}

} // namespace
} // namespace quillet::service
