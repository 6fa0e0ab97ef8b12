/*
 * Holds the rules for project templates: listing, creating from a builder definition, capturing
 * one from an existing project, archiving, and making a project from one. Every stored definition
 * has the same shape, a schema version of 1, project defaults, phases with positional sort orders,
 * activity rows and a project-manager flag; `read_definition` resolves a sent definition against
 * the organisation's catalogue and `from_project` copies a project's settings into that shape.
 * `instantiate` validates the request outside the database, then in one serializable transaction
 * creates the project, its activities and manager, and claims the idempotency key. A key already
 * claimed replays the earlier project when the request fingerprint matches and is refused
 * otherwise.
 */
#include "project_templates/template_service.hpp"

#include "common/crypto.hpp"
#include "common/ids.hpp"
#include "http/json_body.hpp"
#include "project_templates/template_json.hpp"
#include "projects/phase_names.hpp"
#include "projects/project_json.hpp"
#include "projects/project_payload.hpp"
#include "projects/project_service.hpp"
#include "projects/structure_repository.hpp"

#include <set>
#include <utility>

namespace quillet::service::project_templates {

namespace {
using http::bad_request;
using projects::read_amount;

// The longest id or idempotency key accepted from a body, passed as the maximum string length.
constexpr std::size_t max_id = 100;
// The limit is also written out in the error message of `read_activities`, so both must change
// together.
constexpr std::size_t max_activities = 1000;

// Absent or null gives `fallback`; otherwise the value must be a string equal to one of `words`,
// and anything else is a 400 that lists them, e.g. type "hourly" gives "Field `type` must be one
// of fixed, tm, non_billable.".
std::string word(const nlohmann::json& object, const char* field, std::initializer_list<const char*> words,
                 const char* fallback)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return fallback;
    for (const char* w : words) {
        if (it->is_string() && *it == w)
            return w;
    }
    std::string listed;
    for (const char* w : words)
        listed += (listed.empty() ? "" : ", ") + std::string(w);
    throw bad_request("invalid_value", "Field `" + std::string(field) + "` must be one of " + listed + ".");
}

// Absent or null gives `fallback`; numbers such as 0 or 1 and strings are refused, only JSON
// booleans pass.
bool flag(const nlohmann::json& object, const char* field, bool fallback)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        throw bad_request("invalid_type", "Field `" + std::string(field) + "` must be true or false.");
    return it->get<bool>();
}

// Keeps the key present in stored JSON, as null, when there is no value.
nlohmann::json nullable_number(const std::optional<std::int64_t>& v)
{
    return v ? nlohmann::json(*v) : nlohmann::json();
}

// The template's project defaults, checked like a new project's and stored with every field.
nlohmann::json read_project_defaults(const nlohmann::json* project)
{
    // A missing `project` object is read as empty, so every field takes its default: type "tm",
    // bill by "project", budget by "none", not monthly and null amounts.
    static const nlohmann::json empty = nlohmann::json::object();
    const auto& p = project ? *project : empty;
    const http::object_reader reader(p, {"type", "bill_by", "hourly_rate_minor", "fee_minor", "budget_by",
                                         "budget_amount", "budget_is_monthly", "over_budget_pct", "notes"});
    const auto pct = p.find("over_budget_pct");
    nlohmann::json percent;
    // Any number from 0 to 100 inclusive passes, fractions too, and is stored as sent: 80.5 is
    // kept, 101 or a string is refused.
    if (pct != p.end() && !pct->is_null()) {
        if (!pct->is_number() || pct->get<double>() < 0 || pct->get<double>() > 100)
            throw bad_request("validation_failed", "The project budget alert must be between 0 and 100%.");
        percent = *pct;
    }
    return {
        {"type", word(p, "type", {"fixed", "tm", "non_billable"}, "tm")},
        {"bill_by", word(p, "bill_by", {"project", "tasks", "people", "none"}, "project")},
        {"hourly_rate_minor",
         nullable_number(read_amount(p, "hourly_rate_minor", "Enter a valid project hourly rate."))},
        {"fee_minor", nullable_number(read_amount(p, "fee_minor", "Enter a valid fixed fee."))},
        {"budget_by",
         word(p, "budget_by", {"none", "project_hours", "project_fees", "task_hours", "task_fees", "person_hours"},
              "none")},
        {"budget_amount", nullable_number(read_amount(p, "budget_amount", "Enter a valid project budget."))},
        {"budget_is_monthly", flag(p, "budget_is_monthly", false)},
        {"over_budget_pct", percent},
        {"notes", reader.nullable_string("notes", 10000).value
                      ? nlohmann::json(*reader.nullable_string("notes", 10000).value)
                      : nlohmann::json()},
    };
}

