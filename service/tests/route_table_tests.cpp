#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillet::service {
namespace {

using http::access;
using http::body_kind;
using http::route_info;
using testing::demo_time;

// Every declared route, read from the running service's registration, so a new route is checked
// the moment it is declared.
class EveryRoute : public demo_time {
protected:
    std::string demo_org = id_of("organisations", "Demo Studio");
    std::string demo_admin = user_id("admin@demo.quillet.test");
    // Another company signs up and is the administrator of its own organisation.
    std::string outsider = app.access_token_for("owner@widgets.test", "Olive Outsider");

    // A row of the demo organisation in `table`: by its organisation, or by the demo administrator
    // for tables that belong to a person.
    std::string demo_row(std::string_view table)
    {
        const bool on_postgresql = app.service().database().kind() == db::engine::postgresql;
        const bool by_org =
            count(on_postgresql ? "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = ? AND column_name = 'org_id'"
                                : "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = 'org_id'",
                  {std::string(table)}) == 1;
        std::string id;
        sql("SELECT id FROM " + std::string(table) + (by_org ? " WHERE org_id = ?" : " WHERE user_id = ?") + " LIMIT 1",
            {by_org ? demo_org : demo_admin}, [&](const db::row& r) { id = r.text(0); });
        return id;
    }

    // The route's path with `{id}` filled in. A later placeholder names a row inside that one (a
    // project's phase), so `{id}` decides the organisation and the rest get an id nobody has.
    std::string path_of(const route_info& r, const std::string& id)
    {
        std::string path = "/api" + r.pattern;
        // A week is named by its first day, which no organisation owns.
        if (const auto at = path.find("{week_start}"); at != std::string::npos)
            path.replace(at, 12, "2026-01-05");
        if (const auto at = path.find("{id}"); at != std::string::npos)
            path.replace(at, 4, id);
        else if (path.find('{') != std::string::npos)
            ADD_FAILURE() << label(r) << ": a placeholder without `{id}` before it";
        for (auto at = path.find('{'); at != std::string::npos; at = path.find('{'))
            path.replace(at, path.find('}', at) - at + 1, "00000000-0000-4000-8000-000000000000");
        return path;
    }

    static std::string label(const route_info& r) { return std::string(http::method_name(r.verb)) + " " + r.pattern; }
    static bool has_id(const route_info& r) { return r.pattern.find("{id}") != std::string::npos; }

    // The one error envelope: exactly `error`, `message` and `code`, each a non-empty string.
    static void expect_envelope(const testing::reply& reply, const std::string& code, const std::string& what)
    {
        const auto body = reply.json();
        EXPECT_TRUE(body.is_object() && body.size() == 3) << what << ": " << reply.body;
        for (const char* key : {"error", "message", "code"}) {
            EXPECT_TRUE(body.contains(key) && body[key].is_string() && !body[key].get<std::string>().empty())
                << what << ": `" << key << "` in " << reply.body;
        }
        EXPECT_EQ(body.value("code", ""), code) << what;
    }
};

TEST_F(EveryRoute, RefusesCallersWithoutATokenUnlessPublicByDesign)
{
    const auto& routes = app.service().routes();
    ASSERT_FALSE(routes.empty());
    for (const auto& r : routes) {
        if (r.rule == access::anyone)
            continue;
        const auto path = path_of(r, has_id(r) ? demo_row(r.id_table) : std::string("x"));
        const auto reply =
            app.send(std::string(http::method_name(r.verb)), path, r.body == body_kind::none ? "" : "{}");
        EXPECT_EQ(reply.status, 401) << label(r) << " " << reply.body;
        expect_envelope(reply, "unauthorized", label(r));
    }
}

TEST_F(EveryRoute, AnotherOrganisationsIdIsNotFound)
{
    int checked = 0;
    for (const auto& r : app.service().routes()) {
        if (!has_id(r))
            continue;
        ASSERT_FALSE(r.id_table.empty()) << label(r) << " carries an id but names no table for it";
        const auto id = demo_row(r.id_table);
        ASSERT_FALSE(id.empty()) << label(r) << ": the demo organisation has no row in " << r.id_table;
        const auto reply = app.send(std::string(http::method_name(r.verb)), path_of(r, id),
                                    r.body == body_kind::none ? "" : "{}", outsider);
        EXPECT_EQ(reply.status, 404) << label(r) << " " << reply.body;
        expect_envelope(reply, "not_found", label(r));
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no route carries an id";
}

TEST_F(EveryRoute, MalformedBodiesGetTheErrorEnvelope)
{
    int checked = 0;
    for (const auto& r : app.service().routes()) {
        if (r.body == body_kind::none)
            continue;
        const auto path = path_of(r, has_id(r) ? demo_row(r.id_table) : std::string());
        for (const std::string body : {"{\"unclosed\": ", "[1, 2]", "\"text\""}) {
            const auto reply = app.send(std::string(http::method_name(r.verb)), path, body,
                                        r.rule == access::anyone ? std::string() : admin);
            EXPECT_EQ(reply.status, 400) << label(r) << " with " << body << ": " << reply.body;
            expect_envelope(reply, "invalid_json", label(r) + " with " + body);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no route reads a body";
}

} // namespace
} // namespace quillet::service
