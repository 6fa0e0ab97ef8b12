/*
 * Implements the allocation endpoints. Each method checks the caller's rights, reads the JSON body
 * through a reader given a fixed list of key names, and works through an allocation_repository on
 * a pooled connection. Listings use a plain connection, while every change runs in a serializable
 * transaction, so the existence, duplicate and membership checks see the same state as the write.
 * Activity allocations are read back after each write so the reply carries the computed isActive.
 * Cost rates are shown only to callers who review the organisation.
 */
#include "allocations/allocation_service.hpp"

#include "allocations/allocation_json.hpp"
#include "allocations/allocation_repository.hpp"
#include "common/ids.hpp"
#include "http/json_body.hpp"
#include "phases/project_access.hpp"

namespace quillet::service::allocations {

namespace {
using http::api_error;
using http::bad_request;

// Longest id accepted from a body.
constexpr std::size_t max_id = 100;
// Upper bound for rates and budgets in minor units; the readers take amounts from 0 to this value.
constexpr std::int64_t max_amount = 1'000'000'000'000;

// Administrators and managers see what people cost; members do not.
cost_visibility cost_for(const auth::principal& caller)
{
    return auth::reviews_organisation(caller) ? cost_visibility::shown : cost_visibility::hidden;
}

// The phase an activity allocation is for: none, or one the project has.
std::optional<std::string> allocation_phase(const http::object_reader& reader, allocation_repository& repo,
                                            const std::string& project_id)
{
    // An empty phase means no phase and skips the project check.
    auto phase_id = reader.nullable_string("phase_id", max_id).value;
    if (phase_id && !repo.phase_on_project(project_id, *phase_id))
        throw api_error(422, "phase_not_on_project", "This phase is not on the project.");
    return phase_id;
}

api_error activity_already_allocated()
{
    return api_error(409, "already_allocated", "This activity has already been added to the selected phase.");
}

// Also acts as the organisation check, since another organisation's id yields not found.
task_assignment_record own_task_assignment(allocation_repository& repo, const std::string& org_id,
                                           const std::string& id)
{
    auto found = repo.find_task_assignment(org_id, id);
    if (!found)
        throw http::not_found("Activity allocation not found.");
    return *found;
}

user_assignment_record own_user_assignment(allocation_repository& repo, const std::string& org_id,
                                           const std::string& id)
{
    auto found = repo.find_user_assignment(org_id, id);
    if (!found)
        throw http::not_found("People allocation not found.");
    return *found;
}

// A person on default rates has no project rates of their own.
void apply_rates(user_assignment_record& a, const http::object_reader& reader)
{
    // Only keys present in the body are read, so an update leaves the other amounts as they were.
    if (reader.has("hourly_rate_minor"))
        a.hourly_rate_minor = reader.nullable_integer("hourly_rate_minor", 0, max_amount).value;
    if (reader.has("cost_rate_minor"))
        a.cost_rate_minor = reader.nullable_integer("cost_rate_minor", 0, max_amount).value;
    if (reader.has("budget_amount"))
        a.budget_amount = reader.nullable_integer("budget_amount", 0, max_amount).value;
    // Runs after the reads, so default rates win: sending use_default_rates true together with an
    // hourly rate still stores no rate. The budget is kept either way.
    if (a.use_default_rates) {
        a.hourly_rate_minor.reset();
        a.cost_rate_minor.reset();
    }
}
} // namespace

nlohmann::json allocation_service::own_task_assignments(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    // No project visibility check is made here; the repository returns only projects the caller is
    // allocated to.
    for (const auto& a : allocation_repository(*conn).own_task_assignments(caller.org_id, caller.user_id))
        out.push_back(task_assignment_json(a));
    return out;
}

nlohmann::json allocation_service::task_assignments(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    // Run for its check alone; its return value is not used.
    phases::visible_project(*conn, caller, project_id);
    auto out = nlohmann::json::array();
    for (const auto& a : allocation_repository(*conn).task_assignments(caller.org_id, project_id))
        out.push_back(task_assignment_json(a));
    return out;
}

nlohmann::json allocation_service::add_task_assignment(const auth::principal& caller, const std::string& project_id,
                                                       const nlohmann::json& body)
{
    // The role check comes before any transaction is opened.
    phases::require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phases::visible_project(*conn, caller, project_id);
        const http::object_reader reader(body,
                                         {"task_id", "phase_id", "billable", "hourly_rate_minor", "budget_amount"});
        task_assignment_record a;
        // The id is made before the insert so the row can be found again afterwards.
        a.id = new_uuid();
        a.project_id = project_id;
        a.task_id = reader.required_string("task_id", max_id);
        a.billable = reader.optional_bool("billable").value_or(true);
        a.hourly_rate_minor = reader.nullable_integer("hourly_rate_minor", 0, max_amount).value;
        a.budget_amount = reader.nullable_integer("budget_amount", 0, max_amount).value;
        allocation_repository repo(*conn);
        // Example: an unknown task id gives 422 unknown_activity, an archived one gives 422
        // activity_archived, and only an unarchived activity goes on.
        const auto archived_at = repo.activity_archived_at(caller.org_id, a.task_id);
        if (!archived_at)
            throw api_error(422, "unknown_activity", "This activity does not exist.");
        if (*archived_at)
            throw api_error(422, "activity_archived", "This activity is archived.");
        // The phase is checked after the activity, so an unknown activity is reported first.
        a.phase_id = allocation_phase(reader, repo, project_id);
        // A duplicate for the same activity and phase shows up here as an insert that affected no
        // row, and is answered with 409.
        if (!repo.insert_task_assignment(caller.org_id, a))
            throw activity_already_allocated();
        // Read back rather than returned as built, so isActive comes from the joins.
        return task_assignment_json(own_task_assignment(repo, caller.org_id, a.id));
    });
}

