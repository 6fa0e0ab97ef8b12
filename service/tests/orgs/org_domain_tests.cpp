/*
 * Checks at the repository level, against a freshly migrated database, that a second organisation
 * cannot be stored under an email domain that is already taken. Organisations with no domain can
 * always be stored.
 */
#include "common/ids.hpp"
#include "db/migrations.hpp"
#include "orgs/org_repository.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace quillet::service {
namespace {

// The one-organisation-per-domain rule is a constraint of the schema, so it holds whichever
// connection writes first, not only while writes queue behind one lock.
TEST(OrganisationDomains, ASecondOrganisationOfOneDomainIsNotStored)
{
    // Uses a throwaway folder and a fresh database, so only the inserts below exist.
    testing::temporary_folder folder{"quillet-domains-"};
    db::connection conn((folder / "service.db").string());
    db::migrate(conn);
    orgs::org_repository repo(conn);
    // Builds an organisation with a new id. The id is also folded into its name, so only the
    // domain can clash between inserts.
    auto org_of = [](std::optional<std::string> domain) {
        orgs::org_record org;
        org.id = new_uuid();
        org.name = "Org " + org.id;
        org.email_domain = std::move(domain);
        org.created_at = "2026-12-01T00:00:00.000Z";
        return org;
    };
    struct insert_case {
        std::optional<std::string> domain;
        bool stored;
    };
    // The repeated `widgets.test` insert must return false. Two records without a domain are both
    // stored, because a missing domain never clashes.
    const std::vector<insert_case> inserts = {
        {"widgets.test", true}, {"widgets.test", false}, {"gadgets.test", true},
        {std::nullopt, true},   {std::nullopt, true},
    };
    for (const auto& c : inserts)
        EXPECT_EQ(repo.insert(org_of(c.domain)), c.stored) << c.domain.value_or("no domain");
    std::int64_t widgets = 0;
    // Counts the stored rows directly, confirming that the refused insert left no row behind
    // rather than merely reporting a failure.
    conn.query("SELECT COUNT(*) FROM organisations WHERE email_domain = 'widgets.test'", {},
               [&](const db::row& r) { widgets = r.integer(0); });
    EXPECT_EQ(widgets, 1);
}

} // namespace
} // namespace quillet::service
