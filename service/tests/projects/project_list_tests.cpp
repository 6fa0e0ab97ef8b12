// The project list is kept in memory by each instance and served with a validator and in gzip form.
// These tests check that what is kept never answers for a change, a person or a form it was not made for.
#include "projects/project_json.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

namespace quillet::service {
namespace {

using testing::reply;
using testing::test_service;

// Gathers the ids of a JSON project array into a set, so list comparisons ignore order.
std::set<std::string> ids_of(const nlohmann::json& list)
{
    std::set<std::string> ids;
    for (const auto& p : list)
        ids.insert(p["id"].get<std::string>());
    return ids;
}

// Returns a pointer to the first project with a matching id, or nullptr. The pointer stays valid
// only while list is alive and unchanged.
const nlohmann::json* find_project(const nlohmann::json& list, const std::string& id)
{
    for (const auto& p : list) {
        if (p["id"] == id)
            return &p;
    }
    return nullptr;
}

TEST(ProjectListText, EachRowIsWrittenExactlyAsTheRecordsOwnAnswer)
{
    projects::project_record bare;
    bare.id = "p-1";
    bare.name = "Plain";
    bare.type = "tm";
    bare.bill_by = "project";
    bare.budget_by = "none";

    auto full = bare;
    // The name and notes hold every character JSON must escape, control characters below 0x20
    // included, and code holds non-ASCII text. So the hand-written text must escape each one
    // exactly as the library's dump does.
    full.name = "Quote \" backslash \\ slash / tab \t line \n return \r bell \x07 unit \x1f";
    full.code = "Ünïcödé ☕ 日本";
    full.client_id = "c-1";
    full.client_name = "Acme \"Holdings\"";
    // The extreme int64 values check that money fields are written in full, with no overflow or
    // rounding.
    full.hourly_rate_minor = std::numeric_limits<std::int64_t>::max();
    full.fee_minor = std::numeric_limits<std::int64_t>::min();
    full.budget_by = "project_fees";
    full.budget_amount = 0;
    full.budget_is_monthly = true;
    // 12.5, 80.0 and 1e-7 cover a fraction, a whole number and a value written with an exponent.
    // In each of these the text of a number depends on how the writer formats doubles.
    full.over_budget_pct = 12.5;
    full.starts_on = "2026-01-01";
    full.ends_on = "2026-12-31";
    full.notes = "Back\bspace and form\ffeed";
    full.currency_override = "NZD";
    full.effective_currency = "NZD";
    full.archived_at = "2026-06-01T00:00:00Z";

    auto whole_percent = bare;
    whole_percent.over_budget_pct = 80.0;
    auto tiny_percent = bare;
    tiny_percent.over_budget_pct = 1e-7;

    const std::pair<const char*, projects::project_record> cases[] = {
        {"every optional field empty", bare},
        {"every field set, with characters JSON escapes", full},
        {"a whole percentage", whole_percent},
        {"a percentage written with an exponent", tiny_percent},
    };
    // record is a copy of each case, so setting viewer_is_pm changes only this iteration's record.
    for (auto [what, record] : cases) {
        for (const bool manages : {false, true}) {
            record.viewer_is_pm = manages;
            std::string text;
            // The head must stop just before the final boolean value. The test closes the object
            // itself, and the result must equal project_json(record).dump() byte for byte.
            projects::append_project_json_head(text, record);
            text += manages ? "true}" : "false}";
            EXPECT_EQ(text, projects::project_json(record).dump()) << what << (manages ? ", managed" : "");
        }
    }
}

class ProjectList : public testing::demo_time {
protected:
    // Tokens for two more demo members besides Sam. Together with Sam they give people with
    // different allocations.
    std::string priya = app.access_token_for("priya@demo.quillet.test");
    std::string jordan = app.access_token_for("jordan@demo.quillet.test");