// Activity rows of a template or of an instantiation: activities of the organisation, each on no
// phase or on one of `phases`, at most once per phase.
nlohmann::json read_activities(projects::structure_repository& structure, const std::string& org_id,
                               const nlohmann::json* rows, const std::set<std::string>& phases)
{
    // A missing or null list gives no activities rather than an error.
    auto out = nlohmann::json::array();
    if (!rows || rows->is_null())
        return out;
    if (!rows->is_array())
        throw bad_request("invalid_type", "Field `activities` must be a list.");
    if (rows->size() > max_activities)
        throw bad_request("too_long", "A template can hold at most 1000 activities.");
    // Keyed by task and phase, so one task can appear once without a phase and once on each phase:
    // Design on Discovery plus Design on no phase passes, Design twice on Discovery is refused.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : *rows) {
        if (!row.is_object())
            throw bad_request("invalid_type", "Each activity must be an object.");
        const http::object_reader reader(
            row, {"task_id", "name", "phase_id", "billable", "hourly_rate_minor", "budget_amount"});
        const auto task_id = reader.required_string("task_id", max_id);
        // The stored name comes from the catalogue, not from the row's `name`, so a sent name is
        // accepted but ignored.
        const auto task_name = structure.task_name(org_id, task_id);
        if (!task_name)
            throw http::not_found("Activity not found.");
        const auto phase_id = reader.nullable_string("phase_id", max_id).value;
        // `phases` holds the phase ids already resolved for the template, so an activity cannot
        // point at a phase the template lacks.
        if (phase_id && !phases.count(*phase_id))
            throw bad_request("validation_failed", "An activity's phase must be one of the template's phases.");
        if (!seen.emplace(task_id, phase_id.value_or("")).second)
            throw bad_request("validation_failed", "This activity has already been added to the selected phase");
        out.push_back({
            {"task_id", task_id},
            {"name", *task_name},
            {"phase_id", phase_id ? nlohmann::json(*phase_id) : nlohmann::json()},
            {"billable", flag(row, "billable", true)},
            {"hourly_rate_minor",
             nullable_number(read_amount(row, "hourly_rate_minor", "Enter a valid activity rate."))},
            {"budget_amount", nullable_number(read_amount(row, "budget_amount", "Enter a valid activity budget."))},
        });
    }
    return out;
}

std::set<std::string> phase_ids(const nlohmann::json& definition)
{
    // Relies on the stored shape; `at` throws when `phases` or a `phase_id` is missing.
    std::set<std::string> out;
    for (const auto& p : definition.at("phases"))
        out.insert(p.at("phase_id").get<std::string>());
    return out;
}

