// Money, rates and budgets beyond 32 bits are stored and answered whole on every engine.
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillet::service {
namespace {

// Three billion minor units: past 2^31, well inside every amount's upper bound.
constexpr std::int64_t wide = 3'000'000'000;

class WideAmounts : public testing::demo_time {
protected:
    // The element of `list` whose "id" is `id`, or null.
    static nlohmann::json with_id(const nlohmann::json& list, const nlohmann::json& id)
    {
        // A linear search. Items without "id" compare a null JSON value to `id`. A miss answers
        // null, which the loop's object check reports.
        for (const auto& item : list) {
            if (item.value("id", nlohmann::json()) == id)
                return item;
        }
        return nullptr;
    }
};

TEST_F(WideAmounts, AreReadBackWholeAfterAWriteOverHttp)
{
    // Each case writes `wide` through one endpoint and lists the read-back fields that must equal
    // it.
    struct wide_case {
        const char* name;
        // Writes the amounts and answers the record as read back afterwards.
        std::function<nlohmann::json()> write_and_read;
        std::vector<const char*> fields;
    };
    const std::vector<wide_case> cases = {
        {"organisation default rate",
         [&] {
             const auto saved = app.send_json("PATCH", "/api/orgs/me", {{"default_hourly_rate_minor", wide}}, admin);
             EXPECT_EQ(saved.status, 200) << saved.body;
             // A separate GET, so the value comes from storage and not from the write's echo.
             return app.get("/api/orgs/me", admin).json();
         },
         {"defaultHourlyRateMinor"}},
        {"project rate and budget",
         [&] {
             // Rate and budget are both `wide`; the other money fields are null.
             const nlohmann::json project = {{"client_id", nullptr},
                                             {"name", "Dam"},
                                             {"type", "tm"},
                                             {"bill_by", "project"},
                                             {"hourly_rate_minor", wide},
                                             {"fee_minor", nullptr},
                                             {"budget_by", "project_fees"},
                                             {"budget_amount", wide},
                                             {"budget_is_monthly", false},
                                             {"over_budget_pct", nullptr}};
             const auto made = app.send_json(
                 "POST", "/api/projects/manual",
                 {{"project", project}, {"client_name", nullptr}, {"phases", nlohmann::json::array()}}, manager);
             EXPECT_EQ(made.status, 201) << made.body;
             // Created as manager, read back as admin.
             return app.get("/api/projects/" + made.json().value("id", std::string()), admin).json();
         },
         {"hourlyRateMinor", "budgetAmount"}},
        {"activity allocation",
         [&] {
             const auto path = "/api/projects/" + mobile() + "/task-assignments";
             const auto added = app.send_json("POST", path,
                                              {{"task_id", id_of("tasks", "Copywriting")},
                                               {"phase_id", discovery()},
                                               {"hourly_rate_minor", wide},
                                               {"budget_amount", wide}},
                                              manager);
             EXPECT_EQ(added.status, 201) << added.body;
             // The new assignment is found in the project's list by the id the POST answered.
             return with_id(app.get(path, manager).json(), added.json()["id"]);
         },
         {"hourlyRateMinor", "budgetAmount"}},
        {"person allocation",
         [&] {
             const auto path = "/api/projects/" + mobile() + "/user-assignments";
             // Patches the first listed person assignment: default rates off, and hourly rate,
             // cost rate and budget all set to `wide`.
             const auto first = app.get(path, manager).json().at(0);
             const auto saved = app.send_json("PATCH", "/api/user-assignments/" + first["id"].get<std::string>(),
                                              {{"use_default_rates", false},
                                               {"hourly_rate_minor", wide},
                                               {"cost_rate_minor", wide},
                                               {"budget_amount", wide}},
                                              manager);
             EXPECT_EQ(saved.status, 200) << saved.body;
             return with_id(app.get(path, admin).json(), first["id"]);
         },
         {"hourlyRateMinor", "costRateMinor", "budgetAmount"}},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case's name.
        SCOPED_TRACE(c.name);
        const auto record = c.write_and_read();
        // An ASSERT here ends the whole test, so the remaining cases do not run.
        ASSERT_TRUE(record.is_object()) << record.dump();
        for (const char* field : c.fields)
            EXPECT_EQ(record.value(field, nlohmann::json()), wide) << field << " in " << record.dump();
    }
}

} // namespace
} // namespace quillet::service
