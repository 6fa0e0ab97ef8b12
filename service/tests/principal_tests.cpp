/*
 * Checks that role names survive a round trip through role_name and role_from_name, and that
 * near-miss spellings give nullopt. Also checks how person_scope works out which person a caller
 * may see from their role and the optional person they asked for.
 */
#include "auth/principal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using quillet::service::auth::person_scope;
using quillet::service::auth::principal;
using quillet::service::auth::role;
using quillet::service::auth::role_from_name;
using quillet::service::auth::role_name;

TEST(Roles, NamesReadBackAndUnknownNamesAreNotGuessed)
{
    for (const auto r : {role::admin, role::manager, role::member})
        EXPECT_EQ(role_from_name(role_name(r)), r) << role_name(r);
    for (const char* unknown : {"", "Admin", "owner", "admin "})
        EXPECT_EQ(role_from_name(unknown), std::nullopt) << unknown;
}

TEST(PersonScope, MembersSeeTheirOwnAndReviewersTheOrganisation)
{
    struct scope_case {
        role caller_role;
        std::optional<std::string> requested;
        bool refused;
        std::optional<std::string> person; // nullopt: the whole organisation
    };
    // A member who names nobody gets themselves, and a member naming someone else is refused. A
    // manager or admin who names nobody gets nullopt, meaning the whole organisation, and any
    // person they name is granted.
    const std::vector<scope_case> cases = {
        {role::member, std::nullopt, false, "me"},        {role::member, "me", false, "me"},
        {role::member, "someone", true, "someone"},       {role::manager, std::nullopt, false, std::nullopt},
        {role::manager, "someone", false, "someone"},     {role::manager, "me", false, "me"},
        {role::admin, std::nullopt, false, std::nullopt}, {role::admin, "someone", false, "someone"},
    };
    for (const auto& c : cases) {
        const principal caller{"me", "org", c.caller_role, "session"};
        const person_scope scope(caller, c.requested);
        const std::string label = std::string(role_name(c.caller_role)) + " asking for " + c.requested.value_or("-");
        EXPECT_EQ(scope.refused(), c.refused) << label;
        // person() is compared only when the scope is not refused, so the refused row's person
        // value is never checked.
        if (!c.refused)
            EXPECT_EQ(scope.person(), c.person) << label;
    }
}

} // namespace