// A definition as sent by the template builder, checked against the organisation's catalogue and
// stored in the same shape.
nlohmann::json read_definition(db::connection& conn, const std::string& org_id, const nlohmann::json& d)
{
    if (!d.is_object())
        throw bad_request("invalid_type", "Field `definition` must be an object.");
    const http::object_reader reader(d,
                                     {"schema_version", "project", "phases", "activities", "require_project_manager"});
    const auto version = d.find("schema_version");
    // Only the integer 1 passes; 1.0 fails `is_number_integer` and is refused like 2.
    if (version == d.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
        throw bad_request("invalid_value", "Field `schema_version` must be 1.");
    projects::structure_repository structure(conn);
    auto phases = nlohmann::json::array();
    if (const auto* list = reader.optional_array("phases")) {
        if (list->size() > projects::max_phases)
            throw bad_request("validation_failed", "A project can have at most 100 phases.");
        std::set<std::string> seen;
        for (const auto& phase : *list) {
            if (!phase.is_object())
                throw bad_request("invalid_type", "Each phase must be an object.");
            const http::object_reader p(phase, {"phase_id", "name", "sort_order"});
            // Each phase is resolved against the organisation's catalogue, and the stored id and
            // name come from there, so a sent `name` is not used.
            const auto found = structure.find_catalog_phase(org_id, p.required_string("phase_id", max_id));
            if (!found)
                throw http::not_found("Phase not found.");
            // Duplicates are found through `phase_name_key` of the catalogue name, so listing the
            // same phase twice is refused as a repeated name.
            if (!seen.insert(projects::phase_name_key(found->name)).second) {
                throw bad_request("validation_failed",
                                  "Phase names must be unique. \u201c" + found->name + "\u201d is repeated.");
            }
            // `sort_order` is renumbered by position and a sent value is ignored: three phases are
            // stored as 0, 1 and 2.
            phases.push_back({{"phase_id", found->id},
                              {"name", found->name},
                              {"sort_order", static_cast<std::int64_t>(phases.size())}});
        }
    }
    nlohmann::json out = {
        {"schema_version", 1},
        {"project", read_project_defaults(reader.optional_object("project"))},
        {"phases", phases},
    };
    // Activities are read after the phases because their phase check needs the resolved phase ids
    // in `out`.
    out["activities"] = read_activities(structure, org_id, reader.optional_array("activities"), phase_ids(out));
    out["require_project_manager"] = flag(d, "require_project_manager", false);
    return out;
}

std::string read_visibility(const http::object_reader& reader, const auth::principal& caller)
{
    // Defaults to personal when absent; a value longer than 20 characters is refused by the
    // reader.
    const auto visibility = reader.optional_string("visibility", 20).value_or("personal");
    if (visibility != "personal" && visibility != "shared")
        throw bad_request("invalid_value", "Field `visibility` must be one of personal, shared.");
    // Only a caller who passes `reviews_organisation` may share; anyone may keep a template
    // personal.
    if (visibility == "shared" && !auth::reviews_organisation(caller))
        throw http::forbidden("Only admins and managers can share templates.");
    return visibility;
}

std::string read_name(const http::object_reader& reader)
{
    // Trimmed before the empty check, so a name of only spaces is refused like a missing one.
    auto name = projects::trimmed(reader.optional_string("name", 200).value_or(""));
    if (name.empty())
        throw bad_request("validation_failed", "Template name is required");
    return name;
}

std::optional<std::string> read_description(const http::object_reader& reader)
{
    // A blank description is stored as null; a non-blank one is kept untrimmed.
    auto text = reader.nullable_string("description", 2000).value;
    if (text && projects::trimmed(*text).empty())
        return std::nullopt;
    return text;
}

http::api_error key_reused()
{
    return http::api_error(422, "idempotency_key_reused",
                           "This idempotency key was already used for a different request; send a new key.");
}

// Thrown inside the transaction when another writer claimed the retry key first.
struct key_taken {};
} // namespace

nlohmann::json template_service::list(const auth::principal& caller, template_status which)
{
    // A read-only connection is enough; results are limited to the caller's organisation and to
    // shared or own templates.
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& t : template_repository(*conn).list(caller.org_id, caller.user_id, which))
        out.push_back(template_json(t));
    return out;
}

nlohmann::json template_service::create(const auth::principal& caller, const nlohmann::json& body)
{
    // Name, description and visibility are checked before a writer is taken, so a bad body is
    // refused without holding one.
    const http::object_reader reader(body, {"name", "description", "visibility", "definition"});
    template_record t;
    t.id = new_uuid();
    t.name = read_name(reader);
    t.description = read_description(reader);
    t.visibility = read_visibility(reader, caller);
    t.owner_id = caller.user_id;
    const auto* definition = reader.optional_object("definition");
    if (!definition)
        throw bad_request("missing_field", "Field `definition` is required.");

    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    // The definition is checked inside the transaction because its catalogue lookups use the same
    // connection as the insert.
    t.definition = read_definition(*conn, caller.org_id, *definition).dump();
    template_repository repo(*conn);
    repo.insert(caller.org_id, t, to_iso8601(m_clock.now()));
    // The row is read back before commit; the caller owns it, so the visibility filter of `find`
    // matches it.
    auto out = template_json(*repo.find(caller.org_id, caller.user_id, t.id));
    tx.commit();
    return out;
}

void template_service::archive(const auth::principal& caller, const std::string& template_id)
{
    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    template_repository repo(*conn);
    // `find` applies visibility, so another person's personal template is 404; the owner of a
    // personal template may archive it whatever their role, and archiving an archived one succeeds
    // with no change.
    const auto found = repo.find(caller.org_id, caller.user_id, template_id);
    if (!found)
        throw http::not_found("Template not found.");
    if (found->visibility == "shared" && !auth::reviews_organisation(caller))
        throw http::forbidden("Only admins and managers can archive shared templates.");
    repo.set_archived(caller.org_id, template_id, to_iso8601(m_clock.now()));
    tx.commit();
}

