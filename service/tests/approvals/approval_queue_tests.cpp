// The approvals queue is kept in memory by each instance, per organisation, queue version and
// filters. These tests check that what is kept never answers for a change, an organisation or a
// person it was not made for.
#include "common/dates.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quillet::service {
namespace {

using testing::reply;
using testing::test_service;

// Returns a pointer into `queue`, so it is valid only while that JSON lives. Null means the week
// is absent.
const nlohmann::json* find_week(const nlohmann::json& queue, const std::string& id)
{
    for (const auto& a : queue) {
        if (a["id"] == id)
            return &a;
    }
    return nullptr;
}

// Ids only, so the comparison ignores order and other fields.
std::set<std::string> ids_of(const nlohmann::json& queue)
{
    std::set<std::string> ids;
    for (const auto& a : queue)
        ids.insert(a["id"].get<std::string>());
    return ids;
}

// Two instances on one database, as behind a load balancer; each keeps queues of its own.
class ApprovalQueue : public ::testing::Test {
protected:
    // Declaration order matters: `database` uses `folder`, and both services use `database`.
    testing::temporary_folder folder{"quillet-queue-"};
    // A fresh PostgreSQL schema when one is configured, otherwise a database file in the temporary
    // folder. Either way both instances share it.
    std::string database = testing::test_postgres() ? testing::fresh_postgres_schema(*testing::test_postgres())
                                                    : (folder / "service.db").string();
    // Only the first instance seeds the demo data; the second opens the same database. Tokens are
    // issued by the first and used on both.
    test_service first{[this](config& c) {
        c.db_path = database;
        c.seed = "demo";
    }};
    test_service second{[this](config& c) { c.db_path = database; }};
    std::string admin = first.access_token_for("admin@demo.quillet.test");
    std::string manager = first.access_token_for("manager@demo.quillet.test");
    std::string member = first.access_token_for("member@demo.quillet.test");

