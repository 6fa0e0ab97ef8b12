/*
 * Checks the member list endpoint: it sorts people by name, filters them by membership status, and
 * hides cost and billable rates from plain members. It also confirms that one organisation never
 * sees the people of another. The demo fixture supplies the seeded organisation and the role
 * tokens.
 */
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillet::service {
namespace {

class Members : public testing::demo_time {};

TEST_F(Members, TheOrganisationsPeopleWithRatesOnlyForReviewers)
{
    // Marks one seeded person inactive. The list without a filter must still include them, while
    // the status filters must split them out.
    exec("UPDATE memberships SET status = 'inactive' WHERE user_id = ?", {user_id("jordan@demo.quillet.test")});
    const auto everyone = app.get("/api/members", manager).json();
    std::vector<std::string> names;
    for (const auto& m : everyone)
        names.push_back(m["name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Alex Admin", "Jordan Lee", "Morgan Manager", "Priya Patel", "Sam Member"}));
    // Index 3 is Priya because the list above is sorted by name. 144000 seconds is a 40-hour
    // weekly capacity.
    const auto priya = everyone[3];
    EXPECT_EQ(priya["email"], "priya@demo.quillet.test");
    EXPECT_EQ(priya["role"], "member");
    EXPECT_EQ(priya["status"], "active");
    EXPECT_EQ(priya["costRateMinor"], 6500);
    EXPECT_EQ(priya["defaultBillableRateMinor"], 14000);
    EXPECT_EQ(priya["isContractor"], false);
    EXPECT_EQ(priya["weeklyCapacitySeconds"], 144000);

    const auto active = app.get("/api/members?status=active", admin).json();
    EXPECT_EQ(active.size(), 4u);
    for (const auto& m : active)
        EXPECT_NE(m["name"], "Jordan Lee");
    const auto inactive = app.get("/api/members?status=inactive", admin).json();
    ASSERT_EQ(inactive.size(), 1u);
    EXPECT_EQ(inactive[0]["name"], "Jordan Lee");
    // An unrecognised status is rejected with the `invalid_value` code rather than being treated
    // as "all".
    EXPECT_EQ(app.get("/api/members?status=gone", admin).json()["code"], "invalid_value");

    // A member sees who is in the organisation but not what anyone costs.
    for (const auto& m : app.get("/api/members", member).json()) {
        EXPECT_TRUE(m["costRateMinor"].is_null()) << m;
        EXPECT_TRUE(m["defaultBillableRateMinor"].is_null()) << m;
    }
    // Members still see all five people, the inactive one included. Only the rate fields are
    // withheld.
    EXPECT_EQ(app.get("/api/members", member).json().size(), 5u);
    // A token for a user of another organisation lists only that user.
    EXPECT_EQ(app.get("/api/members", app.access_token_for("solo@elsewhere.test")).json().size(), 1u)
        << "another organisation sees only its own people";
}

} // namespace
} // namespace quillet::service