nlohmann::json template_service::from_project(const auth::principal& caller, const std::string& project_id,
                                              const nlohmann::json& body)
{
    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    // Visibility is checked before the role, so a project the caller cannot see is 404 even for a
    // caller who would then get 403.
    const auto project = projects::visible_project(*conn, caller, project_id);
    projects::require_manager(caller,
                              "Only organisation administrators and managers can save a project as a template.");
    const http::object_reader reader(body, {"name", "description", "visibility"});
    template_record t;
    t.id = new_uuid();
    t.name = read_name(reader);
    t.description = read_description(reader);
    t.visibility = read_visibility(reader, caller);
    t.owner_id = caller.user_id;

    // Billing, budget, phases and activity allocations travel; client, dates, people and history do not.
    projects::structure_repository structure(*conn);
    auto phases = nlohmann::json::array();
    // Phases keep the order `project_phases` returns, renumbered from 0.
    for (const auto& p : structure.project_phases(project_id)) {
        phases.push_back(
            {{"phase_id", p.phase_id}, {"name", p.name}, {"sort_order", static_cast<std::int64_t>(phases.size())}});
    }
    auto activities = nlohmann::json::array();
    for (const auto& a : structure.project_activities(project_id)) {
        activities.push_back({{"task_id", a.task_id},
                              {"name", a.task_name},
                              {"phase_id", a.phase_id ? nlohmann::json(*a.phase_id) : nlohmann::json()},
                              {"billable", a.billable},
                              {"hourly_rate_minor", nullable_number(a.hourly_rate_minor)},
                              {"budget_amount", nullable_number(a.budget_amount)}});
    }
    // The project's notes are never copied; the stored definition keeps a null in their place.
    const nlohmann::json definition = {
        {"schema_version", 1},
        {"project",
         {{"type", project.type},
          {"bill_by", project.bill_by},
          {"hourly_rate_minor", nullable_number(project.hourly_rate_minor)},
          {"fee_minor", nullable_number(project.fee_minor)},
          {"budget_by", project.budget_by},
          {"budget_amount", nullable_number(project.budget_amount)},
          {"budget_is_monthly", project.budget_is_monthly},
          {"over_budget_pct", project.over_budget_pct ? nlohmann::json(*project.over_budget_pct) : nlohmann::json()},
          {"notes", nullptr}}},
        {"phases", phases},
        {"activities", activities},
        {"require_project_manager", structure.has_project_manager(project_id)},
    };
    t.definition = definition.dump();
    template_repository repo(*conn);
    repo.insert(caller.org_id, t, to_iso8601(m_clock.now()));
    auto out = template_json(*repo.find(caller.org_id, caller.user_id, t.id));
    tx.commit();
    return out;
}

