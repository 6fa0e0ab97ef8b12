/*
 * Fixture that starts a test service seeded with the demo data and mints access tokens for its
 * admin, manager and member accounts. It also offers the helpers the tests rely on: seeded row ids
 * looked up by name, raw SQL run on a connection from the service's database, today's date from
 * the service clock, and valid entry and timer bodies. Members initialise in declaration order, so
 * app exists before any token is requested.
 */
#pragma once

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillet::service::testing {

// The demo organisation signed in as its three people, with the seeded records' ids by name.
class demo_time : public ::testing::Test {
protected:
    // The config callback selects the demo seed, which every name lookup below depends on.
    test_service app{[](config& c) { c.seed = "demo"; }};
    std::string admin = app.access_token_for("admin@demo.quillet.test");
    std::string manager = app.access_token_for("manager@demo.quillet.test");
    std::string member = app.access_token_for("member@demo.quillet.test");

    // Id of the row named `name` in `table` (a literal of the test).
    std::string id_of(const std::string& table, const std::string& name, const std::string& column = "name")
    {
        // table and column are spliced into the SQL text while only name is bound. An id left
        // empty means no row matched; it is reported as a failure without stopping the test.
        std::string id;
        sql("SELECT id FROM " + table + " WHERE " + column + " = ?", {name}, [&](const db::row& r) { id = r.text(0); });
        EXPECT_FALSE(id.empty()) << table << " " << name;
        return id;
    }
    std::string website() { return id_of("projects", "Website redesign"); }
    std::string mobile() { return id_of("projects", "Mobile app"); }
    std::string operations() { return id_of("projects", "Internal operations"); }
    std::string design() { return id_of("tasks", "Design"); }
    std::string development() { return id_of("tasks", "Development"); }
    std::string meetings() { return id_of("tasks", "Internal meetings"); }
    std::string discovery() { return id_of("phases", "Discovery"); }
    std::string delivery() { return id_of("phases", "Delivery"); }
    std::string user_id(const std::string& email) { return id_of("users", email, "email"); }

    template <typename Visit>
    void sql(const std::string& text, const std::vector<db::value>& params, Visit visit)
    {
        // Each helper acquires its own connection for its single statement.
        auto conn = app.service().database().acquire();
        conn->query(text, params, visit);
    }
    void exec(const std::string& text, const std::vector<db::value>& params = {})
    {
        auto conn = app.service().database().acquire();
        conn->execute(text, params);
    }
    std::int64_t count(const std::string& text, const std::vector<db::value>& params = {})
    {
        // With no rows the result stays 0; with several rows the last visited one wins.
        std::int64_t n = 0;
        sql(text, params, [&](const db::row& r) { n = r.integer(0); });
        return n;
    }

    // Dates come from the service clock, so advancing it in a test moves today as well.
    std::string today() { return format_date(day_of(app.time().now())); }
    std::string days_from_today(int days) { return format_date(day_of(app.time().now()) + days); }

    // A complete entry body on Website redesign / Discovery / Design.
    nlohmann::json entry_body(const std::string& date, std::int64_t seconds)
    {
        // Every call draws a fresh idempotency_key, so two bodies from this helper never count as
        // a retry.
        return {{"project_id", website()},  {"task_id", design()}, {"phase_id", discovery()},      {"spent_date", date},
                {"hours_seconds", seconds}, {"notes", "Sketches"}, {"idempotency_key", new_uuid()}};
    }
    nlohmann::json timer_body()
    {
        // The timer body carries no hours_seconds; a test adds one when it wants the start
        // back-dated.
        return {{"project_id", mobile()},
                {"task_id", development()},
                {"phase_id", delivery()},
                {"spent_date", today()},
                {"notes", nullptr}};
    }
};

} // namespace quillet::service::testing
