#include "seed/seed.hpp"

#include "auth/auth_repository.hpp"
#include "catalog/catalog_seed.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "favourites/favourite_repository.hpp"
#include "orgs/org_repository.hpp"
#include "project_templates/template_seed.hpp"
#include "projects/project_seed.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_repository.hpp"
#include "time_entries/time_entry_service.hpp"

#include <cstdio>
#include <vector>

namespace quillet::service::seed {

namespace {
std::string ensure_org(db::connection& conn, const std::string& name, const std::string& domain, const std::string& now)
{
    orgs::org_repository repo(conn);
    if (auto id = repo.find_id_by_name(name))
        return *id;
    orgs::org_record org;
    org.id = new_uuid();
    org.name = name;
    org.email_domain = domain;
    org.timezone = "Australia/Sydney";
    org.default_currency = "AUD";
    org.active_currencies_json = R"(["AUD","USD"])";
    org.created_at = now;
    repo.insert(org);
    // A seeded organisation has finished the setup guide so it opens on a working product.
    repo.update(org.id, {{"onboarding_completed_at", now}, {"default_hourly_rate_minor", std::int64_t{15000}}});
    return org.id;
}

std::string ensure_person(db::connection& conn, const std::string& org_id, const std::string& name,
                          const std::string& email, auth::role role, const std::string& now)
{
    auth::auth_repository repo(conn);
    std::string id;
    if (auto existing = repo.find_user_by_email(email)) {
        id = existing->id;
    } else {
        auth::user_record user;
        user.id = new_uuid();
        user.name = name;
        user.email = email;
        user.timezone = "Australia/Sydney";
        repo.insert_user(user, now);
        id = user.id;
    }
    if (!repo.membership(org_id, id)) {
        conn.execute("INSERT INTO memberships (org_id, user_id, role, created_at) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (org_id, user_id) DO NOTHING",
                     {org_id, id, std::string(auth::role_name(role)), now});
    }
    return id;
}

// Inserts a named row once and answers its id; `table` is always a literal from this file.
std::string ensure_named(db::connection& conn, const std::string& table, const std::string& org_id,
                         const std::string& name, const std::string& columns, std::vector<db::value> values,
                         const std::string& now)
{
    std::optional<std::string> id;
    conn.query("SELECT id FROM " + table + " WHERE org_id = ? AND name = ?", {org_id, name},
               [&](const db::row& r) { id = r.text(0); });
    if (id)
        return *id;
    id = new_uuid();
    std::string sql = "INSERT INTO " + table + " (id, org_id, name, created_at" +
                      (columns.empty() ? "" : ", " + columns) + ") VALUES (?, ?, ?, ?";
    for (std::size_t i = 0; i < values.size(); ++i)
        sql += ", ?";
    sql += ")";
    std::vector<db::value> params = {*id, org_id, name, now};
    params.insert(params.end(), values.begin(), values.end());
    conn.execute(sql, params);
    return *id;
}

// The ids seeded time refers to.
struct structure {
    std::vector<std::string> phases;   // Discovery, Delivery, Support
    std::vector<std::string> tasks;    // Design, Development, Project management, Internal meetings
    std::vector<std::string> projects; // Website redesign, Mobile app, Internal operations
};

structure time_structure(db::connection& conn, const std::string& org_id, const std::vector<std::string>& people,
                         const std::string& now)
{
    const auto billable =
        ensure_named(conn, "entry_types", org_id, "Billable work", "billable, paid, productive, system_key",
                     {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::string("billable_work")}, now);
    const auto internal =
        ensure_named(conn, "entry_types", org_id, "Internal work", "billable, paid, productive, system_key",
                     {std::int64_t{0}, std::int64_t{1}, std::int64_t{1}, std::string("internal_work")}, now);
    ensure_named(conn, "entry_types", org_id, "Leave", "billable, paid, productive, system_key",
                 {std::int64_t{0}, std::int64_t{1}, std::int64_t{0}, std::string("leave")}, now);

    std::vector<std::string> phases;
    std::int64_t order = 0;
    for (const char* name : {"Discovery", "Delivery", "Support"}) {
        phases.push_back(ensure_named(conn, "phases", org_id, name, "sort_order", {order++}, now));
    }

    struct activity {
        const char* name;
        const std::string* entry_type;
        bool is_default;
    };
    std::vector<std::string> tasks;
    for (const auto& a :
         {activity{"Design", &billable, false}, activity{"Development", &billable, true},
          activity{"Project management", &billable, false}, activity{"Internal meetings", &internal, false}}) {
        tasks.push_back(ensure_named(
            conn, "tasks", org_id, a.name, "entry_type_id, default_billable, is_default",
            {*a.entry_type, std::int64_t{a.entry_type == &billable ? 1 : 0}, std::int64_t{a.is_default ? 1 : 0}}, now));
    }
    // Design belongs to discovery work only.
    conn.execute("INSERT INTO task_phases (task_id, phase_id) VALUES (?, ?) ON CONFLICT DO NOTHING",
                 {tasks[0], phases[0]});

    const auto acme = ensure_named(conn, "clients", org_id, "Acme Pty Ltd", "currency", {std::string("AUD")}, now);
    const auto globex =
        ensure_named(conn, "clients", org_id, "Globex Corporation", "currency", {std::string("USD")}, now);

    struct project {
        const char* name;
        const char* code;
        std::optional<std::string> client;
        const char* type;
        const char* bill_by;
        std::optional<std::int64_t> rate;
        std::optional<std::int64_t> fee;
    };
    const std::vector<project> projects = {
        {"Website redesign", "WEB", acme, "tm", "project", 16000, std::nullopt},
        {"Mobile app", "APP", globex, "fixed", "tasks", std::nullopt, 4500000},
        {"Internal operations", "OPS", std::nullopt, "non_billable", "none", std::nullopt, std::nullopt},
    };
    std::vector<std::string> project_ids;
    for (const auto& p : projects) {
        const auto id = ensure_named(conn, "projects", org_id, p.name,
                                     "code, client_id, type, bill_by, hourly_rate_minor, fee_minor",
                                     {std::string(p.code), db::optional_value(p.client), std::string(p.type),
                                      std::string(p.bill_by), db::optional_value(p.rate), db::optional_value(p.fee)},
                                     now);
        std::int64_t position = 0;
        for (const auto& phase : phases) {
            conn.execute(
                "INSERT INTO project_phases (project_id, phase_id, sort_order) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
                {id, phase, position++});
        }
        for (const auto& task : tasks) {
            conn.execute(
                "INSERT INTO task_assignments (id, org_id, project_id, task_id, billable) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT DO NOTHING",
                {new_uuid(), org_id, id, task, std::int64_t{std::string(p.type) == "non_billable" ? 0 : 1}});
        }
        for (std::size_t i = 0; i < people.size(); ++i) {
            conn.execute(
                "INSERT INTO user_assignments (id, project_id, user_id, is_project_manager) VALUES (?, ?, ?, ?) "
                "ON CONFLICT DO NOTHING",
                {new_uuid(), id, people[i], std::int64_t{i == 1 ? 1 : 0}});
        }
        project_ids.push_back(id);
    }
    return {phases, tasks, project_ids};
}

// A combination someone works on, by position in the seeded structure.
struct usual_work {
    std::size_t project;
    std::optional<std::size_t> phase;
    std::size_t task;
    std::int64_t seconds;
    const char* notes;
};

time_entries::combination resolve(db::connection& conn, const auth::principal& person, const structure& s,
                                  const usual_work& w)
{
    std::optional<std::string> phase;
    if (w.phase)
        phase = s.phases[*w.phase];
    return time_entries::resolve_combination(conn, person, {s.projects[w.project], s.tasks[w.task], phase, {}, {}});
}

bool has_entries(db::connection& conn, const std::string& user_id)
{
    bool any = false;
    conn.query("SELECT 1 FROM time_entries WHERE user_id = ? LIMIT 1", {user_id}, [&](const db::row&) { any = true; });
    return any;
}

// Stopped entries for `person` on each of `days` (newest first), cycling through `work`; made only
// when the person has no time yet, so seeding again adds nothing.
void seed_entries(db::connection& conn, const auth::principal& person, const structure& s,
                  const std::vector<usual_work>& work, const std::vector<day_number>& days, std::size_t per_day,
                  const std::string& now)
{
    if (has_entries(conn, person.user_id))
        return;
    std::vector<time_entries::combination> resolved;
    for (const auto& w : work)
        resolved.push_back(resolve(conn, person, s, w));
    time_entries::time_entry_repository repo(conn);
    std::size_t next = 0;
    for (const auto day : days) {
        for (std::size_t n = 0; n < per_day; ++n, ++next) {
            const auto& w = work[next % work.size()];
            const auto& c = resolved[next % work.size()];
            repo.insert(time_entries::make_entry(person, c, format_date(day), w.seconds, std::string(w.notes), now));
        }
    }
}

const std::vector<usual_work>& usual_week()
{
    static const std::vector<usual_work> work = {
        {0, 0, 0, 3 * 3600, "Wireframes for the new home page"},
        {1, 1, 1, 4 * 3600 + 1800, "Sign-in screens"},
        {0, 1, 1, 2 * 3600, "Checkout fixes"},
        {2, std::nullopt, 3, 3600, "Team planning"},
    };
    return work;
}

void seed_favourites(db::connection& conn, const auth::principal& person, const structure& s, const std::string& now)
{
    favourites::favourite_repository repo(conn);
    if (repo.count(person.org_id, person.user_id) > 0)
        return;
    struct favourite {
        usual_work work;
        const char* label;
        std::optional<std::int64_t> duration;
    };
    const std::vector<favourite> list = {
        {{0, 0, 0, 0, "Design review"}, "Website design", std::nullopt},
        {{1, 1, 1, 0, "Feature work"}, "", 2 * 3600},
        {{2, std::nullopt, 3, 0, "Stand-up"}, "Stand-up", 15 * 60},
    };
    for (const auto& f : list) {
        resolve(conn, person, s, f.work); // the favourite must be usable when seeded
        favourites::favourite_record r;
        r.id = new_uuid();
        r.org_id = person.org_id;
        r.user_id = person.user_id;
        r.project_id = s.projects[f.work.project];
        if (f.work.phase)
            r.phase_id = s.phases[*f.work.phase];
        r.task_id = s.tasks[f.work.task];
        r.label = f.label;
        r.default_duration_seconds = f.duration;
        r.notes = std::string(f.work.notes);
        r.created_at = now;
        repo.insert(r);
    }
}

// The `count` weekdays before and including the day of `now`, newest first.
std::vector<day_number> recent_weekdays(const std::string& now, std::size_t count)
{
    const auto at = parse_iso8601(now);
    day_number day = at ? day_of(*at) : 0;
    std::vector<day_number> days;
    for (; days.size() < count; --day) {
        if (iso_weekday(day) <= 5)
            days.push_back(day);
    }
    return days;
}

// The first person of each benchmark organisation administers it, the next two manage.
auth::role bench_role(int person_number)
{
    return person_number == 1 ? auth::role::admin : person_number <= 3 ? auth::role::manager : auth::role::member;
}
} // namespace

void demo(db::connection& conn, const std::string& now)
{
    db::transaction tx(conn);
    const auto org = ensure_org(conn, "Demo Studio", "demo.quillet.test", now);
    const std::vector<std::string> people = {
        ensure_person(conn, org, "Alex Admin", "admin@demo.quillet.test", auth::role::admin, now),
        ensure_person(conn, org, "Morgan Manager", "manager@demo.quillet.test", auth::role::manager, now),
        ensure_person(conn, org, "Sam Member", "member@demo.quillet.test", auth::role::member, now),
    };
    const auto s = time_structure(conn, org, people, now);
    projects::seed_demo_projects(conn, org, people, now);
    project_templates::seed_demo_templates(conn, org, people[0], people[1], now);
    catalog::seed_demo_structure(conn, org, now);
    const auth::role roles[] = {auth::role::admin, auth::role::manager, auth::role::member};
    for (std::size_t i = 0; i < people.size(); ++i) {
        const auth::principal person{people[i], org, roles[i], ""};
        seed_favourites(conn, person, s, now);
        seed_entries(conn, person, s, usual_week(), recent_weekdays(now, 5), 2, now);
    }
    tx.commit();
}

void bench(db::connection& conn, const std::string& now)
{
    db::transaction tx(conn);
    for (int o = 1; o <= 50; ++o) {
        char org_name[32], domain[48];
        std::snprintf(org_name, sizeof org_name, "Bench Org %02d", o);
        std::snprintf(domain, sizeof domain, "bench%02d.quillet.test", o);
        const auto org = ensure_org(conn, org_name, domain, now);
        std::vector<std::string> people;
        for (int p = 1; p <= 10; ++p) {
            char name[32], email[80];
            std::snprintf(name, sizeof name, "Bench Person %02d-%02d", o, p);
            std::snprintf(email, sizeof email, "person%02d@%s", p, domain);
            people.push_back(ensure_person(conn, org, name, email, bench_role(p), now));
        }
        const auto s = time_structure(conn, org, people, now);
        if (o == 1)
            projects::seed_bench_projects(conn, org, now);
        // 400 entries per person, two a day over 200 weekdays: 200,000 in all.
        for (std::size_t p = 0; p < people.size(); ++p) {
            const auth::principal person{people[p], org, bench_role(static_cast<int>(p) + 1), ""};
            seed_entries(conn, person, s, usual_week(), recent_weekdays(now, bench_entries_per_person / 2), 2, now);
        }
    }
    tx.commit();
}

} // namespace quillet::service::seed