instantiation_result template_service::instantiate(const auth::principal& caller, const std::string& template_id,
                                                   const nlohmann::json& body)
{
    // The role is checked first and the template on a separate read connection next, so both
    // refusals come before any body validation.
    projects::require_manager(caller, "Only organisation administrators and managers can create projects.");
    {
        // An unknown template, or another person's or organisation's, is not found whatever the body says.
        auto conn = m_pool.acquire();
        if (!template_repository(*conn).find(caller.org_id, caller.user_id, template_id))
            throw http::not_found("Template not found.");
    }
    const http::object_reader reader(
        body, {"expected_version", "idempotency_key", "project", "activities", "project_manager_id"});
    // Required and must be a UUID no longer than `max_id` characters.
    const auto key = reader.required_string("idempotency_key", max_id);
    if (!is_uuid(key))
        throw bad_request("invalid_value", "Field `idempotency_key` must be a UUID.");
    // Must be an integer from 1 up; absent is refused with 400.
    const auto expected_version = reader.optional_integer("expected_version", 1, INT64_MAX);
    if (!expected_version)
        throw bad_request("missing_field", "Field `expected_version` is required.");
    const auto* project_body = reader.optional_object("project");
    if (!project_body)
        throw bad_request("missing_field", "Field `project` is required.");
    auto project = projects::read_new_project(*project_body);
    const auto manager_id = reader.nullable_string("project_manager_id", max_id).value;
    // The key is bound to the template and the body, so a retry must send both unchanged.
    const auto fingerprint = crypto::hex(crypto::sha256("instantiate\n" + template_id + "\n" + body.dump()));

    // A stored fingerprint that differs is refused with 422; otherwise the earlier project is
    // reloaded through the caller's visibility and reported as not created, so a project the
    // caller can no longer see is 404.
    const auto replay = [&](db::connection& conn, const instantiation_record& earlier) {
        if (earlier.request_fingerprint != fingerprint)
            throw key_reused();
        return instantiation_result{projects::project_json(projects::visible_project(conn, caller, earlier.project_id)),
                                    false};
    };

    // Only `key_taken` is caught here; every API error from the transaction reaches the caller.
    try {
        return db::run_in_transaction(
            m_pool, db::isolation::serializable, [&](db::lease& conn) -> instantiation_result {
                template_repository repo(*conn);
                // The key is looked up before the template checks, so a retry still gets its
                // project after the template was archived or its version changed.
                if (auto earlier = repo.find_instantiation(caller.org_id, key))
                    return replay(*conn, *earlier);

                const auto found = repo.find(caller.org_id, caller.user_id, template_id);
                if (!found)
                    throw http::not_found("Template not found.");
                if (found->archived_at)
                    throw http::api_error(409, "template_archived",
                                          "This template has been archived; choose another one.");
                // `expected_version` is compared with the stored version, so a client that read an
                // older template is refused with 409.
                if (found->current_version != *expected_version) {
                    throw http::api_error(
                        409, "template_version_conflict",
                        "This template has changed since you opened it. Reload the templates and try again.");
                }
                // The activities come from the request body, checked against this template's
                // phases; the template's own stored activity rows are not read here.
                const auto definition = nlohmann::json::parse(found->definition);
                projects::structure_repository structure(*conn);
                const auto activities = read_activities(structure, caller.org_id, reader.optional_array("activities"),
                                                        phase_ids(definition));
                // Whether a manager is needed comes from the template, defaulting to false when
                // the flag is missing.
                if (definition.value("require_project_manager", false) && !manager_id)
                    throw bad_request("validation_failed", "Select a project manager.");
                if (manager_id && !structure.is_active_member(caller.org_id, *manager_id))
                    throw http::not_found("Person not found.");

                // Phases are taken in their stored order; the third field is left empty.
                std::vector<projects::new_phase> phases;
                for (const auto& p : definition.at("phases"))
                    phases.push_back(
                        {p.at("phase_id").get<std::string>(), p.at("name").get<std::string>(), std::nullopt});
                const auto now = to_iso8601(m_clock.now());
                // Marking the template first makes instantiations of one template wait for each other
                // on its row: the later one then replays from the start and finds the claimed key,
                // instead of colliding on the new project's name.
                repo.mark_used(caller.org_id, template_id, now);
                // The project is made in the caller's organisation and attributed to the caller.
                const auto project_id =
                    projects::create_project(*conn, caller.org_id, project, std::nullopt, phases, caller.user_id, now);
                for (const auto& a : activities) {
                    projects::activity_allocation allocation;
                    allocation.task_id = a.at("task_id").get<std::string>();
                    // Null values in the checked activity rows leave the matching optional fields
                    // of the allocation unset.
                    if (!a.at("phase_id").is_null())
                        allocation.phase_id = a.at("phase_id").get<std::string>();
                    allocation.billable = a.at("billable").get<bool>();
                    if (!a.at("hourly_rate_minor").is_null())
                        allocation.hourly_rate_minor = a.at("hourly_rate_minor").get<std::int64_t>();
                    if (!a.at("budget_amount").is_null())
                        allocation.budget_amount = a.at("budget_amount").get<std::int64_t>();
                    structure.add_activity(project_id, allocation);
                }
                // Added as a member with the third argument true.
                if (manager_id)
                    structure.add_person(project_id, *manager_id, true);
                // The key is claimed last, so it only ever points at a finished project; a false
                // result throws `key_taken` out of the transaction lambda.
                if (!repo.claim_instantiation(caller.org_id, key, {template_id, project_id, fingerprint},
                                              caller.user_id, now))
                    throw key_taken{};
                return instantiation_result{
                    projects::project_json(projects::visible_project(*conn, caller, project_id)), true};
            });
    } catch (const key_taken&) {
        // Another writer made the project for this key between our read and our claim; our work
        // was rolled back, and the caller gets that project.
        auto conn = m_pool.acquire();
        // The failed claim means a row for this key exists; it is read on a new connection and
        // replayed, so a different request that claimed the key first gets 422.
        return replay(*conn, *template_repository(*conn).find_instantiation(caller.org_id, key));
    }
}

} // namespace quillet::service::project_templates
