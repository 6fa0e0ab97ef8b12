/*
 * Checks the daily-targets endpoint, which returns a member's target versions as JSON rows. The
 * first row is always computed from the member's weekly capacity. Stored versions follow it in
 * effective-date order. The tests write rows straight into the database through the demo fixture's
 * helpers, then read them back through the API with tokens for different roles. They also confirm
 * which callers may read whose targets.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

namespace quillet::service {
namespace {

class DailyTargets : public testing::demo_time {
protected:
    // Fetches the target versions of the user with id `person`, using the given bearer token. The
    // reply is returned unparsed so that callers can check the status before reading the JSON.
    testing::reply targets(const std::string& person, const std::string& token)
    {
        return app.get("/api/members/" + person + "/daily-targets", token);
    }
};

TEST_F(DailyTargets, VersionsComeByEffectiveDateAfterTheOneDerivedFromCapacity)
{
    const auto sam = user_id("member@demo.quillet.test");
    const auto org = id_of("organisations", "Demo Studio");
    // Clears the member's seeded targets so that the reply holds exactly the two rows stored below
    // plus the derived one.
    exec("DELETE FROM member_daily_targets WHERE user_id = ?", {sam});
    // 108000 seconds is 30 hours a week, which the derived row must spread as 21600 seconds (6
    // hours) on each weekday.
    exec("UPDATE users SET weekly_capacity_seconds = 108000 WHERE id = ?", {sam});
    // Stored out of date order: March before January.
    const auto store = [&](const std::string& from, std::int64_t mon_total, std::int64_t mon_billable) {
        // The first six values fill id through Monday. The loop then appends 0 to 11 for the
        // twelve columns from Tuesday total to Sunday billable. So `tue_total_seconds` is 0 and
        // `sun_billable_seconds` is 11, which lets the checks below tell the columns apart.
        std::vector<db::value> params = {new_uuid(), org, sam, from, mon_total, mon_billable};
        for (int i = 0; i < 12; ++i)
            params.emplace_back(std::int64_t{i});
        exec("INSERT INTO member_daily_targets (id, org_id, user_id, effective_from, mon_total_seconds, "
             "mon_billable_seconds, tue_total_seconds, tue_billable_seconds, wed_total_seconds, wed_billable_seconds, "
             "thu_total_seconds, thu_billable_seconds, fri_total_seconds, fri_billable_seconds, sat_total_seconds, "
             "sat_billable_seconds, sun_total_seconds, sun_billable_seconds, is_manual, created_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, '2026-01-01T00:00:00.000Z')",
             params);
    };
    store("2026-03-01", 27360, 21600);
    store("2026-01-01", 28800, 21600);

    const auto rows = targets(sam, member);
    ASSERT_EQ(rows.status, 200) << rows.body;
    // Three rows are expected: the derived one and the two stored ones.
    ASSERT_EQ(rows.json().size(), 3u);
    const auto first = rows.json()[0];
    // The derived row is dated 1900-01-01, so it sorts ahead of any stored version.
    EXPECT_EQ(first["effectiveFrom"], "1900-01-01");
    // 30 hours a week over Monday to Friday, no billable target, nothing at the weekend.
    for (const char* day : {"mon", "tue", "wed", "thu", "fri"}) {
        EXPECT_EQ(first[std::string(day) + "TotalSeconds"], 21600) << day;
        EXPECT_EQ(first[std::string(day) + "BillableSeconds"], 0) << day;
    }
    for (const char* day : {"sat", "sun"})
        EXPECT_EQ(first[std::string(day) + "TotalSeconds"], 0) << day;
    EXPECT_TRUE(is_uuid(first["id"].get<std::string>()));
    // A second read, by an admin this time, must return the same id. If the id were regenerated on
    // each request, a client holding it would lose track of the row.
    EXPECT_EQ(targets(sam, admin).json()[0]["id"], first["id"]) << "the derived version keeps its id";

    EXPECT_EQ(rows.json()[1]["effectiveFrom"], "2026-01-01");
    EXPECT_EQ(rows.json()[1]["monTotalSeconds"], 28800);
    EXPECT_EQ(rows.json()[1]["monBillableSeconds"], 21600);
    EXPECT_EQ(rows.json()[1]["tueTotalSeconds"], 0);
    EXPECT_EQ(rows.json()[1]["sunBillableSeconds"], 11);
    EXPECT_EQ(rows.json()[2]["effectiveFrom"], "2026-03-01");
    EXPECT_EQ(rows.json()[2]["monTotalSeconds"], 27360);
    // The row has no org, user, manual flag or timestamp fields.
    EXPECT_EQ(rows.json()[2].size(), 16u) << "id, effectiveFrom and fourteen targets";
}

TEST_F(DailyTargets, MembersReadOnlyTheirOwnAndOtherOrganisationsAreNotFound)
{
    const auto sam = user_id("member@demo.quillet.test");
    const auto alex = user_id("admin@demo.quillet.test");
    // A token for a user of a different organisation, used to show that cross-tenant reads answer
    // 404 rather than 403.
    const auto outsider = app.access_token_for("owner@widgets.test", "Olive Outsider");
    struct read {
        const char* what;
        std::string person;
        // Points at one of the fixture's token strings, so the table can name a role without
        // copying the token.
        const std::string* token;
        int status;
    };
    const std::vector<read> reads = {
        {"member, own", sam, &member, 200},
        {"member, colleague", alex, &member, 403},
        {"manager, colleague", sam, &manager, 200},
        {"admin, colleague", sam, &admin, 200},
        {"another organisation", sam, &outsider, 404},
        {"nobody", new_uuid(), &admin, 404},
    };
    for (const auto& r : reads) {
        const auto reply = targets(r.person, *r.token);
        EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body;
        // Each refusal, whatever its status, carries a human-readable `message` string.
        if (r.status != 200)
            EXPECT_TRUE(reply.json()["message"].is_string()) << r.what;
    }
}

} // namespace
} // namespace quillet::service
