/*
 * Seeds catalog data for demo organisations. add_seed_records gives every org three entry types,
 * three phases and four activities, inserted through ensure_named and linked by the ids it
 * returns. add_demo_structure then, for studio orgs only, builds on those rows and on seeded
 * projects and users. It adds phases, entry types and activities, attaches phases to projects,
 * allocates activities, gives one person a project rate, and sets terms on phase scopes. Each
 * helper first looks for an existing row by name or key and returns it, so repeated runs reuse
 * rows instead of inserting them again.
 */
#include "catalog/catalog_seed.hpp"

#include "activities/activity_repository.hpp"
#include "allocations/allocation_repository.hpp"
#include "common/ids.hpp"
#include "phases/phase_repository.hpp"
#include "projects/phase_names.hpp"
#include "seed/seed_context.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::service::catalog {

namespace {
std::string id_named(db::connection& conn, const char* table_sql, const std::string& org_id, const std::string& name)
{
    // An empty id means no row matched. Callers test for that before wiring projects.
    return conn.query_one(table_sql, {org_id, name}, [](const db::row& r) { return r.text(0); }).value_or("");
}

std::string phase(phases::phase_repository& repo, const std::string& org_id, const std::string& name,
                  const std::string& now, bool archived = false)
{
    // An existing phase is returned as is. The archived flag is applied only when the phase is
    // first created.
    if (auto found = repo.find_by_name(org_id, name))
        return found->id;
    phases::phase_record p{new_uuid(), name, repo.next_catalog_position(org_id), std::nullopt, std::nullopt};
    repo.insert(org_id, p, now);
    if (archived)
        repo.set_archived(p.id, now);
    return p.id;
}

std::string entry_type(activities::activity_repository& repo, const std::string& org_id, const std::string& name,
                       bool billable, bool paid, bool productive, const std::string& now)
{
    // The bool arguments are in the order billable, paid, productive, matching entry_type_record.
    if (auto found = repo.entry_type_named(org_id, name))
        return *found;
    activities::entry_type_record t{new_uuid(), name, billable, paid, productive, std::nullopt, std::nullopt};
    repo.insert_entry_type(org_id, t, now);
    return t.id;
}

// rate is a default hourly rate in minor units. phase_ids is copied to the new activity's phase
// list.
struct activity_seed {
    const char* name;
    std::string entry_type_id;
    bool billable;
    std::optional<std::int64_t> rate;
    std::vector<std::string> phase_ids;
    bool archived = false;
};

std::string activity(activities::activity_repository& repo, const std::string& org_id, const activity_seed& a,
                     const std::string& now)
{
    // The lookup is by name only, so a seed for an existing activity changes nothing on it.
    if (auto found = repo.id_named(org_id, a.name))
        return *found;
    activities::activity_record r;
    r.id = new_uuid();
    r.name = a.name;
    r.entry_type_id = a.entry_type_id;
    r.default_billable = a.billable;
    r.default_hourly_rate_minor = a.rate;
    r.phase_ids = a.phase_ids;
    repo.insert(org_id, r, now);
    if (a.archived)
        repo.set_archived(r.id, now);
    return r.id;
}

void add_phase(phases::phase_repository& repo, const std::string& project_id, const std::string& phase_id,
               const std::string& name)
{
    // The new phase's position is the number of phases the project already has, which puts it
    // last.
    const auto count = static_cast<std::int64_t>(repo.project_phases(project_id).size());
    repo.add_to_project(project_id, phase_id, count, projects::phase_name_key(name));
}

void allocate(allocations::allocation_repository& repo, const std::string& org_id, const std::string& project_id,
              const std::string& task_id, const std::optional<std::string>& phase_id, bool billable,
              std::optional<std::int64_t> rate = std::nullopt)
{
    // The lookup uses the project, activity and phase, where no phase is the whole-project
    // allocation. A repeat call with the same triple inserts nothing.
    if (repo.task_allocated(project_id, task_id, phase_id))
        return;
    repo.insert_task_assignment(org_id,
                                {new_uuid(), project_id, task_id, phase_id, billable, rate, std::nullopt, true});
}

void set_terms_once(phases::phase_repository& repo, const std::string& org_id, const std::string& project_id,
                    const std::string& phase_id, const phases::terms_record& terms, const std::string& by,
                    const std::string& now)
{
    for (const auto& scope : repo.scopes(org_id, project_id)) {
        // Terms are written only for this phase's scopes that have none, so existing terms are
        // never overwritten.
        if (scope.phase_id == phase_id && !scope.terms)
            repo.insert_terms(org_id, scope.id, terms, by, now);
    }
}

void add_studio_structure(db::connection& conn, const std::string& org_id, const std::string& now)
{
    phases::phase_repository phase_repo(conn);
    activities::activity_repository activity_repo(conn);
    allocations::allocation_repository allocation_repo(conn);

    const auto discovery = phase(phase_repo, org_id, "Discovery", now);
    const auto delivery = phase(phase_repo, org_id, "Delivery", now);
    const auto prototype = phase(phase_repo, org_id, "Prototype", now);
    // Build is ensured only for the catalog. Its id is not needed later.
    phase(phase_repo, org_id, "Build", now);
    const auto launch = phase(phase_repo, org_id, "Launch", now);
    // This phase is created archived, so it remains in the catalog but is marked as no longer in
    // use.
    phase(phase_repo, org_id, "Legacy maintenance", now, true);

    const auto select_type = "SELECT id FROM entry_types WHERE org_id = ? AND name = ?";
    // These three types come from add_seed_records. If that seed has not run, the ids are empty.
    const auto billable_work = id_named(conn, select_type, org_id, "Billable work");
    const auto internal_work = id_named(conn, select_type, org_id, "Internal work");
    const auto leave = id_named(conn, select_type, org_id, "Leave");
    const auto unpaid_leave = entry_type(activity_repo, org_id, "Unpaid leave", false, false, false, now);
    const auto training = entry_type(activity_repo, org_id, "Training", false, true, true, now);
    entry_type(activity_repo, org_id, "Volunteer work", false, false, true, now);

    // Rates are hourly rates in minor units, for example 14000.
    const auto copywriting = activity(activity_repo, org_id, {"Copywriting", billable_work, true, 14000, {}}, now);
    const auto testing =
        activity(activity_repo, org_id, {"Quality assurance", billable_work, true, 13000, {delivery, launch}}, now);
    const auto annual_leave = activity(activity_repo, org_id, {"Annual leave", leave, false, std::nullopt, {}}, now);
    const auto sick_leave = activity(activity_repo, org_id, {"Sick leave", leave, false, std::nullopt, {}}, now);
    const auto unpaid = activity(activity_repo, org_id, {"Unpaid leave", unpaid_leave, false, std::nullopt, {}}, now);
    const auto learning =
        activity(activity_repo, org_id, {"Professional development", training, false, std::nullopt, {}}, now);
    activity(activity_repo, org_id, {"Content migration", billable_work, true, 12000, {}, true}, now);
    (void)internal_work;

    const auto select_project = "SELECT id FROM projects WHERE org_id = ? AND name = ?";
    const auto website = id_named(conn, select_project, org_id, "Website redesign");
    const auto mobile = id_named(conn, select_project, org_id, "Mobile app");
    const auto operations = id_named(conn, select_project, org_id, "Internal operations");
    const auto select_person = "SELECT u.id FROM users u JOIN memberships m ON m.user_id = u.id "
                               "WHERE m.org_id = ? AND u.email = ?";
    const auto sam = id_named(conn, select_person, org_id, "member@demo.quillet.test");
    // Without all three projects there is nothing to attach to. Catalog phases, types and
    // activities are still kept.
    if (website.empty() || mobile.empty() || operations.empty())
        return;

    // These calls are not guarded, so each run appends Prototype and Launch to the website again.
    add_phase(phase_repo, website, prototype, "Prototype");
    add_phase(phase_repo, website, launch, "Launch");
    // Phases seeded before their names had keys get them now.
    for (const auto& p : phase_repo.catalog(org_id, phases::phase_status::all))
        phase_repo.set_name_key(p.id, projects::phase_name_key(p.name));

    // Copywriting is allocated per phase. Quality assurance on Launch overrides its default rate
    // of 13000 with 12500.
    allocate(allocation_repo, org_id, website, copywriting, discovery, true);
    allocate(allocation_repo, org_id, website, copywriting, prototype, true);
    allocate(allocation_repo, org_id, website, testing, launch, true, 12500);
    for (const auto& task : {annual_leave, sick_leave, unpaid, learning})
        allocate(allocation_repo, org_id, operations, task, std::nullopt, false);

    // Sam works on the website at a project rate; budgets show on the allocation cards.
    for (const auto& a : allocation_repo.user_assignments(org_id, website)) {
        if (a.user_id == sam && a.use_default_rates) {
            auto changed = a;
            changed.use_default_rates = false;
            changed.hourly_rate_minor = 15000;
            changed.cost_rate_minor = 6500;
            // 120 × 3600 = 432000, which is 120 hours counted in seconds.
            changed.budget_amount = 120 * 3600;
            allocation_repo.update_user_assignment(changed);
        }
    }

    const auto admin = id_named(conn, select_person, org_id, "admin@demo.quillet.test");
    // Scopes must exist before set_terms_once, which only looks at existing scopes.
    for (const auto& project : {website, mobile, operations})
        phase_repo.ensure_scopes(org_id, project, now);
    // Discovery on the website is a fixed-fee workshop; support on the app is charged by the hour.
    set_terms_once(phase_repo, org_id, website, discovery,
                   {"fixed_fee", "none", "completion", 800000, std::nullopt, std::nullopt, now, "active"}, admin, now);
    // Support already exists from add_seed_records, so this returns its id unless that seed did
    // not run.
    const auto support = phase(phase_repo, org_id, "Support", now);
    set_terms_once(phase_repo, org_id, mobile, support,
                   {"time_and_materials", "project", "actuals", std::nullopt, 18000, std::nullopt, now, "active"},
                   admin, now);
}
} // namespace

