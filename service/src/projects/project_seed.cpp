/*
 * Fills seeded organisations with sample clients, members and projects. add_seed_records runs once
 * per organisation: it ensures two clients and three baseline projects linked to every phase, task
 * and person. It then adds a richer demo set for studio organisations, or up to two thousand
 * generated projects for large-list ones. Steps look up existing rows by name or email first, or
 * insert with ON CONFLICT DO NOTHING, so a rerun skips projects that already exist.
 */
#include "projects/project_seed.hpp"

#include "common/ids.hpp"
#include "projects/client_repository.hpp"
#include "projects/project_repository.hpp"
#include "projects/structure_repository.hpp"
#include "seed/seed_context.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace quillet::service::projects {

namespace {
// Reuses a client of the same name, in which case `currency` is ignored; only a newly inserted
// client gets it.
std::string ensure_client(db::connection& conn, const std::string& org_id, const std::string& name,
                          const std::optional<std::string>& currency, const std::string& now)
{
    client_repository clients(conn);
    if (auto found = clients.find_by_name(org_id, name))
        return found->id;
    client_record c{new_uuid(), name, currency, true};
    clients.insert(org_id, c, now);
    return c.id;
}

// Users are found by email across all organisations, so an existing user keeps their name and is
// only given a membership here. An existing membership is left unchanged, with its role and rates.
std::string ensure_member(db::connection& conn, const std::string& org_id, const std::string& name,
                          const std::string& email, const std::string& now)
{
    auto id =
        conn.query_one("SELECT id FROM users WHERE email = ?", {email}, [](const db::row& r) { return r.text(0); });
    if (!id) {
        id = new_uuid();
        conn.execute(
            "INSERT INTO users (id, name, email, timezone, created_at) VALUES (?, ?, ?, 'Australia/Sydney', ?)",
            {*id, name, email, now});
    }
    conn.execute("INSERT INTO memberships (org_id, user_id, role, default_billable_rate_minor, cost_rate_minor, "
                 "created_at) VALUES (?, ?, 'member', 14000, 6500, ?) ON CONFLICT (org_id, user_id) DO NOTHING",
                 {org_id, *id, now});
    return *id;
}

// `table` is spliced into the SQL text, so callers pass table-name literals. The answer is nullopt
// when the organisation has no row of that name.
std::optional<std::string> find_id(db::connection& conn, const std::string& table, const std::string& org_id,
                                   const std::string& name)
{
    return conn.query_one("SELECT id FROM " + table + " WHERE org_id = ? AND name = ?", {org_id, name},
                          [](const db::row& r) { return r.text(0); });
}

// `person` indexes seed_demo_projects' staff list. budget_seconds is an hours budget in seconds,
// so 60 * 3600 is sixty hours.
struct staffing {
    std::size_t person;
    bool is_project_manager;
    std::optional<std::int64_t> budget_seconds;
};

// `task` and `phase` are names looked up in the organisation. rate and budget pass to the
// allocation unchanged.
struct activity {
    const char* task;
    const char* phase; // nullptr: any phase
    bool billable;
    std::optional<std::int64_t> rate;
    std::optional<std::int64_t> budget;
};

// Fields follow the order of the aggregate initialisers below. `client` is a short key that
// client_of resolves.
struct demo_project {
    const char* name;
    const char* code;
    const char* client; // nullptr: no client
    const char* type;
    const char* bill_by;
    std::optional<std::int64_t> rate;
    std::optional<std::int64_t> fee;
    const char* budget_by;
    std::optional<std::int64_t> budget_amount;
    bool monthly;
    std::optional<double> alert;
    const char* starts_on;
    const char* ends_on;
    std::vector<const char*> phases;
    std::vector<activity> activities;
    std::vector<staffing> people;
    bool archived;
};
} // namespace

