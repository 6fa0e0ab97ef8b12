/*
 * Checks the organisation settings, currency and feature endpoints of the test service. They are
 * exercised with admin, manager and member tokens for the seeded demo organisation. Writes must be
 * validated as a whole: a refused request leaves every field as it was, as shown by comparing
 * whole response bodies before and after. Permissions come from the stored membership on each
 * request, and each organisation reads and writes only its own settings.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace quillet::service {
namespace {

using testing::test_service;

// Each test gets a fresh demo-seeded service. The token members are declared after `app`, so they
// are initialised after it and can ask it for tokens.
class OrgSettings : public ::testing::Test {
protected:
    test_service app{[](config& c) { c.seed = "demo"; }};
    std::string admin = app.access_token_for("admin@demo.quillet.test");
    std::string manager = app.access_token_for("manager@demo.quillet.test");
    std::string member = app.access_token_for("member@demo.quillet.test");
};

// Every key must be present, even when its value is null, because the read model's shape is fixed.
TEST_F(OrgSettings, ReadModelHasEveryFieldPagesRelyOn)
{
    const auto settings = app.get("/api/orgs/me", member).json();
    for (const char* key : {"name",
                            "timezone",
                            "weekStartDay",
                            "defaultCurrency",
                            "activeCurrencies",
                            "currencyManagementEnabled",
                            "defaultHourlyRateMinor",
                            "defaultCapacitySeconds",
                            "timerMode",
                            "gamificationEnabled",
                            "onboardingCompletedAt",
                            "onboardingSkippedAt",
                            "proposalBusinessName",
                            "proposalLogoDataUrl",
                            "proposalLabel",
                            "proposalAccentColor",
                            "proposalAddress",
                            "proposalEmail",
                            "proposalPhone",
                            "proposalWebsite",
                            "proposalFooter",
                            "proposalDefaultTerms"}) {
        EXPECT_TRUE(settings.contains(key)) << key;
    }
    EXPECT_EQ(settings["name"], "Demo Studio");
    // 144000 seconds is 40 hours. The currency list comes back sorted.
    EXPECT_EQ(settings["defaultCapacitySeconds"], 144000);
    EXPECT_EQ(settings["activeCurrencies"], nlohmann::json({"AUD", "USD"}));
    EXPECT_EQ(settings["currencyManagementEnabled"], true);
}

TEST_F(OrgSettings, AdminsSaveAndTheAnswerIsTheFullSettings)
{
    // Quotes, an SQL fragment and a non-ASCII character must be stored and returned unchanged.
    const std::string hostile = "Robert'); DROP TABLE organisations;-- \"quoted\" ％";
    const auto saved = app.send_json("PATCH", "/api/orgs/me",
                                     {{"default_hourly_rate_minor", 17550},
                                      {"gamification_enabled", true},
                                      {"proposal_business_name", hostile},
                                      {"proposal_accent_color", "#a1b2c3"},
                                      {"proposal_label", "Statement of work"},
                                      {"proposal_logo_data_url", "data:image/png;base64,iVBORw0KGgo="},
                                      {"proposal_footer", nullptr}},
                                     admin);
    ASSERT_EQ(saved.status, 200) << saved.body;
    const auto body = saved.json();
    EXPECT_EQ(body["defaultHourlyRateMinor"], 17550);
    EXPECT_EQ(body["gamificationEnabled"], true);
    EXPECT_EQ(body["proposalBusinessName"], hostile);
    // The accent colour is sent in lower case and returned in upper case.
    EXPECT_EQ(body["proposalAccentColor"], "#A1B2C3");
    EXPECT_TRUE(body["proposalFooter"].is_null());
    // A member's plain read returns exactly what the admin's save returned.
    EXPECT_EQ(app.get("/api/orgs/me", member).json(), body);

    // Sending null clears the rate. Keys that are left out of the request are not touched.
    const auto cleared = app.send_json("PATCH", "/api/orgs/me", {{"default_hourly_rate_minor", nullptr}}, admin).json();
    EXPECT_TRUE(cleared["defaultHourlyRateMinor"].is_null());
    EXPECT_EQ(cleared["proposalBusinessName"], hostile) << "fields not sent stay as they were";
}

TEST_F(OrgSettings, InvalidValuesAreRefusedWithoutChanges)
{
    const auto before = app.get("/api/orgs/me", admin).body;
    // Each body has a single fault: a colour name instead of hex, a label of 41 characters, a
    // non-PNG or non-data logo, an empty or malformed base64 payload (truncated, padded
    // mid-string, over-padded, containing a space), an upper-case scheme, a week day of 8, an
    // unknown timer mode, a blank name, a null boolean, or an unknown key such as `id`.
    const nlohmann::json cases[] = {
        {{"proposal_accent_color", "red"}},
        {{"proposal_label", std::string(41, 'x')}},
        {{"proposal_logo_data_url", "data:image/gif;base64,R0lGOD=="}},
        {{"proposal_logo_data_url", "javascript:alert(1)"}},
        {{"proposal_logo_data_url", "data:image/png;base64,"}},
        {{"proposal_logo_data_url", "data:image/png;base64,iVBORw0KGg"}},
        {{"proposal_logo_data_url", "data:image/png;base64,iVBO=w0KGgo="}},
        {{"proposal_logo_data_url", "data:image/png;base64,iVBORw0KG==="}},
        {{"proposal_logo_data_url", "data:image/png;base64,iVBORw0K Ggo="}},
        {{"proposal_logo_data_url", "data:image/svg+xml;base64,iVBORw0KGgo="}},
        {{"proposal_logo_data_url", "DATA:image/png;base64,iVBORw0KGgo="}},
        {{"week_start_day", 8}},
        {{"timer_mode", "stopwatch"}},
        {{"name", "   "}},
        {{"gamification_enabled", nullptr}},
        {{"gamification_enabled", true}, {"id", "other-org"}},
    };
    for (const auto& body : cases)
        EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me", body, admin).status, 400) << body;
    // The settings are byte-for-byte unchanged, so no refused request wrote part of its fields.
    EXPECT_EQ(app.get("/api/orgs/me", admin).body, before);
}

TEST_F(OrgSettings, OnlyAdminsChangeSettings)
{
    const auto before = app.get("/api/orgs/me", admin).body;
    // Managers and members are refused all three writes, yet they may still read the feature
    // states.
    for (const auto& token : {manager, member}) {
        EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"gamification_enabled", true}}, token).status, 403);
        EXPECT_EQ(app.send_json("PUT", "/api/orgs/me/currencies", {{"currencies", {"EUR"}}, {"defaultCurrency", "EUR"}},
                                token)
                      .status,
                  403);
        EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me/features", {{"features", {{"clients", false}}}}, token).status,
                  403);
        EXPECT_EQ(app.get("/api/orgs/me/features", token).status, 200);
    }
    EXPECT_EQ(app.get("/api/orgs/me", admin).body, before);
}

TEST_F(OrgSettings, CurrenciesAreNormalisedAndTheDefaultMustBeListed)
{
    // The codes are trimmed, upper-cased, de-duplicated and sorted. The default currency is
    // normalised the same way and must appear in the list.
    const auto saved =
        app.send_json("PUT", "/api/orgs/me/currencies",
                      {{"currencies", {"usd", " NZD", "AUD", "USD"}}, {"defaultCurrency", "nzd"}}, admin);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json()["activeCurrencies"], nlohmann::json({"AUD", "NZD", "USD"}));
    EXPECT_EQ(saved.json()["defaultCurrency"], "NZD");

    // Refused bodies: a default that is not listed, a null default with a non-empty list, a code
    // that is not three letters, a non-string code, an empty list with a default, and a request
    // with no `currencies` key.
    const nlohmann::json refused[] = {
        {{"currencies", {"AUD"}}, {"defaultCurrency", "USD"}},
        {{"currencies", {"AUD"}}, {"defaultCurrency", nullptr}},
        {{"currencies", {"DOLLARS"}}, {"defaultCurrency", "DOLLARS"}},
        {{"currencies", {1}}, {"defaultCurrency", nullptr}},
        {{"currencies", nlohmann::json::array()}, {"defaultCurrency", "AUD"}},
        {{"defaultCurrency", "AUD"}},
    };
    for (const auto& body : refused)
        EXPECT_EQ(app.send_json("PUT", "/api/orgs/me/currencies", body, admin).status, 400) << body;

    // An empty list is accepted only together with a null default, and this clears both.
    const auto cleared = app.send_json("PUT", "/api/orgs/me/currencies",
                                       {{"currencies", nlohmann::json::array()}, {"defaultCurrency", nullptr}}, admin)
                             .json();
    EXPECT_EQ(cleared["activeCurrencies"], nlohmann::json::array());
    EXPECT_TRUE(cleared["defaultCurrency"].is_null());
}

TEST_F(OrgSettings, FeatureCatalogueIsComplete)
{
    const auto features = app.get("/api/orgs/me/features", member).json();
    // 27 definitions. The last one depends on three others, in the order shown.
    ASSERT_EQ(features["definitions"].size(), 27u);
    const auto& first = features["definitions"][0];
    EXPECT_EQ(first["key"], "clients");
    EXPECT_EQ(first["label"], "Client management");
    EXPECT_EQ(first["category"], "Commercial");
    EXPECT_EQ(first["description"], "Use the client portfolio, contacts, and client detail workspace.");
    const auto& last = features["definitions"][26];
    EXPECT_EQ(last["key"], "reporting.work_items");
    EXPECT_EQ(last["dependencies"], nlohmann::json({"reporting", "budgets", "smartsheet.sheet_tracking"}));
    for (const auto& definition : features["definitions"]) {
        const auto& state = features["states"][definition["key"].get<std::string>()];
        // On a fresh organisation every feature is both enabled for the organisation and in
        // effect, with nothing blocking it.
        EXPECT_EQ(state["enabled"], true);
        EXPECT_EQ(state["orgEnabled"], true);
        EXPECT_EQ(state["blockedBy"], nlohmann::json::array());
    }
}

TEST_F(OrgSettings, AFeatureIsOffWhileSomethingItNeedsIsOff)
{
    // Toggles one feature, expects success, and returns the recomputed states of every feature.
    auto patch = [&](const char* key, bool on) {
        const auto r = app.send_json("PATCH", "/api/orgs/me/features", {{"features", {{key, on}}}}, admin);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["states"];
    };
    auto states = patch("clients", false);
    EXPECT_EQ(states["clients"]["enabled"], false);
    // `orgEnabled` keeps the stored switch. `enabled` also requires the features listed in
    // `blockedBy` to be in effect, and `blockedBy` names only those direct dependencies that are
    // not.
    EXPECT_EQ(states["invoices"]["orgEnabled"], true);
    EXPECT_EQ(states["invoices"]["enabled"], false);
    EXPECT_EQ(states["invoices"]["blockedBy"], nlohmann::json({"clients"}));
    // Blocking travels down the chain: branding needs estimates, which needs clients.
    EXPECT_EQ(states["proposal_branding"]["enabled"], false);
    EXPECT_EQ(states["proposal_branding"]["blockedBy"], nlohmann::json({"estimates"}));
    EXPECT_EQ(states["finance.invoice_creation"]["blockedBy"], nlohmann::json({"invoices"}));
    EXPECT_EQ(states["smartsheet.project_register"]["blockedBy"], nlohmann::json({"clients"}));
    EXPECT_EQ(states["smartsheet"]["enabled"], true);

    states = patch("smartsheet", false);
    EXPECT_EQ(states["reporting.work_items"]["blockedBy"], nlohmann::json({"smartsheet.sheet_tracking"}));
    // With two dependencies off, both are named, in the order shown.
    EXPECT_EQ(states["smartsheet.project_register"]["blockedBy"], nlohmann::json({"smartsheet", "clients"}));

    patch("clients", true);
    // Once both are on again, no feature stays blocked, and a member reads the same states.
    states = patch("smartsheet", true);
    for (const auto& [key, state] : states.items())
        EXPECT_EQ(state["enabled"], true) << key;
    EXPECT_EQ(app.get("/api/orgs/me/features", member).json()["states"], states);

    patch("currencies", false);
    // Turning off the `currencies` feature also shows in the organisation settings as
    // `currencyManagementEnabled`.
    EXPECT_EQ(app.get("/api/orgs/me", member).json()["currencyManagementEnabled"], false);
}

TEST_F(OrgSettings, FeatureChangesAreValidated)
{
    const auto before = app.get("/api/orgs/me/features", admin).body;
    // Refused bodies: an unknown key, a non-boolean value, one bad key mixed with a good one (the
    // whole request fails), an array instead of an object, and a body with no `features` wrapper.
    const nlohmann::json cases[] = {
        {{"features", {{"teleport", true}}}},
        {{"features", {{"clients", "off"}}}},
        {{"features", {{"clients", false}, {"nonsense", true}}}},
        {{"features", {"clients"}}},
        {{"clients", false}},
    };
    for (const auto& body : cases)
        EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me/features", body, admin).status, 400) << body;
    EXPECT_EQ(app.get("/api/orgs/me/features", admin).body, before);
}

// The admin token is issued once and reused while the database row behind it changes. The code
// below therefore exercises the per-request lookup.
TEST_F(OrgSettings, RoleAndMembershipAreCheckedOnEveryRequest)
{
    auto set_membership = [&](const std::string& sql) {
        // Writes straight to the database through a pooled connection, bypassing the API.
        auto conn = app.service().database().acquire();
        // Appends the filter so that only the admin's membership row changes.
        conn->execute(sql + " WHERE user_id = (SELECT id FROM users WHERE email = 'admin@demo.quillet.test')");
    };
    // The token still says "admin", but the stored role is what counts.
    set_membership("UPDATE memberships SET role = 'member'");
    EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"gamification_enabled", true}}, admin).status, 403);
    set_membership("UPDATE memberships SET role = 'admin'");
    EXPECT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"gamification_enabled", true}}, admin).status, 200);
    set_membership("UPDATE memberships SET status = 'inactive'");
    // An inactive membership makes the token itself unusable (401), not merely unprivileged.
    EXPECT_EQ(app.get("/api/orgs/me", admin).status, 401);
}

TEST(TenantIsolation, EachOrganisationSeesAndChangesOnlyItself)
{
    // Uses the service without the demo seed, with tokens for the two organisations named below.
    test_service app;
    const auto acme = app.access_token_for("boss@acme.test");
    const auto globex = app.access_token_for("boss@globex.test");
    const auto acme_settings = app.get("/api/orgs/me", acme).json();
    const auto globex_settings = app.get("/api/orgs/me", globex).json();
    EXPECT_EQ(acme_settings["name"], "Acme");
    EXPECT_EQ(globex_settings["name"], "Globex");
    EXPECT_NE(acme_settings["id"], globex_settings["id"]);

    ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me", {{"proposal_footer", "Globex only"}}, globex).status, 200);
    ASSERT_EQ(app.send_json("PATCH", "/api/orgs/me/features", {{"features", {{"expenses", false}}}}, globex).status,
              200);
    // Globex's footer and its disabled feature do not show up for Acme.
    EXPECT_TRUE(app.get("/api/orgs/me", acme).json()["proposalFooter"].is_null());
    EXPECT_EQ(app.get("/api/orgs/me/features", acme).json()["states"]["expenses"]["enabled"], true);
    EXPECT_EQ(app.get("/api/orgs/me", globex).json()["proposalFooter"], "Globex only");
}

} // namespace
} // namespace quillet::service