void add_seed_records(seed::context& ctx)
{
    for (const auto& org : ctx.orgs()) {
        // The four values fill the listed columns in order. The returned id is used below as the
        // activities' entry type.
        const auto billable =
            ctx.ensure_named(org, "entry_types", "Billable work", "billable, paid, productive, system_key",
                             {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::string("billable_work")});
        const auto internal =
            ctx.ensure_named(org, "entry_types", "Internal work", "billable, paid, productive, system_key",
                             {std::int64_t{0}, std::int64_t{1}, std::int64_t{1}, std::string("internal_work")});
        ctx.ensure_named(org, "entry_types", "Leave", "billable, paid, productive, system_key",
                         {std::int64_t{0}, std::int64_t{1}, std::int64_t{0}, std::string("leave")});

        std::int64_t order = 0;
        // The sort order follows the list: Discovery 0, Delivery 1, Support 2.
        for (const char* name : {"Discovery", "Delivery", "Support"})
            ctx.ensure_named(org, "phases", name, "sort_order", {order++});

        struct activity {
            const char* name;
            const std::string* entry_type;
            bool is_default;
        };
        for (const auto& a :
             {activity{"Design", &billable, false}, activity{"Development", &billable, true},
              activity{"Project management", &billable, false}, activity{"Internal meetings", &internal, false}}) {
            ctx.ensure_named(
                org, "tasks", a.name, "entry_type_id, default_billable, is_default",
                {*a.entry_type, std::int64_t{a.entry_type == &billable ? 1 : 0}, std::int64_t{a.is_default ? 1 : 0}});
        }
        // Design belongs to discovery work only.
        ctx.conn().execute(
            "INSERT INTO task_phases (org_id, task_id, phase_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
            {org.id, ctx.id(org, "tasks", "Design"), ctx.id(org, "phases", "Discovery")});
    }
}

void add_demo_structure(seed::context& ctx)
{
    for (const auto& org : ctx.orgs()) {
        // Only orgs seeded as studios get the extra structure. The rest keep the base records
        // alone.
        if (org.work == seed::client_work::studio)
            add_studio_structure(ctx.conn(), org.id, ctx.now());
    }
}

} // namespace quillet::service::catalog
