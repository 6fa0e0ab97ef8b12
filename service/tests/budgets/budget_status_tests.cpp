/*
 * Checks a project's budget-status report against budgets and time entries written straight into
 * the database. The fixture's budget helper overwrites the project's budget columns and replaces
 * all of its time entries. Its status helper fetches the report as the admin unless given another
 * token, and expects a 200. Each test sets the budget before reading the status, so the results
 * depend only on the entries set there. The tests cover the project line for hour, fee and absent
 * budgets, lines per allocation, monthly windows and who may read the report.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillet::service {
namespace {

class BudgetStatus : public testing::demo_time {
protected:
    // Every inserted time entry is owned by this organisation and this user.
    std::string org = id_of("organisations", "Demo Studio");
    std::string alex = user_id("admin@demo.quillet.test");

    // One time entry to insert, and only seconds must be given. By default it is billable at 16000
    // AUD on the design task in the discovery phase, dated 10 March 2026.
    struct recorded {
        std::int64_t seconds;
        bool billable = true;
        std::optional<std::int64_t> rate = 16000;
        std::optional<std::string> currency = std::string("AUD");
        std::string date = "2026-03-10";
        std::optional<std::string> task = {};  // Design when absent
        std::optional<std::string> phase = {}; // Discovery when absent
        // An absent phase falls back to discovery, so a NULL phase is reached only through this
        // flag.
        bool no_phase = false;
    };

    // Sets the project's budget and replaces its time with `entries`.
    void budget(const std::string& project, const std::string& by, std::optional<std::int64_t> amount,
                std::optional<double> alert, bool monthly, const std::vector<recorded>& entries)
    {
        // An absent alert percentage is stored as NULL and the monthly flag as 0 or 1.
        exec("UPDATE projects SET budget_by = ?, budget_amount = ?, over_budget_pct = ?, budget_is_monthly = ? "
             "WHERE id = ?",
             {by, db::optional_value(amount), alert ? db::value(*alert) : db::null_value(),
              std::int64_t{monthly ? 1 : 0}, project});
        // Deleting first makes each call set the project's whole time record, so one case never
        // sees the entries of the case before it.
        exec("DELETE FROM time_entries WHERE project_id = ?", {project});
        for (const auto& e : entries) {
            const db::value phase = e.no_phase ? db::null_value() : db::value(e.phase.value_or(discovery()));
            // Hours and rounded seconds take the same value and no entry is running, so the
            // expected totals are plain sums of the seconds given.
            exec("INSERT INTO time_entries (id, org_id, user_id, project_id, task_id, phase_id, spent_date, "
                 "hours_seconds, rounded_seconds, is_running, billable, productive, paid, billable_rate_minor, "
                 "currency, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 1, 1, ?, ?, "
                 "'2026-03-10T00:00:00.000Z', '2026-03-10T00:00:00.000Z')",
                 {new_uuid(), org, alex, project, e.task.value_or(design()), phase, e.date, e.seconds, e.seconds,
                  std::int64_t{e.billable ? 1 : 0}, db::optional_value(e.rate), db::optional_value(e.currency)});
        }
    }

    nlohmann::json status(const std::string& project, const std::string& query = "", const std::string* token = nullptr)
    {
        // The query is appended as given, so it must carry its own leading question mark.
        const auto r = app.get("/api/projects/" + project + "/budget-status" + query, token ? *token : admin);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
};

constexpr std::int64_t hour = 3600;

TEST_F(BudgetStatus, TheProjectLineByHoursOrMoney)
{
    // The report gives this null value for fields it cannot work out.
    const nlohmann::json null;
    struct line_case {
        const char* what;
        const char* by;
        std::optional<std::int64_t> amount;
        std::optional<double> alert;
        std::vector<recorded> entries;
        // Only these fields are compared; the project line's other fields are not checked.
        nlohmann::json expected; // the fields checked
    };
    // 12h against a 10h budget reads 120 percent and red, with remaining held at 0 rather than
    // negative. 5h billable plus 3h non-billable is 28800 seconds, which meets the 80 alert
    // exactly and reads amber. 35640 of 36000 seconds is 99 percent and stays none without an
    // alert. With no budget, both hours still count as 7200 spent, and the alert is ignored.
    const std::vector<line_case> cases = {
        {"hours over budget",
         "project_hours",
         10 * hour,
         std::nullopt,
         {{12 * hour}},
         {{"budgetSeconds", 36000},
          {"spentSeconds", 43200},
          {"remainingSeconds", 0},
          {"pctUsed", 120},
          {"isOverBudget", true},
          {"warnLevel", "red"},
          {"dataStatus", "complete"}}},
        {"hours at the alert",
         "project_hours",
         10 * hour,
         80.0,
         {{5 * hour}, {3 * hour, false}},
         {{"spentSeconds", 28800},
          {"remainingSeconds", 7200},
          {"pctUsed", 80},
          {"warnLevel", "amber"},
          {"isOverBudget", false}}},
        {"hours without an alert",
         "project_hours",
         10 * hour,
         std::nullopt,
         {{35640}},
         {{"pctUsed", 99}, {"warnLevel", "none"}}},
        {"money valued at recorded rates",
         "project_fees",
         100000,
         80.0,
         {{3 * hour}, {2 * hour, false}, {1800, true, 15001}},
         {{"budgetMinor", 100000},
          {"spentMinor", 48000 + 7501},
          {"remainingMinor", 100000 - 55501},
          {"spentSeconds", 12600},
          {"budgetSeconds", 22500},
          {"remainingSeconds", 44499 * 3600 / 16000},
          {"currency", "AUD"},
          {"pctUsed", 56},
          {"warnLevel", "none"},
          {"dataStatus", "complete"}}},
        {"money that cannot all be valued",
         "project_fees",
         100000,
         std::nullopt,
         {{hour},
          {hour, true, 15000, std::string("USD")},
          {hour, true, 9000, std::string("NZD")},
          {hour, true, 9000, std::string("USD")},
          {hour, true, std::nullopt},
          {hour, true, 16000, std::nullopt}},
         {{"spentMinor", 16000},
          {"remainingMinor", null},
          {"remainingSeconds", null},
          {"pctUsed", null},
          {"warnLevel", "none"},
          {"dataStatus", "incomplete"},
          {"excludedCurrencies", {"NZD", "USD"}},
          {"missingBillableRateCount", 1},
          {"missingBillableCurrencyCount", 1}}},
        {"no budget",
         "none",
         std::nullopt,
         80.0,
         {{hour}, {hour, false}},
         {{"budgetSeconds", null},
          {"spentSeconds", 7200},
          {"remainingSeconds", null},
          {"pctUsed", null},
          {"warnLevel", "none"},
          {"isOverBudget", false}}},
    };
    // In the first fee case, 3h at 16000 gives 48000 and the non-billable 2h adds neither money
    // nor seconds. 1800s at 15001 gives 7500.5, expected as 7501. The budget is 22500 seconds at
    // 16000 an hour, and 55501 of 100000 is expected as 56 percent. In the second, only the rated
    // AUD entry is valued, so percent and remainders are null. USD is listed once although two
    // entries carry it.
    for (const auto& c : cases) {
        budget(website(), c.by, c.amount, c.alert, false, c.entries);
        const auto s = status(website());
        EXPECT_EQ(s["budgetBy"], c.by) << c.what;
        EXPECT_EQ(s["assignments"], nlohmann::json::array()) << c.what;
        for (const auto& [field, value] : c.expected.items())
            EXPECT_EQ(s["project"][field], value) << c.what << ": " << field;
        // Hour and no-budget reports leave the money keys out entirely rather than setting them to
        // null.
        EXPECT_EQ(s["project"].contains("budgetMinor"), std::string(c.by) == "project_fees")
            << c.what << ": money fields only on money budgets";
    }
}

TEST_F(BudgetStatus, BudgetsByActivityHaveALinePerAllocation)
{
    const auto platform = id_of("projects", "Data platform");
    const auto support = id_of("phases", "Support");
    const auto pm = id_of("tasks", "Project management");
    budget(platform, "task_hours", std::nullopt, 75.0, false,
           {{30 * hour},
            {60 * hour, true, 14000, std::string("NZD"), "2026-03-10", pm, {}, true},
            {2 * hour, true, 15000, std::string("NZD"), "2026-03-10", development(), support},
            {5 * hour, false, std::nullopt, std::nullopt, "2026-03-10", meetings(), {}, true}});
    const auto s = status(platform);
    // One line per allocation, including development in delivery with no time. The meetings entry
    // produces no line of its own.
    ASSERT_EQ(s["assignments"].size(), 4u) << s;
    std::map<std::string, nlohmann::json> by_key;
    // Keys are task and phase joined by a bar, with an empty phase for lines without one. A
    // missing line makes at() throw, which fails the test.
    for (const auto& l : s["assignments"])
        by_key[l["taskId"].get<std::string>() + "|" + (l["phaseId"].is_null() ? "" : l["phaseId"].get<std::string>())] =
            l;
    const auto design_line = by_key.at(design() + "|" + discovery());
    EXPECT_EQ(design_line["budgetSeconds"], 40 * hour);
    EXPECT_EQ(design_line["spentSeconds"], 30 * hour);
    // 30h of a 40h allocation is exactly 75 percent, which meets the 75 alert and reads amber.
    EXPECT_EQ(design_line["pctUsed"], 75);
    EXPECT_EQ(design_line["warnLevel"], "amber");
    const auto pm_line = by_key.at(pm + "|");
    EXPECT_EQ(pm_line["spentSeconds"], 60 * hour);
    // Spending past the allocation holds remaining at 0 and turns the line red.
    EXPECT_EQ(pm_line["remainingSeconds"], 0);
    EXPECT_EQ(pm_line["isOverBudget"], true);
    EXPECT_EQ(pm_line["warnLevel"], "red");
    EXPECT_EQ(by_key.at(development() + "|" + support)["spentSeconds"], 2 * hour);
    EXPECT_EQ(by_key.at(development() + "|" + delivery())["spentSeconds"], 0);
    // The project line adds up the allocations' budgets; all time on the project counts as spent.
    EXPECT_EQ(s["project"]["budgetSeconds"], 470 * hour);
    // 97h is 30 + 60 + 2 + 5, which includes the non-billable meetings time that has no allocation
    // line.
    EXPECT_EQ(s["project"]["spentSeconds"], 97 * hour);
    // 97 of 470 hours is about 20.6 percent, expected as 21. That is below the 75 alert, so the
    // project line stays at none.
    EXPECT_EQ(s["project"]["pctUsed"], 21);
    EXPECT_EQ(s["project"]["warnLevel"], "none");
}

TEST_F(BudgetStatus, AMonthlyBudgetCountsTheMonthOfTheDate)
{
    const std::vector<recorded> entries = {
        {6 * hour, true, 16000, std::string("AUD"), "2026-03-31"},
        {5 * hour, true, 16000, std::string("AUD"), "2026-04-01"},
        {4 * hour, true, 16000, std::string("AUD"), "2026-04-30"},
    };
    budget(website(), "project_hours", 10 * hour, 50.0, true, entries);
    struct month_case {
        std::string query;
        std::int64_t spent;
    };
    // March holds only the 6h on the 31st. Any April date takes the 5h and 4h from the 1st and the
    // 30th, so both month edges fall inside. February has none.
    const std::vector<month_case> cases = {
        {"?on=2026-03-01", 6 * hour},
        {"?on=2026-04-15", 9 * hour},
        {"?on=2026-02-28", 0},
        {"", 0}, // today is in May on the test clock
    };
    for (const auto& c : cases)
        EXPECT_EQ(status(website(), c.query)["project"]["spentSeconds"], c.spent) << c.query;
    // With the monthly flag off, all 15h count whatever date is asked for.
    budget(website(), "project_hours", 10 * hour, 50.0, false, entries);
    EXPECT_EQ(status(website(), "?on=2026-03-01")["project"]["spentSeconds"], 15 * hour) << "a lifetime budget";
}

TEST_F(BudgetStatus, WhoMayReadIt)
{
    // 100000 minor units at 16000 an hour is 22500 budget seconds, and the one hour at 16000 is
    // 16000 spent.
    budget(website(), "project_fees", 100000, std::nullopt, false, {{hour}});
    const auto seen_by_member = status(website(), "", &member);
    EXPECT_TRUE(seen_by_member["project"]["budgetMinor"].is_null()) << "members see hours, not money";
    EXPECT_TRUE(seen_by_member["project"]["spentMinor"].is_null());
    EXPECT_EQ(seen_by_member["project"]["budgetSeconds"], 22500);
    EXPECT_EQ(status(website())["project"]["spentMinor"], 16000);

    const auto outsider = app.access_token_for("owner@widgets.test", "Olive Outsider");
    struct refusal {
        std::string path;
        const std::string* token;
        int status;
    };
    // A project of another organisation answers the same 404 as an id that does not exist. An
    // impossible date such as 30 February is a 400.
    const std::vector<refusal> refusals = {
        {"/api/projects/" + website() + "/budget-status", &outsider, 404},
        {"/api/projects/" + new_uuid() + "/budget-status", &admin, 404},
        {"/api/projects/" + website() + "/budget-status?on=2026-02-30", &admin, 400},
    };
    for (const auto& r : refusals) {
        const auto reply = app.get(r.path, *r.token);
        EXPECT_EQ(reply.status, r.status) << r.path << ": " << reply.body;
        // Every refusal carries a message string, whatever its status.
        EXPECT_TRUE(reply.json()["message"].is_string()) << r.path;
    }
}

} // namespace
} // namespace quillet::service