    // The first day of a Monday week well before the weeks the demo seed submits, `n` weeks on.
    std::string monday(int n) { return format_date(week_start(day_of(first.time().now()), 1) - 7 * (30 - n)); }
    // A queue read kept to the weeks these tests use.
    std::string queue(const std::string& query)
    {
        // With query "status=pending" the path becomes
        // "/api/approvals?status=pending&from=…&to=…"; an empty query adds no "&". `monday(0)` is
        // 30 weeks before the current week's Monday and `monday(20)` is 10 weeks before it, so the
        // range spans 21 weeks.
        return "/api/approvals?" + query + (query.empty() ? "" : "&") + "from=" + monday(0) + "&to=" + monday(20);
    }
    nlohmann::json read(test_service& app, const std::string& token, const std::string& query)
    {
        // A failed status is reported without stopping, and the body is still parsed.
        const auto r = app.get(queue(query), token);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return r.json();
    }
    std::string submitted(test_service& app, const std::string& week, const std::string& token)
    {
        const auto r = app.send("POST", "/api/approvals/weeks/" + week + "/submit", "", token);
        EXPECT_EQ(r.status, 200) << r.body;
        // The approval's id, or an empty string when the reply has none.
        return r.json().value("id", std::string());
    }
    void decide(test_service& app, const std::string& id, const std::string& verb, const nlohmann::json& body,
                const std::string& token)
    {
        const auto r = app.send("POST", "/api/approvals/" + id + "/" + verb, body.dump(), token);
        EXPECT_EQ(r.status, 200) << verb << ": " << r.body;
    }
    std::string one(const std::string& text, const std::vector<db::value>& params = {})
    {
        // Reads through the first instance's pool; the database is shared, so writes by either
        // instance are visible.
        auto conn = first.service().database().acquire();
        // The first column of the single row as text, or an empty string when there is no row.
        return conn->query_one(text, params, [](const db::row& r) { return r.text(0); }).value_or("");
    }
    void exec(const std::string& text, const std::vector<db::value>& params = {})
    {
        // Writes straight to the database, bypassing both services, so an instance can only notice
        // the change through the database itself.
        auto conn = first.service().database().acquire_writer();
        conn->execute(text, params);
    }
};

// Each case fills every queue on both instances, then writes, then expects both instances to show
// the write. Cases run in order and share the ids captured by earlier ones.
TEST_F(ApprovalQueue, EveryKindOfWriteIsSeenByTheNextReadOnEitherInstance)
{
    std::string sams;    // Sam's first test week
    std::string morgans; // Morgan's
    // A missing week yields a null value, so every comparison on it is false.
    const auto field = [](const nlohmann::json& queue, const std::string& id, const char* name) {
        const auto* week = find_week(queue, id);
        return week ? (*week)[name] : nlohmann::json();
    };

    struct write_case {
        const char* what;
        std::function<void()> write;
        // Whether the reviewer's pending queue, the reviewer's whole queue and Sam's own weeks show it.
        std::function<bool(const nlohmann::json& pending, const nlohmann::json& all, const nlohmann::json& own)> seen;
    };
    const std::vector<write_case> cases = {
        {"submitted", [&] { sams = submitted(second, monday(1), member); },
         [&](const auto& pending, const auto&, const auto& own) {
             // Submitted through the second instance, and it must appear in the first instance's
             // queues too.
             return field(pending, sams, "status") == "pending" && field(own, sams, "status") == "pending";
         }},
        {"rejected",
         [&] {
             decide(first, sams, "reject", {{"note", "Split Tuesday."}}, manager);
         },
         [&](const auto& pending, const auto& all, const auto& own) {
             return !find_week(pending, sams) && field(all, sams, "note") == "Split Tuesday." &&
                    field(own, sams, "status") == "rejected";
         }},
        {"submitted again after the rejection", [&] { submitted(second, monday(1), member); },
         [&](const auto& pending, const auto& all, const auto&) {
             // Resubmitting clears the rejection note.
             return field(pending, sams, "status") == "pending" && field(all, sams, "note").is_null();
         }},
        {"approved", [&] { decide(first, sams, "approve", nlohmann::json::object(), admin); },
         [&](const auto& pending, const auto& all, const auto& own) {
             return !find_week(pending, sams) && field(all, sams, "status") == "approved" &&
                    field(own, sams, "status") == "approved";
         }},
        {"approval taken back", [&] { decide(second, sams, "reject", nlohmann::json::object(), manager); },
         [&](const auto&, const auto& all, const auto& own) {
             // Rejecting an approved week reverts it to rejected with an empty note.
             return field(all, sams, "status") == "rejected" && field(all, sams, "note") == "" &&
                    field(own, sams, "status") == "rejected";
         }},
        {"another person's week submitted", [&] { morgans = submitted(first, monday(1), manager); },
         [&](const auto& pending, const auto&, const auto& own) {
             // Morgan's week is in the reviewer's queue but not in Sam's own weeks.
             return field(pending, morgans, "status") == "pending" && !find_week(own, morgans);
         }},
        {"changed by any writer of the database",
         [&] { exec("UPDATE timesheet_approvals SET note = 'Edited elsewhere' WHERE id = ?", {sams}); },
         [&](const auto&, const auto& all, const auto& own) {
             return field(all, sams, "note") == "Edited elsewhere" && field(own, sams, "note") == "Edited elsewhere";
         }},
        {"withdrawn by any writer of the database",
         [&] { exec("DELETE FROM timesheet_approvals WHERE id = ?", {sams}); },
         [&](const auto&, const auto& all, const auto& own) {
             // Morgan's week must survive, so a queue emptied wholesale would not pass.
             return !find_week(all, sams) && !find_week(own, sams) && find_week(all, morgans);
         }},
    };

    for (const auto& c : cases) {
        // Both instances hold every queue before the change.
        for (auto* app : {&first, &second}) {
            read(*app, admin, "status=pending");
            read(*app, admin, "status=all");
            read(*app, member, "");
        }
        c.write();
        for (auto* app : {&first, &second}) {
            const auto* name = app == &first ? "first instance" : "second instance";
            EXPECT_TRUE(
                c.seen(read(*app, admin, "status=pending"), read(*app, admin, "status=all"), read(*app, member, "")))
                << c.what << " is not seen by the " << name;
        }
    }
}

// Every caller reads from the first instance, so any kept answer could leak between callers.
TEST_F(ApprovalQueue, EachCallerGetsTheirOwnQueueWhoeverAskedBefore)
{
    const auto sam = one("SELECT id FROM users WHERE email = 'member@demo.quillet.test'");
    const auto morgan = one("SELECT id FROM users WHERE email = 'manager@demo.quillet.test'");
    // An owner in another organisation, who submits a week of their own below.
    const auto outsider = first.access_token_for("owner@widgets.test", "Olive Outsider");
    const auto sams = submitted(first, monday(1), member);
    const auto morgans = submitted(first, monday(1), manager);
    const auto olives = submitted(first, monday(1), outsider);
    // Both organisations' queues at one version, so only the organisation tells their answers apart.
    exec("UPDATE approval_queue_versions SET version = 42");
    // Confirms that all version rows now match.
    ASSERT_EQ(one("SELECT COUNT(DISTINCT version) FROM approval_queue_versions"), "1");

    struct asked {
        const char* who;
        const std::string* token;
        std::string query;
        int status;
        std::set<std::string> expected;
    };
    // Each asks right after someone whose answer differs, so an answer kept for one would show up in
    // the next one's.
    const std::vector<asked> reads = {
        {"demo administrator", &admin, "status=pending", 200, {sams, morgans}},
        {"other organisation's owner", &outsider, "status=pending", 200, {olives}},
        {"Sam", &member, "status=pending", 200, {sams}},
        {"manager", &manager, "status=pending", 200, {sams, morgans}},
        {"manager, Morgan's weeks", &manager, "status=pending&user_id=" + morgan, 200, {morgans}},
        {"Sam, Morgan's weeks", &member, "status=pending&user_id=" + morgan, 403, {}},
        {"other organisation's owner, Morgan's weeks", &outsider, "status=pending&user_id=" + morgan, 200, {}},
        {"Sam, own weeks by id", &member, "status=pending&user_id=" + sam, 200, {sams}},
        {"other organisation's owner again", &outsider, "status=pending", 200, {olives}},
    };
    // Left unchanged by refused reads, so the next successful caller is tested against the last
    // 200's validator.
    std::string previous_etag;
    for (const auto& r : reads) {
        const auto got = first.get(queue(r.query), *r.token);
        ASSERT_EQ(got.status, r.status) << r.who << ": " << got.body;
        if (r.status != 200)
            continue;
        EXPECT_EQ(ids_of(got.json()), r.expected) << r.who;
        // The previous caller's validator is not this caller's, so it never earns a 304 here.
        if (!previous_etag.empty())
            EXPECT_EQ(first.get(queue(r.query), *r.token, {{"If-None-Match", previous_etag}}).status, 200) << r.who;
        previous_etag = got.header("ETag");
    }
}

TEST_F(ApprovalQueue, TheKeptQueueIsRevalidatedAndSentInGzipToClientsThatAcceptIt)
{
    submitted(first, monday(1), member);
    // No Accept-Encoding header, so the body must come back without a `Content-Encoding`.
    const auto identity = testing::get_encoded(first.port(), queue("status=pending"), admin, {});
    ASSERT_EQ(identity.status, 200) << identity.body;
    const auto etag = identity.header("ETag");
    ASSERT_FALSE(etag.empty());
    // The reply may be stored but must be revalidated on every use.
    EXPECT_EQ(identity.header("Cache-Control"), "private, no-cache");
    EXPECT_EQ(identity.header("Content-Encoding"), "");

    const auto gzipped =
        testing::get_encoded(first.port(), queue("status=pending"), admin, {{"Accept-Encoding", "gzip"}});
    ASSERT_EQ(gzipped.status, 200);
    EXPECT_EQ(gzipped.header("Content-Encoding"), "gzip");
    // The gzip body unpacks to the identity body and carries the same ETag, so the validator
    // identifies the content, not the encoding.
    EXPECT_EQ(testing::gunzip(gzipped.body), identity.body);
    EXPECT_EQ(gzipped.header("ETag"), etag);

    const auto same = first.get(queue("status=pending"), admin, {{"If-None-Match", etag}});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    // The ETag of the pending filter must not match the answer for `status=all`.
    EXPECT_EQ(first.get(queue("status=all"), admin, {{"If-None-Match", etag}}).status, 200)
        << "another filter is another answer";

    // A week submitted through the other instance makes the validator stale on this one.
    submitted(second, monday(2), member);
    // Sam now has weeks one and two pending, hence a fresh 200 with two entries.
    const auto changed = first.get(queue("status=pending"), admin, {{"If-None-Match", etag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.header("ETag"), etag);
    EXPECT_EQ(changed.json().size(), 2u) << changed.body;
}

} // namespace
} // namespace quillet::service
