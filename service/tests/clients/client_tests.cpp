/*
 * Exercises creating and listing clients through the HTTP API on the demo data. The fixture posts
 * JSON as a chosen user and counts stored clients by name without regard to case. The tests use
 * that count to confirm that refused or conflicting creates leave nothing behind. Cases cover list
 * order and scope per organisation, the roles that may create, validation codes, name conflicts
 * and concurrent creates of one name.
 */
#include "time_fixture.hpp"
#include "together.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace quillet::service {
namespace {

class Clients : public testing::demo_time {
protected:
    testing::reply create(const nlohmann::json& body, const std::string& token)
    {
        return app.send_json("POST", "/api/clients", body, token);
    }
    std::int64_t clients_named(const std::string& name)
    {
        // Comparing LOWER on both sides matches any casing, so a count of 1 shows that differently
        // cased names made no second row.
        return count("SELECT COUNT(*) FROM clients WHERE LOWER(name) = LOWER(?)", {name});
    }
};

TEST_F(Clients, ListsTheOrganisationsClientsByNameWhateverTheirCase)
{
    const auto made = create({{"name", "beta Studio"}, {"currency", "EUR"}}, manager);
    ASSERT_EQ(made.status, 201) << made.body;
    // Inactive clients stay in the list, shown with isActive false.
    exec("UPDATE clients SET is_active = 0 WHERE name = 'Globex Corporation'");
    // A user of another organisation, whose client must not appear in the demo organisation's
    // list.
    const auto elsewhere = app.access_token_for("solo@elsewhere.test");
    ASSERT_EQ(create({{"name", "Elsewhere Ltd"}}, elsewhere).status, 201);

    // Members read the list too: every picker of clients needs the names.
    const auto listed = app.get("/api/clients", member).json();
    std::vector<std::string> names;
    for (const auto& c : listed)
        names.push_back(c["name"]);
    // Order ignores case: "beta Studio" sorts between Acme and Globex, where byte order would put
    // it after every capitalised name.
    EXPECT_EQ(names, (std::vector<std::string>{"Acme Pty Ltd", "beta Studio", "Globex Corporation",
                                               "Harbour Arts Trust", "Initech Labs"}));
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (nlohmann::json{{"id", id_of("clients", "Acme Pty Ltd")},
                                         {"name", "Acme Pty Ltd"},
                                         {"isActive", true},
                                         {"currency", "AUD"}}));
    EXPECT_EQ(
        listed[1],
        (nlohmann::json{{"id", made.json()["id"]}, {"name", "beta Studio"}, {"isActive", true}, {"currency", "EUR"}}));
    EXPECT_EQ(listed[2]["isActive"], false);

    const auto theirs = app.get("/api/clients", elsewhere).json();
    ASSERT_EQ(theirs.size(), 1u) << theirs;
    EXPECT_EQ(theirs[0]["name"], "Elsewhere Ltd");
    // A client created without a currency lists it as null.
    EXPECT_TRUE(theirs[0]["currency"].is_null());
}

TEST_F(Clients, OnlyAdministratorsAndManagersCreateThem)
{
    const auto refused = create({{"name", "Initech"}}, member);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["code"], "forbidden");
    // The refused create stored nothing.
    EXPECT_EQ(clients_named("Initech"), 0);

    const auto by_admin = create({{"name", "  Initech  "}}, admin);
    ASSERT_EQ(by_admin.status, 201) << by_admin.body;
    EXPECT_EQ(by_admin.json()["name"], "Initech") << "the name is stored trimmed";
    EXPECT_TRUE(by_admin.json()["currency"].is_null());
    EXPECT_EQ(id_of("clients", "Initech"), by_admin.json()["id"]);
    // An explicit null currency is accepted like an absent one.
    EXPECT_EQ(create({{"name", "Hooli"}, {"currency", nullptr}}, manager).status, 201);
}

TEST_F(Clients, RefusesABadNameOrCurrencyWithItsCode)
{
    // A name of only whitespace counts as empty, and 201 characters is too long. A currency must
    // be three uppercase letters, so lowercase, a digit, two letters or an empty string are
    // invalid. Four letters reports too_long instead. A value of the wrong JSON type is
    // invalid_type, and the snake-case is_active key is unknown_field.
    const struct {
        nlohmann::json body;
        const char* code;
    } cases[] = {
        {nlohmann::json::object(), "client_name_required"},
        {{{"name", ""}}, "client_name_required"},
        {{{"name", " \t "}}, "client_name_required"},
        {{{"name", 7}}, "invalid_type"},
        {{{"name", std::string(201, 'x')}}, "too_long"},
        {{{"name", "Umbrella"}, {"currency", "aud"}}, "invalid_currency"},
        {{{"name", "Umbrella"}, {"currency", "A1D"}}, "invalid_currency"},
        {{{"name", "Umbrella"}, {"currency", "AU"}}, "invalid_currency"},
        {{{"name", "Umbrella"}, {"currency", ""}}, "invalid_currency"},
        {{{"name", "Umbrella"}, {"currency", "AUDD"}}, "too_long"},
        {{{"name", "Umbrella"}, {"currency", 36}}, "invalid_type"},
        {{{"name", "Umbrella"}, {"is_active", false}}, "unknown_field"},
    };
    for (const auto& c : cases) {
        const auto r = create(c.body, admin);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.json()["code"], c.code) << c.body;
        EXPECT_TRUE(r.json()["message"].is_string()) << c.body;
    }
    // None of the refused bodies stored a client.
    EXPECT_EQ(clients_named("Umbrella"), 0);
}

TEST_F(Clients, ANameAlreadyUsedInTheOrganisationIsAConflict)
{
    // Surrounding spaces and case are ignored when matching the seeded "Acme Pty Ltd", so this is
    // a conflict.
    const auto taken = create({{"name", " acme PTY ltd "}, {"currency", "AUD"}}, admin);
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.json()["code"], "client_name_taken");
    EXPECT_EQ(clients_named("Acme Pty Ltd"), 1);

    // Names are the organisation's own: another one may use the same name.
    EXPECT_EQ(create({{"name", "Acme Pty Ltd"}}, app.access_token_for("solo@elsewhere.test")).status, 201);
}

TEST_F(Clients, CreatesRacingWithOneNameMakeOneClient)
{
    std::mutex answers_mutex;
    std::multiset<int> statuses;
    // Odd i sends "Soylent" and even i "SOYLENT", and multiples of 3 go as the admin. The
    // callbacks share the multiset, so each insert holds the mutex.
    testing::together(8, [&](int i) {
        const auto r = create({{"name", i % 2 ? "Soylent" : "SOYLENT"}}, i % 3 ? manager : admin);
        std::lock_guard lock(answers_mutex);
        statuses.insert(r.status);
    });
    // Exactly one create wins whatever its casing or role, and the other seven are conflicts.
    EXPECT_EQ(statuses.count(201), 1u);
    EXPECT_EQ(statuses.count(409), 7u);
    EXPECT_EQ(clients_named("Soylent"), 1);
}

} // namespace
} // namespace quillet::service