nlohmann::json allocation_service::update_task_assignment(const auth::principal& caller, const std::string& id,
                                                          const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(body, {"phase_id", "billable", "hourly_rate_minor", "budget_amount"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        allocation_repository repo(*conn);
        auto a = own_task_assignment(repo, caller.org_id, id);
        // Only a phase_id present in the body is checked, against the stored allocation's project.
        if (reader.has("phase_id"))
            a.phase_id = allocation_phase(reader, repo, a.project_id);
        a.billable = reader.optional_bool("billable").value_or(a.billable);
        if (reader.has("hourly_rate_minor"))
            a.hourly_rate_minor = reader.nullable_integer("hourly_rate_minor", 0, max_amount).value;
        if (reader.has("budget_amount"))
            a.budget_amount = reader.nullable_integer("budget_amount", 0, max_amount).value;
        // Runs even when the phase is unchanged; passing a.id as `except` keeps the allocation
        // from clashing with itself.
        if (repo.task_allocated(a.project_id, a.task_id, a.phase_id, a.id))
            throw activity_already_allocated();
        repo.update_task_assignment(a);
        return task_assignment_json(own_task_assignment(repo, caller.org_id, id));
    });
}

void allocation_service::remove_task_assignment(const auth::principal& caller, const std::string& id)
{
    phases::require_structure_manager(caller);
    db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> void {
        allocation_repository repo(*conn);
        // Looked up so that another organisation's id gives not found instead of a silent delete.
        own_task_assignment(repo, caller.org_id, id);
        // Entries point at the activity and phase, not at the allocation, so they keep their history.
        repo.remove_task_assignment(id);
    });
}

nlohmann::json allocation_service::user_assignments(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    phases::visible_project(*conn, caller, project_id);
    auto out = nlohmann::json::array();
    for (const auto& a : allocation_repository(*conn).user_assignments(caller.org_id, project_id))
        out.push_back(user_assignment_json(a, cost_for(caller)));
    return out;
}

nlohmann::json allocation_service::add_user_assignment(const auth::principal& caller, const std::string& project_id,
                                                       const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phases::visible_project(*conn, caller, project_id);
        const http::object_reader reader(body, {"user_id", "is_project_manager", "use_default_rates",
                                                "hourly_rate_minor", "cost_rate_minor", "budget_amount"});
        user_assignment_record a;
        a.id = new_uuid();
        a.project_id = project_id;
        a.user_id = reader.required_string("user_id", max_id);
        a.is_project_manager = reader.optional_bool("is_project_manager").value_or(false);
        // New people allocations use default rates unless the body says otherwise, so any rates
        // sent with them are cleared by apply_rates.
        a.use_default_rates = reader.optional_bool("use_default_rates").value_or(true);
        // Amounts are read before the membership check, so an out-of-range amount is rejected even
        // for an unknown person.
        apply_rates(a, reader);
        allocation_repository repo(*conn);
        // Only an active member of the caller's organisation can be allocated.
        if (!repo.is_member(caller.org_id, a.user_id))
            throw api_error(422, "unknown_person", "This person is not an active member of the organisation.");
        // Allocating the same person to the project a second time affects no row and is answered
        // with 409.
        if (!repo.insert_user_assignment(a))
            throw api_error(409, "already_allocated", "This person is already allocated to this project.");
        return user_assignment_json(own_user_assignment(repo, caller.org_id, a.id), cost_for(caller));
    });
}

nlohmann::json allocation_service::update_user_assignment(const auth::principal& caller, const std::string& id,
                                                          const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(
        body, {"is_project_manager", "use_default_rates", "hourly_rate_minor", "cost_rate_minor", "budget_amount"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        allocation_repository repo(*conn);
        auto a = own_user_assignment(repo, caller.org_id, id);
        a.is_project_manager = reader.optional_bool("is_project_manager").value_or(a.is_project_manager);
        // Set before apply_rates, so switching to default rates clears existing hourly and cost
        // rates in the same call.
        a.use_default_rates = reader.optional_bool("use_default_rates").value_or(a.use_default_rates);
        apply_rates(a, reader);
        repo.update_user_assignment(a);
        // Returns the edited record without reading it back; people allocations have no computed
        // fields.
        return user_assignment_json(a, cost_for(caller));
    });
}

void allocation_service::remove_user_assignment(const auth::principal& caller, const std::string& id)
{
    phases::require_structure_manager(caller);
    db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> void {
        allocation_repository repo(*conn);
        // Looked up so that another organisation's id gives not found instead of a silent delete.
        own_user_assignment(repo, caller.org_id, id);
        // The person loses access to the project; their recorded time stays.
        repo.remove_user_assignment(id);
    });
}

} // namespace quillet::service::allocations
