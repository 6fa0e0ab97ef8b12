#include "seed/seed.hpp"

#include "auth/auth_repository.hpp"
#include "common/ids.hpp"
#include "orgs/org_repository.hpp"

#include <cstdio>
#include <vector>

namespace quillet::service::seed {

namespace {
std::string ensure_org(db::connection& conn, const std::string& name, const std::string& domain,
                       const std::string& now) {
  orgs::org_repository repo(conn);
  if (auto id = repo.find_id_by_name(name)) return *id;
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
                          const std::string& email, const std::string& role, const std::string& now) {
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
                 {org_id, id, role, now});
  }
  return id;
}

// Inserts a named row once and answers its id; `table` is always a literal from this file.
std::string ensure_named(db::connection& conn, const std::string& table, const std::string& org_id,
                         const std::string& name, const std::string& columns, std::vector<db::value> values,
                         const std::string& now) {
  std::optional<std::string> id;
  conn.query("SELECT id FROM " + table + " WHERE org_id = ? AND name = ?", {org_id, name},
             [&](const db::row& r) { id = r.text(0); });
  if (id) return *id;
  id = new_uuid();
  std::string sql = "INSERT INTO " + table + " (id, org_id, name, created_at" + (columns.empty() ? "" : ", " + columns) +
                    ") VALUES (?, ?, ?, ?";
  for (std::size_t i = 0; i < values.size(); ++i) sql += ", ?";
  sql += ")";
  std::vector<db::value> params = {*id, org_id, name, now};
  params.insert(params.end(), values.begin(), values.end());
  conn.execute(sql, params);
  return *id;
}

void time_structure(db::connection& conn, const std::string& org_id, const std::vector<std::string>& people,
                    const std::string& now) {
  const auto billable = ensure_named(conn, "entry_types", org_id, "Billable work", "billable, paid, productive, system_key",
                                     {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::string("billable_work")}, now);
  const auto internal = ensure_named(conn, "entry_types", org_id, "Internal work", "billable, paid, productive, system_key",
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
  for (const auto& a : {activity{"Design", &billable, false}, activity{"Development", &billable, true},
                        activity{"Project management", &billable, false}, activity{"Internal meetings", &internal, false}}) {
    tasks.push_back(ensure_named(conn, "tasks", org_id, a.name, "entry_type_id, default_billable, is_default",
                                 {*a.entry_type, std::int64_t{a.entry_type == &billable ? 1 : 0},
                                  std::int64_t{a.is_default ? 1 : 0}},
                                 now));
  }
  // Design belongs to discovery work only.
  conn.execute("INSERT INTO task_phases (task_id, phase_id) VALUES (?, ?) ON CONFLICT DO NOTHING",
               {tasks[0], phases[0]});

  const auto acme = ensure_named(conn, "clients", org_id, "Acme Pty Ltd", "currency", {std::string("AUD")}, now);
  const auto globex = ensure_named(conn, "clients", org_id, "Globex Corporation", "currency", {std::string("USD")}, now);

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
  for (const auto& p : projects) {
    const auto id = ensure_named(conn, "projects", org_id, p.name,
                                 "code, client_id, type, bill_by, hourly_rate_minor, fee_minor",
                                 {std::string(p.code), db::optional_value(p.client), std::string(p.type),
                                  std::string(p.bill_by), db::optional_value(p.rate), db::optional_value(p.fee)},
                                 now);
    std::int64_t position = 0;
    for (const auto& phase : phases) {
      conn.execute("INSERT INTO project_phases (project_id, phase_id, sort_order) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
                   {id, phase, position++});
    }
    for (const auto& task : tasks) {
      conn.execute("INSERT INTO task_assignments (id, project_id, task_id, billable) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT DO NOTHING",
                   {new_uuid(), id, task, std::int64_t{std::string(p.type) == "non_billable" ? 0 : 1}});
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
      conn.execute("INSERT INTO user_assignments (id, project_id, user_id, is_project_manager) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT DO NOTHING",
                   {new_uuid(), id, people[i], std::int64_t{i == 1 ? 1 : 0}});
    }
  }
}
}  // namespace

void demo(db::connection& conn, const std::string& now) {
  db::transaction tx(conn);
  const auto org = ensure_org(conn, "Demo Studio", "demo.quillet.test", now);
  const std::vector<std::string> people = {
      ensure_person(conn, org, "Alex Admin", "admin@demo.quillet.test", "admin", now),
      ensure_person(conn, org, "Morgan Manager", "manager@demo.quillet.test", "manager", now),
      ensure_person(conn, org, "Sam Member", "member@demo.quillet.test", "member", now),
  };
  time_structure(conn, org, people, now);
  tx.commit();
}

void bench(db::connection& conn, const std::string& now) {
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
      people.push_back(ensure_person(conn, org, name, email, p == 1 ? "admin" : p <= 3 ? "manager" : "member", now));
    }
    time_structure(conn, org, people, now);
  }
  tx.commit();
}

}  // namespace quillet::service::seed