    nlohmann::json list(const std::string& token, const std::string& query = "")
    {
        const auto r = app.get("/api/projects" + query, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }

    // The list's answer as it travels, without the client undoing a content coding.
    reply raw_list(const std::string& token, httplib::Headers headers)
    {
        // The body comes back as sent, so a gzip answer stays compressed and its Content-Encoding
        // header can be checked.
        return testing::get_encoded(app.port(), "/api/projects", token, std::move(headers));
    }

    // Active projects `email` is allocated to, straight from the database.
    std::set<std::string> allocated_active(const std::string& email)
    {
        std::set<std::string> ids;
        // The active projects a member is allocated to, which is what the list endpoint should
        // answer that member.
        sql("SELECT p.id FROM projects p JOIN user_assignments ua ON ua.project_id = p.id WHERE ua.user_id = ? AND "
            "p.archived_at IS NULL",
            {user_id(email)}, [&](const db::row& r) { ids.insert(r.text(0)); });
        return ids;
    }
    std::set<std::string> all_active()
    {
        std::set<std::string> ids;
        // Every active project, the set an administrator or manager should get.
        sql("SELECT id FROM projects WHERE archived_at IS NULL", {}, [&](const db::row& r) { ids.insert(r.text(0)); });
        return ids;
    }
};

TEST_F(ProjectList, EachPersonGetsTheirOwnListWhoeverAskedBefore)
{
    struct viewer {
        const char* who;
        std::string token;
        std::set<std::string> expected;
    };
    // Each asks right after someone who sees other projects or manages others, so a list kept for
    // one person would show up in the next one's answer.
    const std::vector<viewer> viewers = {
        {"administrator", admin, all_active()},
        {"manager", manager, all_active()},
        {"Sam", member, allocated_active("member@demo.quillet.test")},
        {"Priya", priya, allocated_active("priya@demo.quillet.test")},
        {"Jordan", jordan, allocated_active("jordan@demo.quillet.test")},
        {"administrator again", admin, all_active()},
    };
    // The test only means something if two members see different projects and the manager manages
    // at least one. Otherwise a list kept for the wrong person could still pass the comparisons.
    ASSERT_NE(viewers[2].expected, viewers[3].expected) << "the demo's members should see different projects";
    ASSERT_GT(count("SELECT COUNT(*) FROM user_assignments WHERE user_id = ? AND is_project_manager = 1",
                    {user_id("manager@demo.quillet.test")}),
              0);

    // Starts empty, so the first viewer skips the validator check.
    std::string previous_etag;
    for (const auto& v : viewers) {
        const auto r = app.get("/api/projects", v.token);
        ASSERT_EQ(r.status, 200) << v.who << ": " << r.body;
        const auto got = r.json();
        EXPECT_EQ(ids_of(got), v.expected) << v.who;
        // Every record, viewerIsPm included, is what the single-project read answers this person.
        for (const auto& p : got) {
            // Each row must equal the single-project read for this person, viewerIsPm included. A
            // row kept from the administrator's list would carry the wrong manager flag.
            EXPECT_EQ(p, app.get("/api/projects/" + p["id"].get<std::string>(), v.token).json())
                << v.who << " " << p["name"];
        }
        // The previous person's validator is not this person's, so it never earns a 304 here.
        if (!previous_etag.empty()) {
            // The previous viewer's ETag must get a full 200 answer. A validator shared between
            // people would let one person's list stand in for another's.
            EXPECT_EQ(app.get("/api/projects", v.token, {{"If-None-Match", previous_etag}}).status, 200) << v.who;
        }
        previous_etag = r.header("ETag");
    }
}

TEST_F(ProjectList, AMatchingValidatorIsAnsweredWithNotModifiedUntilTheListChanges)
{
    const auto first = app.get("/api/projects", admin);
    ASSERT_EQ(first.status, 200);
    const auto etag = first.header("ETag");
    ASSERT_FALSE(etag.empty());
    // private, no-cache lets a client store the list but requires it to revalidate with the ETag
    // every time.
    EXPECT_EQ(first.header("Cache-Control"), "private, no-cache");

    // An empty header and a non-matching tag both get the full list. A "*" anywhere in the header
    // matches any current list and gets 304.
    const std::pair<const char*, int> asked[] = {
        {"", 200},
        {"W/\"something-else\"", 200},
        {"W/\"something-else\", *", 304},
    };
    for (const auto& [validators, status] : asked) {
        const auto r = app.get("/api/projects", admin, {{"If-None-Match", validators}});
        EXPECT_EQ(r.status, status) << validators;
    }
    // The real ETag still matches when it is the second of two validators. The 304 answer has an
    // empty body and repeats the ETag.
    const auto same = app.get("/api/projects", admin, {{"If-None-Match", "W/\"x\", " + etag}});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    EXPECT_EQ(same.header("ETag"), etag);
    // The same ETag sent with status=all gets 200, so each status filter has its own validator.
    EXPECT_EQ(app.get("/api/projects?status=all", admin, {{"If-None-Match", etag}}).status, 200)
        << "another status is another answer";

    const auto renamed = website();
    // The rename must change the ETag, so the old one no longer earns a 304 and the new answer
    // carries the new name.
    ASSERT_EQ(app.send_json("PATCH", "/api/projects/" + renamed, {{"name", "Website rebuild"}}, admin).status, 200);
    const auto changed = app.get("/api/projects", admin, {{"If-None-Match", etag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.header("ETag"), etag);
    const auto listed = changed.json();
    const auto* project = find_project(listed, renamed);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ((*project)["name"], "Website rebuild");
}

TEST_F(ProjectList, TheGzipFormIsTheSameListAndOnlyForClientsThatAcceptIt)
{
    // The identity answer is the reference for body and ETag in every encoding case below.
    const auto identity = raw_list(admin, {{"Accept-Encoding", "identity"}});
    ASSERT_EQ(identity.status, 200);
    EXPECT_EQ(identity.header("Content-Encoding"), "");
    EXPECT_EQ(identity.json(), list(admin));

    // Each pair is an Accept-Encoding value and whether gzip is expected. q=0 in any spelling
    // rules gzip out and "*" allows it. A header naming only other codings gets the plain body.
    const std::pair<const char*, bool> asked[] = {
        {"gzip", true},     {"br, gzip, deflate", true}, {"deflate, gzip;q=0.5", true},
        {"*", true},        {"gzip;q=0", false},         {"gzip; q=0.000", false},
        {"deflate", false}, {"identity", false},
    };
    for (const auto& [accepted, compressed] : asked) {
        const auto r = raw_list(admin, {{"Accept-Encoding", accepted}});
        ASSERT_EQ(r.status, 200) << accepted;
        EXPECT_EQ(r.header("Content-Encoding"), compressed ? "gzip" : "") << accepted;
        // The gunzipped body must equal the plain body byte for byte, and both forms carry the
        // same ETag. The gzip body must also be smaller.
        EXPECT_EQ(compressed ? testing::gunzip(r.body) : r.body, identity.body) << accepted;
        EXPECT_EQ(r.header("ETag"), identity.header("ETag")) << accepted;
        if (compressed)
            EXPECT_LT(r.body.size(), identity.body.size()) << accepted;
    }
}

// Two instances on one database, as behind a load balancer; each keeps lists of its own.
class ProjectListInstances : public ::testing::Test {
protected:
    // Holds the database file when no test Postgres is configured. With Postgres, each test
    // instead gets a fresh schema.
    testing::temporary_folder folder{"quillet-list-"};
    std::string database = testing::test_postgres() ? testing::fresh_postgres_schema(*testing::test_postgres())
                                                    : (folder / "service.db").string();
    // Only the first instance seeds the demo data; the second opens the same database. Both
    // lambdas read database, which is initialised before them because it is declared first.
    test_service first{[this](config& c) {
        c.db_path = database;
        c.seed = "demo";
    }};
    test_service second{[this](config& c) { c.db_path = database; }};
    // The tokens come from the first instance but are used on both, so each instance must accept
    // the other's tokens.
    std::string admin = first.access_token_for("admin@demo.quillet.test");
    std::string member = first.access_token_for("member@demo.quillet.test");

    nlohmann::json list(test_service& app, const std::string& token, const std::string& query = "")
    {
        const auto r = app.get("/api/projects" + query, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    std::string one(const std::string& text, const std::vector<db::value>& params = {})
    {
        // Reads the first column of the first row through the first instance's pool. Returns ""
        // when there is no row.
        auto conn = first.service().database().acquire();
        return conn->query_one(text, params, [](const db::row& r) { return r.text(0); }).value_or("");
    }
    void exec(const std::string& text, const std::vector<db::value>& params = {})
    {
        // Writes straight to the database on a writer connection, outside both instances' request
        // handlers. So neither instance is told of the change by a request it served.
        auto conn = first.service().database().acquire_writer();
        conn->execute(text, params);
    }
};

TEST_F(ProjectListInstances, AWriteIsSeenByTheNextListOnEitherInstance)
{
    const auto website = one("SELECT id FROM projects WHERE name = 'Website redesign'");
    const auto sam = one("SELECT id FROM users WHERE email = 'member@demo.quillet.test'");
    const auto acme = one("SELECT id FROM clients WHERE name = 'Acme Pty Ltd'");
    std::string kiosk;
    std::string allocation;

    // Each case pairs a write with a predicate over three lists: the admin's active list, the
    // admin's all list and Sam's active list.
    struct write_case {
        const char* what;
        std::function<void()> write;
        // Whether the admin's lists (active, then all) and Sam's active list show the change.
        std::function<bool(const nlohmann::json& active, const nlohmann::json& all, const nlohmann::json& sams)> seen;
    };
    const std::vector<write_case> cases = {
        {"create",
         [&] {
             // Created through the second instance. kiosk is set here and read by later cases, so
             // the cases must run in order.
             const auto made = second.send_json("POST", "/api/projects/manual",
                                                {{"project",
                                                  {{"client_id", nullptr},
                                                   {"name", "Kiosk"},
                                                   {"type", "tm"},
                                                   {"bill_by", "project"},
                                                   {"hourly_rate_minor", 15000},
                                                   {"fee_minor", nullptr},
                                                   {"budget_by", "none"},
                                                   {"budget_amount", nullptr},
                                                   {"budget_is_monthly", false},
                                                   {"over_budget_pct", nullptr}}}},
                                                admin);
             ASSERT_EQ(made.status, 201) << made.body;
             kiosk = made.json()["id"];
         },
         [&](const auto& active, const auto&, const auto& sams) {
             // Kiosk must appear for the admin but not yet for Sam, who is not allocated to it.
             return find_project(active, kiosk) && !find_project(sams, kiosk);
         }},
        {"rename",
         [&] {
             // Renamed through the first instance. The predicate also requires the website in
             // Sam's list, so his cached rows must show the new name too.
             ASSERT_EQ(
                 first.send_json("PATCH", "/api/projects/" + website, {{"name", "Website rebuild"}}, admin).status,
                 200);
         },
         [&](const auto& active, const auto&, const auto& sams) {
             return find_project(active, website) && (*find_project(active, website))["name"] == "Website rebuild" &&
                    find_project(sams, website) && (*find_project(sams, website))["name"] == "Website rebuild";
         }},
        {"allocation added",
         [&] {
             // allocation keeps the new assignment's id for the two cases that change and then
             // remove it.
             const auto added =
                 second.send_json("POST", "/api/projects/" + kiosk + "/user-assignments", {{"user_id", sam}}, admin);
             ASSERT_EQ(added.status, 201) << added.body;
             allocation = added.json()["id"];
         },
         [&](const auto&, const auto&, const auto& sams) {
             // Sam now sees Kiosk but is not its manager. The next case flips is_project_manager
             // and expects the flag to follow.
             return find_project(sams, kiosk) && (*find_project(sams, kiosk))["viewerIsPm"] == false;
         }},
        {"allocation made the project's manager",
         [&] {
             ASSERT_EQ(
                 first.send_json("PATCH", "/api/user-assignments/" + allocation, {{"is_project_manager", true}}, admin)
                     .status,
                 200);
         },
         [&](const auto&, const auto&, const auto& sams) {
             return find_project(sams, kiosk) && (*find_project(sams, kiosk))["viewerIsPm"] == true;
         }},
        {"default currency",
         [&] {
             // Kiosk was created without a currency override, so changing the organisation's
             // default to EUR must change Kiosk's effective currency in every list.
             ASSERT_EQ(second
                           .send_json("PUT", "/api/orgs/me/currencies",
                                      {{"currencies", {"AUD", "EUR", "NZD", "USD"}}, {"defaultCurrency", "EUR"}}, admin)
                           .status,
                       200);
         },
         [&](const auto& active, const auto&, const auto&) {
             return find_project(active, kiosk) && (*find_project(active, kiosk))["effectiveCurrency"] == "EUR";
         }},
        {"client renamed (by any writer of the database)",
         [&] { exec("UPDATE clients SET name = 'Acme Holdings' WHERE id = ?", {acme}); },
         [&](const auto& active, const auto&, const auto&) {
             // Every listed project of that client must show the new name. The website must also
             // be one of them, so the check cannot pass when no project matches.
             for (const auto& p : active) {
                 if (p["clientId"] == acme && p["clientName"] != "Acme Holdings")
                     return false;
             }
             return find_project(active, website) && (*find_project(active, website))["clientName"] == "Acme Holdings";
         }},
        {"allocation removed",
         [&] { ASSERT_EQ(second.send("DELETE", "/api/user-assignments/" + allocation, "", admin).status, 204); },
         [&](const auto&, const auto&, const auto& sams) { return !find_project(sams, kiosk); }},
        {"archive", [&] { ASSERT_EQ(first.send("DELETE", "/api/projects/" + website, "", admin).status, 204); },
         [&](const auto& active, const auto& all, const auto& sams) {
             // Archiving removes the website from both active lists. The status=all list keeps it,
             // with archivedAt set.
             return !find_project(active, website) && !find_project(sams, website) && find_project(all, website) &&
                    !(*find_project(all, website))["archivedAt"].is_null();
         }},
    };

    for (const auto& c : cases) {
        // Both instances hold every list before the change.
        for (auto* app : {&first, &second}) {
            // Fetching every list on both instances first gives each something kept from before
            // the write. A stale answer afterwards would come from that.
            list(*app, admin);
            list(*app, admin, "?status=all");
            list(*app, member);
        }
        c.write();
        for (auto* app : {&first, &second}) {
            const auto* name = app == &first ? "first instance" : "second instance";
            // Both instances are checked after every write, whichever instance or connection made
            // it.
            EXPECT_TRUE(c.seen(list(*app, admin), list(*app, admin, "?status=all"), list(*app, member)))
                << c.what << " is not seen by the " << name;
        }
    }
}

} // namespace
} // namespace quillet::service
