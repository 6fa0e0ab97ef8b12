/*
 * Seeds demo and benchmark data sets. demo() and bench() describe organisations and their people,
 * then run() applies each resource's seed inside one transaction, in the order seeding_order()
 * derives from the names each seed lists in `after`. The context those seeds share inserts named
 * rows only when they are missing and records every id it answers. A later seed can then look
 * those records up through id() or ids(). Lookups see only records ensured during this run, so a
 * seed that needs another seed's records must name that seed in `after`.
 */
#include "seed/seed.hpp"

#include "common/ids.hpp"
#include "seed/seed_context.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quillet::service::seed {

context::context(db::connection& conn, std::string now, std::vector<organisation> orgs)
    : m_conn(conn), m_now(std::move(now)), m_orgs(std::move(orgs))
{
}

// The name is looked up in the organisation first. On a hit nothing is written, but the id is
// still recorded, so id() finds rows left by an earlier run. Example: columns "client_id,
// archived" with two values builds "INSERT INTO t (id, org_id, name, created_at, client_id,
// archived) VALUES (?, ?, ?, ?, ?, ?)".
std::string context::ensure_named(const organisation& org, const std::string& table, const std::string& name,
                                  const std::string& columns, std::vector<db::value> values)
{
    std::optional<std::string> id;
    m_conn.query("SELECT id FROM " + table + " WHERE org_id = ? AND name = ?", {org.id, name},
                 [&](const db::row& r) { id = r.text(0); });
    if (!id) {
        id = new_uuid();
        std::string sql = "INSERT INTO " + table + " (id, org_id, name, created_at" +
                          (columns.empty() ? "" : ", " + columns) + ") VALUES (?, ?, ?, ?";
        // Each value gets one placeholder, so `values` must line up one for one with the names in
        // `columns`.
        for (std::size_t i = 0; i < values.size(); ++i)
            sql += ", ?";
        sql += ")";
        std::vector<db::value> params = {*id, org.id, name, m_now};
        params.insert(params.end(), values.begin(), values.end());
        m_conn.execute(sql, params);
    }
    // The id is recorded whether the row was found or inserted. id() answers the first entry that
    // matches.
    m_named.push_back({org.id, table, name, *id});
    return *id;
}

// This is a linear scan of every id recorded in this run, across all organisations and tables.
const std::string& context::id(const organisation& org, std::string_view table, std::string_view name) const
{
    for (const auto& n : m_named) {
        if (n.org_id == org.id && n.table == table && n.name == name)
            return n.id;
    }
    throw std::logic_error("no seeded " + std::string(table) + " record named " + std::string(name) +
                           "; its seed must run first");
}

std::vector<std::string> context::ids(const organisation& org, std::string_view table) const
{
    std::vector<std::string> found;
    for (const auto& n : m_named) {
        if (n.org_id == org.id && n.table == table)
            found.push_back(n.id);
    }
    return found;
}

// Resources without an add seed are dropped. Then every `after` name is checked against the rest.
// Each pass takes the first waiting resource whose `after` names are all placed, which keeps list
// order among ready ones. Example: list A (after B), B, C gives B, then A, then C.
std::vector<const resource*> seeding_order(const std::vector<resource>& list)
{
    std::vector<const resource*> waiting;
    for (const auto& r : list) {
        if (r.seed.add)
            waiting.push_back(&r);
    }
    for (const auto* r : waiting) {
        for (const auto name : r->seed.after) {
            if (std::none_of(waiting.begin(), waiting.end(), [&](const resource* o) { return o->name == name; }))
                throw std::logic_error(std::string(r->name) + " seeds after " + std::string(name) +
                                       ", which is not a resource that seeds records");
        }
    }
    std::vector<const resource*> order;
    auto placed = [&](std::string_view name) {
        return std::any_of(order.begin(), order.end(), [&](const resource* o) { return o->name == name; });
    };
    while (!waiting.empty()) {
        const auto ready = std::find_if(waiting.begin(), waiting.end(), [&](const resource* r) {
            return std::all_of(r->seed.after.begin(), r->seed.after.end(), placed);
        });
        // No waiting resource is ready, so the rest wait on each other. The message lists
        // everything still waiting, not only the members of the cycle.
        if (ready == waiting.end()) {
            std::string names;
            for (const auto* r : waiting)
                names += (names.empty() ? "" : ", ") + std::string(r->name);
            throw std::logic_error("the seeds of " + names + " wait for each other");
        }
        order.push_back(*ready);
        waiting.erase(ready);
    }
    return order;
}

namespace {
// commit() is reached only after every seed has returned. The organisations move into the context,
// where seeds fill in their ids.
void run(db::connection& conn, const std::string& now, std::vector<organisation> orgs)
{
    db::transaction tx(conn);
    context ctx(conn, now, std::move(orgs));
    for (const auto* r : seeding_order(resources()))
        r->seed.add(ctx);
    tx.commit();
}

// The first person of each benchmark organisation administers it, the next two manage.
auth::role bench_role(int person_number)
{
    // Example: person 1 is admin, persons 2 and 3 are managers, and persons 4 to 10 are members.
    return person_number == 1 ? auth::role::admin : person_number <= 3 ? auth::role::manager : auth::role::member;
}
} // namespace

void demo(db::connection& conn, const std::string& now)
{
    // The fields in order are name, domain, no people yet, 5 weekdays of time, favourites on, and
    // an id left for the organisation seed.
    organisation studio{"Demo Studio", "demo.quillet.test", {}, 5, true, {}};
    studio.people = {
        {"Alex Admin", "admin@demo.quillet.test", auth::role::admin, {}},
        {"Morgan Manager", "manager@demo.quillet.test", auth::role::manager, {}},
        {"Sam Member", "member@demo.quillet.test", auth::role::member, {}},
    };
    studio.work = client_work::studio;
    run(conn, now, {studio});
}

void bench(db::connection& conn, const std::string& now)
{
    std::vector<organisation> orgs;
    // 50 organisations of 10 people each. Every organisation gets bench_entries_per_person / 2 =
    // 200 weekdays of time, and no favourites.
    for (int o = 1; o <= 50; ++o) {
        char org_name[32], domain[48];
        // %02d pads to two digits, for example "Bench Org 07" and "bench07.quillet.test".
        std::snprintf(org_name, sizeof org_name, "Bench Org %02d", o);
        std::snprintf(domain, sizeof domain, "bench%02d.quillet.test", o);
        // Two entries a day: 400 per person over 200 weekdays, 200,000 in all.
        organisation org{org_name, domain, {}, bench_entries_per_person / 2, false, {}};
        for (int p = 1; p <= 10; ++p) {
            char name[32], email[80];
            std::snprintf(name, sizeof name, "Bench Person %02d-%02d", o, p);
            std::snprintf(email, sizeof email, "person%02d@%s", p, domain);
            org.people.push_back({name, email, bench_role(p), {}});
        }
        // The organisation the benchmarks sign in to also runs a long project list.
        if (o == 7)
            org.work = client_work::large_list;
        orgs.push_back(std::move(org));
    }
    run(conn, now, std::move(orgs));
}

} // namespace quillet::service::seed
