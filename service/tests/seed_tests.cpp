/*
 * Tests seed::seeding_order, which turns a list of resources into the order their seeds run. Each
 * seed runs after the seeds it names and otherwise keeps list order, and resources that seed
 * nothing are dropped. Unknown names, unseeded names and cycles throw std::logic_error. Small
 * builders make resources with an empty seed function or with none, and names joins the result
 * into one string for comparison.
 */
#include "seed/seed.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::service {
namespace {

// Only the presence of a seed function matters for ordering, so it does nothing.
void adds_nothing(seed::context&)
{
}

resource seeding(std::string_view name, std::vector<std::string_view> after)
{
    // The third member carries the seed function and the names it waits for; not_seeding leaves it
    // empty, which the first test expects to drop the resource.
    return {name, {}, {adds_nothing, std::move(after)}};
}

resource not_seeding(std::string_view name)
{
    return {name, {}, {}};
}

std::string names(const std::vector<const resource*>& order)
{
    std::string joined;
    // Joins with single spaces, so a result compares as a string like "orgs people".
    for (const auto* r : order)
        joined += (joined.empty() ? "" : " ") + std::string(r->name);
    return joined;
}

TEST(SeedingOrder, RunsEachSeedAfterTheOnesItNamesAndOtherwiseInListOrder)
{
    // In the fourth case only "late" moves, past z, while x and y keep their places, so the
    // expected order rules out any reordering beyond what the waits demand.
    const struct {
        const char* what;
        std::vector<resource> list;
        const char* order;
    } cases[] = {
        {"list order when nothing waits", {seeding("a", {}), seeding("b", {}), seeding("c", {})}, "a b c"},
        {"a seed listed before the one it names", {seeding("people", {"orgs"}), seeding("orgs", {})}, "orgs people"},
        {"a chain listed backwards",
         {seeding("entries", {"projects"}), seeding("projects", {"catalog"}), seeding("catalog", {"orgs"}),
          seeding("orgs", {})},
         "orgs catalog projects entries"},
        {"independent seeds keep their places around a moved one",
         {seeding("x", {}), seeding("late", {"z"}), seeding("y", {}), seeding("z", {})},
         "x y z late"},
        {"resources without records are left out",
         {not_seeding("approvals"), seeding("orgs", {}), not_seeding("web")},
         "orgs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(seed::seeding_order(c.list)), c.order) << c.what;
}

TEST(SeedingOrder, RefusesNamesThatSeedNothingAndSeedsWaitingForEachOther)
{
    const struct {
        const char* what;
        std::vector<resource> list;
    } cases[] = {
        {"an unknown name", {seeding("people", {"organisations"}), seeding("orgs", {})}},
        {"a resource without records", {seeding("people", {"approvals"}), not_seeding("approvals")}},
        {"two seeds waiting for each other", {seeding("a", {"b"}), seeding("b", {"a"}), seeding("c", {})}},
        {"a seed waiting for itself", {seeding("a", {"a"})}},
    };
    // Every case must throw; the cycle between a and b fails even though c on its own could be
    // ordered.
    for (const auto& c : cases)
        EXPECT_THROW(seed::seeding_order(c.list), std::logic_error) << c.what;
}

} // namespace
} // namespace quillet::service
