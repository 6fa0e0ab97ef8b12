/*
 * Decides whether the caller may record time on a project, activity, optional phase and optional
 * work item, and with which terms. resolve_combination reads facts through combination_repository
 * and checks each record in turn. Unknown records throw not found, unusable ones throw 422, and a
 * member not on the project throws 403. It then derives the billable flag, rates and currency from
 * the project, activity and allocation. billable_rate chooses the rate source from the project's
 * bill_by.
 */
#include "time_entries/combination.hpp"

#include "time_entries/combination_repository.hpp"

namespace quillet::service::time_entries {

namespace {
using http::api_error;

// Builds the 422 error used for records that exist but cannot take time.
api_error unusable(std::string code, std::string message)
{
    return api_error(422, std::move(code), std::move(message));
}

// For "tasks", the allocation's rate is used when it has one, else the activity's default.
// Example: an allocation without a rate and an activity without a default fall through to the
// organisation's default rate. Any other bill_by answers no rate at all, skipping the organisation
// default.
std::optional<std::int64_t> billable_rate(const project_facts& project, const task_facts& task,
                                          const std::optional<allocation_facts>& allocation)
{
    std::optional<std::int64_t> rate;
    if (project.bill_by == "project") {
        rate = project.hourly_rate_minor;
    } else if (project.bill_by == "tasks") {
        rate = allocation && allocation->rate_minor ? allocation->rate_minor : task.default_rate_minor;
    } else if (project.bill_by == "people") {
        // The person's project rate counts only when the assignment does not use default rates;
        // otherwise the membership's default rate is used.
        rate = !project.person_uses_default_rates && project.person_project_rate_minor
                   ? project.person_project_rate_minor
                   : project.person_default_rate_minor;
    } else {
        return std::nullopt;
    }
    return rate ? rate : project.org_default_rate_minor;
}
} // namespace

combination resolve_combination(db::connection& conn, const auth::principal& person, const combination_request& request)
{
    combination_repository repo(conn);
    // Another organisation's records are reported exactly like records that do not exist.
    const auto project = repo.project(person.org_id, person.user_id, request.project_id);
    if (!project)
        throw http::not_found("Project not found.");
    if (project->archived)
        throw unusable("project_archived", "This project is archived.");
    // Only members are restricted. Managers and admins pass without an assignment.
    if (person.role == auth::role::member && !project->person_assigned && !project->person_sees_all_projects) {
        throw api_error(403, "NOT_ASSIGNED", "You are not assigned to this project.");
    }
    const auto task = repo.task(person.org_id, request.task_id);
    if (!task)
        throw http::not_found("Activity not found.");
    if (task->archived)
        throw unusable("activity_archived", "This activity is archived.");

    combination out;
    out.project_id = project->id;
    out.project_name = project->name;
    out.task_id = task->id;
    out.task_name = task->name;
    // The phase is validated only after the project, so a phase that is known but not linked to
    // this project gets its own 422.
    if (request.phase_id) {
        const auto phase = repo.phase(person.org_id, project->id, *request.phase_id);
        if (!phase)
            throw http::not_found("Phase not found.");
        if (phase->archived)
            throw unusable("phase_archived", "This phase is archived.");
        if (!phase->on_project)
            throw unusable("phase_not_on_project", "This phase is not part of the project.");
        out.phase_id = phase->id;
        out.phase_name = phase->name;
    }
    // The lookup uses the validated phase id, so an unknown phase never reaches it.
    const auto allocation = repo.allocation(project->id, task->id, out.phase_id);
    // A project with no allocations accepts any activity. Once it has one, the activity needs a
    // row for this phase or one without a phase.
    if (!allocation && repo.project_has_allocations(project->id)) {
        throw unusable("activity_not_allocated", "This activity is not allocated to this project.");
    }
    if (request.work_item_id) {
        const auto item = repo.work_item(person.org_id, *request.work_item_id);
        if (!item)
            throw http::not_found("Work item not found.");
        if (item->archived)
            throw unusable("work_item_archived", "This work item is archived.");
        if (item->project_id != project->id) {
            throw unusable("work_item_project_mismatch", "This work item belongs to another project.");
        }
        out.work_item_id = item->id;
        out.work_item_name = item->name;
    }

    // Billable is decided here: the project must bill at all and the entry type must be billable;
    // within that the caller's choice, else the allocation, else the activity's default.
    const bool project_bills = project->type != "non_billable" && project->bill_by != "none";
    // An activity without an entry type counts as billable here.
    const bool type_bills = !task->has_entry_type || task->billable;
    const bool suggested = allocation ? allocation->billable : task->default_billable;
    // The caller's choice cannot override the project or the entry type. Example: the project
    // bills, the type bills, no choice is given and the allocation is not billable, so the entry
    // is not billable.
    out.billable = project_bills && type_bills && request.billable.value_or(suggested);
    out.productive = task->productive;
    out.paid = task->paid;
    // Non-billable entries carry no billable rate.
    out.billable_rate_minor = out.billable ? billable_rate(*project, *task, allocation) : std::nullopt;
    // The cost rate follows the same rule as the person's billing rate: the assignment's value
    // unless it uses defaults, else the membership's.
    out.cost_rate_minor = !project->person_uses_default_rates && project->person_project_cost_minor
                              ? project->person_project_cost_minor
                              : project->person_cost_minor;
    out.currency = project->currency;
    return out;
}

} // namespace quillet::service::time_entries