void seed_demo_projects(db::connection& conn, const std::string& org_id, const std::vector<std::string>& people,
                        const std::string& now)
{
    // staff is the given people followed by the two members ensured here. With three given people,
    // indexes 3 and 4 are those two.
    auto staff = people;
    staff.push_back(ensure_member(conn, org_id, "Priya Patel", "priya@demo.quillet.test", now));
    staff.push_back(ensure_member(conn, org_id, "Jordan Lee", "jordan@demo.quillet.test", now));
    const auto acme = ensure_client(conn, org_id, "Acme Pty Ltd", std::string("AUD"), now);
    const auto globex = ensure_client(conn, org_id, "Globex Corporation", std::string("USD"), now);
    const auto initech = ensure_client(conn, org_id, "Initech Labs", std::string("NZD"), now);
    const auto harbour = ensure_client(conn, org_id, "Harbour Arts Trust", std::nullopt, now);
    // Any non-null key other than the first three resolves to the fourth client.
    const auto client_of = [&](const char* name) -> std::optional<std::string> {
        if (!name)
            return std::nullopt;
        const std::string n = name;
        return n == "Acme" ? acme : n == "Globex" ? globex : n == "Initech" ? initech : harbour;
    };

    const std::vector<demo_project> projects = {
        {"Brand refresh",
         "BRD",
         "Acme",
         "fixed",
         "project",
         std::nullopt,
         1'850'000,
         "project_hours",
         120 * 3600,
         false,
         80.0,
         "2026-02-02",
         "2026-06-30",
         {"Discovery", "Delivery"},
         {{"Design", "Discovery", true, std::nullopt, std::nullopt},
          {"Design", "Delivery", true, std::nullopt, std::nullopt},
          {"Project management", nullptr, true, std::nullopt, std::nullopt}},
         {{1, true, std::nullopt}, {3, false, 60 * 3600}},
         false},
        {"Support retainer",
         "SUP",
         "Globex",
         "tm",
         "people",
         std::nullopt,
         std::nullopt,
         "project_hours",
         20 * 3600,
         true,
         90.0,
         "2026-01-01",
         nullptr,
         {"Support"},
         {{"Development", "Support", true, std::nullopt, std::nullopt},
          {"Project management", nullptr, true, std::nullopt, std::nullopt}},
         {{1, true, std::nullopt}, {4, false, std::nullopt}},
         false},
        {"Data platform",
         "DAT",
         "Initech",
         "tm",
         "tasks",
         std::nullopt,
         std::nullopt,
         "task_hours",
         std::nullopt,
         false,
         75.0,
         "2026-03-02",
         "2026-11-27",
         {"Discovery", "Delivery", "Support"},
         {{"Design", "Discovery", true, 17500, 40 * 3600},
          {"Development", "Delivery", true, 16000, 300 * 3600},
          {"Development", "Support", true, 15000, 80 * 3600},
          {"Project management", nullptr, true, 14000, 50 * 3600}},
         {{0, false, std::nullopt}, {1, true, std::nullopt}, {3, false, std::nullopt}, {4, false, std::nullopt}},
         false},
        {"Gallery website",
         "GAL",
         "Harbour",
         "tm",
         "project",
         13500,
         std::nullopt,
         "project_fees",
         2'400'000,
         false,
         std::nullopt,
         "2026-04-06",
         "2026-08-28",
         {"Discovery", "Delivery"},
         {{"Design", "Discovery", true, std::nullopt, std::nullopt},
          {"Development", "Delivery", true, std::nullopt, std::nullopt},
          {"Internal meetings", nullptr, false, std::nullopt, std::nullopt}},
         {{1, true, std::nullopt}, {3, false, std::nullopt}},
         false},
        {"Studio training",
         "TRN",
         nullptr,
         "non_billable",
         "none",
         std::nullopt,
         std::nullopt,
         "person_hours",
         std::nullopt,
         true,
         std::nullopt,
         nullptr,
         nullptr,
         {},
         {{"Internal meetings", nullptr, false, std::nullopt, std::nullopt}},
         {{0, false, 4 * 3600}, {1, true, 4 * 3600}, {3, false, 4 * 3600}, {4, false, 4 * 3600}},
         false},
        {"Annual report 2025",
         "AR25",
         "Acme",
         "fixed",
         "project",
         std::nullopt,
         950'000,
         "none",
         std::nullopt,
         false,
         std::nullopt,
         "2025-09-01",
         "2025-12-19",
         {"Delivery"},
         {{"Design", "Delivery", true, std::nullopt, std::nullopt}},
         {{1, true, std::nullopt}, {3, false, std::nullopt}},
         true},
    };

    project_repository repo(conn);
    structure_repository structure(conn);
    for (const auto& d : projects) {
        // An existing project of this name is left as it is, phases and people included.
        if (find_id(conn, "projects", org_id, d.name))
            continue;
        project_record p;
        p.id = new_uuid();
        p.name = d.name;
        p.code = std::string(d.code);
        p.client_id = client_of(d.client);
        p.type = d.type;
        p.bill_by = d.bill_by;
        p.hourly_rate_minor = d.rate;
        p.fee_minor = d.fee;
        p.budget_by = d.budget_by;
        p.budget_amount = d.budget_amount;
        p.budget_is_monthly = d.monthly;
        p.over_budget_pct = d.alert;
        // A null date in the table leaves the field unset.
        if (d.starts_on)
            p.starts_on = std::string(d.starts_on);
        if (d.ends_on)
            p.ends_on = std::string(d.ends_on);
        repo.insert(org_id, p, now);
        std::int64_t order = 0;
        // Phases not found in the catalogue are skipped, and `order` advances only for those
        // found, so sort orders stay consecutive.
        for (const char* phase : d.phases) {
            if (auto id = find_id(conn, "phases", org_id, phase))
                structure.add_project_phase(p.id, *id, order++);
        }
        for (const auto& a : d.activities) {
            const auto task = find_id(conn, "tasks", org_id, a.task);
            // An activity whose task is not in the organisation is dropped.
            if (!task)
                continue;
            activity_allocation allocation;
            allocation.task_id = *task;
            // Without a phase name the allocation covers any phase; a named phase that is not
            // found also leaves phase_id empty.
            if (a.phase)
                allocation.phase_id = find_id(conn, "phases", org_id, a.phase);
            // A non_billable project makes every activity non-billable, whatever the table says.
            allocation.billable = a.billable && std::string(d.type) != "non_billable";
            allocation.hourly_rate_minor = a.rate;
            allocation.budget_amount = a.budget;
            structure.add_activity(p.id, allocation);
        }
        for (const auto& s : d.people) {
            structure.add_person(p.id, staff[s.person], s.is_project_manager);
            // Updates the user_assignments row for this project and person, so the budget lands
            // only if add_person has created that row.
            if (s.budget_seconds) {
                conn.execute("UPDATE user_assignments SET budget_amount = ? WHERE project_id = ? AND user_id = ?",
                             {*s.budget_seconds, p.id, staff[s.person]});
            }
        }
        // Archived last, after its phases, activities and people are in place.
        if (d.archived)
            repo.set_archived(org_id, p.id, now);
    }
}

// Generates fifty clients of forty projects each. Attributes cycle with n. For n = 12: fixed,
// bill_by project, fee 1,000,000 + 50,000 × 12 = 1,600,000, and a 100-hour budget, since 12 is a
// multiple of 4. For n = 10: tm, bill_by tasks, rate 12000 + 500 × 2 = 13000, and archived.
void seed_bench_projects(db::connection& conn, const std::string& org_id, const std::string& now)
{
    project_repository repo(conn);
    static const char* const types[] = {"fixed", "tm", "non_billable"};
    static const char* const bill_by[] = {"project", "tasks", "people", "none"};
    for (int c = 1; c <= 50; ++c) {
        char client_name[40];
        // Zero-padding keeps names in numeric order when sorted as text, e.g. 02 before 10.
        std::snprintf(client_name, sizeof client_name, "Bench Client %02d", c);
        const auto client = ensure_client(conn, org_id, client_name, std::nullopt, now);
        for (int n = 1; n <= 40; ++n) {
            char name[48], code[16];
            std::snprintf(name, sizeof name, "Client %02d project %02d", c, n);
            std::snprintf(code, sizeof code, "C%02dP%02d", c, n);
            // Skipped by name, so a rerun adds only the missing projects.
            if (find_id(conn, "projects", org_id, name))
                continue;
            project_record p;
            p.id = new_uuid();
            p.name = name;
            p.code = std::string(code);
            p.client_id = client;
            p.type = types[n % 3];
            // n % 3 never reaches "none" in bill_by; only non_billable projects get it.
            p.bill_by = p.type == "non_billable" ? "none" : bill_by[n % 3];
            if (p.type == "tm")
                p.hourly_rate_minor = 12000 + 500 * (n % 8);
            if (p.type == "fixed")
                p.fee_minor = 1'000'000 + 50'000 * n;
            p.budget_by = n % 4 == 0 ? "project_hours" : "none";
            if (n % 4 == 0)
                p.budget_amount = 100 * 3600;
            repo.insert(org_id, p, now);
            // One in ten is finished and archived, as in a studio's history.
            if (n % 10 == 0)
                repo.set_archived(org_id, p.id, now);
        }
    }
}

// For every organisation, ensures two clients with currencies, then three baseline projects by
// name, each linked to all of that organisation's phases, tasks and people.
void add_seed_records(seed::context& ctx)
{
    struct project {
        const char* name;
        const char* code;
        const char* client;
        const char* type;
        const char* bill_by;
        std::optional<std::int64_t> rate;
        std::optional<std::int64_t> fee;
    };
    static const project projects[] = {
        {"Website redesign", "WEB", "Acme Pty Ltd", "tm", "project", 16000, std::nullopt},
        {"Mobile app", "APP", "Globex Corporation", "fixed", "tasks", std::nullopt, 4500000},
        {"Internal operations", "OPS", nullptr, "non_billable", "none", std::nullopt, std::nullopt},
    };
    for (const auto& org : ctx.orgs()) {
        ctx.ensure_named(org, "clients", "Acme Pty Ltd", "currency", {std::string("AUD")});
        ctx.ensure_named(org, "clients", "Globex Corporation", "currency", {std::string("USD")});
        const auto phases = ctx.ids(org, "phases");
        const auto tasks = ctx.ids(org, "tasks");
        // The organisation's first manager manages every project.
        const auto manager = std::find_if(org.people.begin(), org.people.end(),
                                          [](const seed::person& p) { return p.role == auth::role::manager; });
        for (const auto& p : projects) {
            std::optional<std::string> client;
            if (p.client)
                client = ctx.id(org, "clients", p.client);
            const auto id = ctx.ensure_named(
                org, "projects", p.name, "code, client_id, type, bill_by, hourly_rate_minor, fee_minor",
                {std::string(p.code), db::optional_value(client), std::string(p.type), std::string(p.bill_by),
                 db::optional_value(p.rate), db::optional_value(p.fee)});
            // Restarts for each project, so each gets phases ordered from 0 in ctx.ids order.
            std::int64_t position = 0;
            for (const auto& phase : phases) {
                ctx.conn().execute("INSERT INTO project_phases (org_id, project_id, phase_id, sort_order) "
                                   "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
                                   {org.id, id, phase, position++});
            }
            for (const auto& task : tasks) {
                ctx.conn().execute(
                    "INSERT INTO task_assignments (id, org_id, project_id, task_id, billable) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    {new_uuid(), org.id, id, task, std::int64_t{std::string(p.type) == "non_billable" ? 0 : 1}});
            }
            // When the organisation has no manager, `manager` is end(), which no person iterator
            // equals, so every allocation is made without the flag.
            for (auto person = org.people.begin(); person != org.people.end(); ++person) {
                ctx.conn().execute("INSERT INTO user_assignments (id, org_id, project_id, user_id, is_project_manager) "
                                   "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                                   {new_uuid(), org.id, id, person->id, std::int64_t{person == manager ? 1 : 0}});
            }
        }
        // Other kinds of organisation get only the baseline projects.
        if (org.work == seed::client_work::studio) {
            std::vector<std::string> people;
            for (const auto& person : org.people)
                people.push_back(person.id);
            seed_demo_projects(ctx.conn(), org.id, people, ctx.now());
        } else if (org.work == seed::client_work::large_list) {
            seed_bench_projects(ctx.conn(), org.id, ctx.now());
        }
    }
}

} // namespace quillet::service::projects
