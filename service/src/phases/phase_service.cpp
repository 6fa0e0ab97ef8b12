/*
 * Implements the phase endpoints: each public method checks the caller, reads the JSON body and
 * works through a phase_repository built on one connection. Plain reads take a pooled connection,
 * while every change runs in a serializable transaction so that its checks and writes see one
 * consistent state. Catalog phases are shared by projects: a project phase is a catalog phase
 * placed in the project's order, and after an add each project phase is given its commercial
 * scope. Pricing terms are appended to a scope, each needing an effective instant later than the
 * terms the scope already carries.
 */
#include "phases/phase_service.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "http/json_body.hpp"
#include "phases/phase_json.hpp"
#include "phases/project_access.hpp"
#include "projects/phase_names.hpp"
#include "projects/project_service.hpp"

#include <algorithm>
#include <set>

namespace quillet::service::phases {

namespace {
using http::api_error;
using http::bad_request;

constexpr std::size_t max_name = 200;
// Upper bound, in bytes, on any id string read from a body, both in id lists and as scopeId.
constexpr std::size_t max_id = 100;
// Upper bound passed to the reader for fee and rate amounts in minor units, with 0 as the lower
// bound; it sits well inside the int64 range.
constexpr std::int64_t max_money_minor = 1'000'000'000'000'000;

std::string phase_name(const http::object_reader& reader)
{
    // The length limit is checked on the untrimmed text, and absence, an empty string and text
    // that trims to nothing all end as name_required.
    auto name = projects::trimmed(reader.optional_string("name", max_name).value_or(""));
    if (name.empty())
        throw bad_request("name_required", "Phase name is required.");
    return name;
}

// Both name errors share the code phase_name_taken with status 409, so a client can handle them
// alike; only the message says whether the clash is in the project or the catalog.
api_error name_taken_in_project(const std::string& name)
{
    return api_error(409, "phase_name_taken", "Phase names must be unique. “" + name + "” is already in this project.");
}

api_error name_taken_in_catalog(const std::string& name)
{
    return api_error(409, "phase_name_taken", "A phase named “" + name + "” already exists.");
}

api_error stale_order(const std::string& message)
{
    // Status 409 tells the client its view of the order is out of date and must be reloaded,
    // unlike a 400 for a malformed list.
    return api_error(409, "stale_order", message);
}

std::vector<std::string> id_list(const http::object_reader& reader, std::string_view field)
{
    // The field must be an array of strings of at most max_id bytes each; order and duplicates are
    // kept as sent, so callers check duplicates themselves, and an empty array passes.
    const auto* list = reader.optional_array(field);
    if (!list)
        throw bad_request("missing_field", "Field `" + std::string(field) + "` is required.");
    std::vector<std::string> out;
    for (const auto& id : *list) {
        if (!id.is_string() || id.get<std::string>().size() > max_id)
            throw bad_request("invalid_type", "Field `" + std::string(field) + "` must be a list of phase ids.");
        out.push_back(id.get<std::string>());
    }
    return out;
}

std::vector<std::string> ids_of(const std::vector<phase_record>& phases)
{
    // Keeps the phases' order, which renumber and the order comparisons depend on.
    std::vector<std::string> out;
    for (const auto& p : phases)
        out.push_back(p.id);
    return out;
}

nlohmann::json list_json(const std::vector<phase_record>& phases)
{
    auto out = nlohmann::json::array();
    for (const auto& p : phases)
        out.push_back(phase_json(p));
    return out;
}

// The phase of the project, other than `except`, whose name has the key `key`.
const phase_record* same_name(const std::vector<phase_record>& project_phases, const std::string& key,
                              const std::string& except = {})
{
    // Matches on the name key rather than the raw name, so names the key treats as equal clash;
    // rename passes the phase's own id as `except` so it does not clash with its old name. The
    // pointer points into the caller's vector.
    for (const auto& p : project_phases) {
        if (p.id != except && projects::phase_name_key(p.name) == key)
            return &p;
    }
    return nullptr;
}

phase_record catalog_phase(phase_repository& repo, const std::string& org_id, const std::string& id)
{
    // find is keyed by organisation and id; a miss becomes a 404.
    auto found = repo.find(org_id, id);
    if (!found)
        throw http::not_found("Phase not found.");
    return *found;
}

// Puts `phase_id`, already last among the project's phases, at `position`.
void place(phase_repository& repo, const std::string& project_id, const std::vector<phase_record>& before,
           const std::string& phase_id, std::size_t position)
{
    // A position at or past the end leaves the phase last, where add_to_project put it; with 3
    // phases before, any position from 3 up skips the renumber.
    if (position >= before.size())
        return;
    // `before` was read before the add, so it lacks phase_id; with [a,b,c] and position 1 the
    // insert gives [a,new,b,c], numbered 0 to 3.
    auto order = ids_of(before);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), phase_id);
    repo.renumber(project_id, order);
}

nlohmann::json project_phase_json(phase_repository& repo, const std::string& project_id, const std::string& phase_id)
{
    // Rereads the project after the writes so the response carries the final sort_order and
    // project_id.
    for (const auto& p : repo.project_phases(project_id)) {
        if (p.id == phase_id)
            return phase_json(p);
    }
    throw http::not_found("Phase not found.");
}
} // namespace

nlohmann::json phase_service::catalog(const auth::principal& caller, phase_status which)
{
    auto conn = m_pool.acquire();
    return list_json(phase_repository(*conn).catalog(caller.org_id, which));
}

nlohmann::json phase_service::picker_phases(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    // Visibility is computed on the same connection, so only phases of projects the caller may see
    // are listed.
    return list_json(phase_repository(*conn).visible_project_phases(projects::visibility_for(*conn, caller)));
}

nlohmann::json phase_service::create(const auth::principal& caller, const nlohmann::json& body)
{
    // The permission check and the body parsing run before the transaction, so a bad request never
    // opens one.
    require_structure_manager(caller);
    const http::object_reader reader(body, {"name"});
    const auto name = phase_name(reader);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phase_repository repo(*conn);
        // A new phase goes to the end of the catalog, active and not tied to a project.
        phase_record phase{new_uuid(), name, repo.next_catalog_position(caller.org_id), std::nullopt, std::nullopt};
        // insert answers false when a phase of exactly this name already exists, which becomes the
        // catalog clash error.
        if (!repo.insert(caller.org_id, phase, to_iso8601(m_clock.now())))
            throw name_taken_in_catalog(name);
        return phase_json(phase);
    });
}

nlohmann::json phase_service::rename(const auth::principal& caller, const std::string& id, const nlohmann::json& body)
{
    require_structure_manager(caller);
    const http::object_reader reader(body, {"name"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phase_repository repo(*conn);
        // The lookup runs before the name is parsed, so an unknown id answers 404 even when the
        // name is also invalid.
        auto phase = catalog_phase(repo, caller.org_id, id);
        const auto name = phase_name(reader);
        // Only an exactly equal name short-circuits; any other difference, even one the name key
        // ignores, goes through the checks below.
        if (name == phase.name)
            return phase_json(phase);
        // A hit on this same phase is no clash; only another phase holding the name is.
        if (auto other = repo.find_by_name(caller.org_id, name); other && other->id != id)
            throw name_taken_in_catalog(name);
        // A project phase is the catalog phase, so the new name must be free in every project that has it.
        const auto key = projects::phase_name_key(name);
        for (const auto& project_id : repo.projects_with(id)) {
            // Passing the phase's id as `except` keeps it from clashing with its own old name in
            // each project.
            if (same_name(repo.project_phases(project_id), key, id))
                throw name_taken_in_project(name);
        }
        repo.rename(id, name);
        // Keeps the stored name key in step with the new name, so later key checks on projects see
        // the renamed phase.
        repo.set_name_key(id, key);
        phase.name = name;
        return phase_json(phase);
    });
}

nlohmann::json phase_service::set_archived(const auth::principal& caller, const std::string& id, bool archived)
{
    require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phase_repository repo(*conn);
        auto phase = catalog_phase(repo, caller.org_id, id);
        // Writes only when the state changes, so archiving an archived phase keeps its first
        // archived_at; projects that have the phase are not touched.
        if (archived != phase.archived_at.has_value()) {
            phase.archived_at = archived ? std::optional(to_iso8601(m_clock.now())) : std::nullopt;
            repo.set_archived(id, phase.archived_at);
        }
        return phase_json(phase);
    });
}

nlohmann::json phase_service::reorder_catalog(const auth::principal& caller, const nlohmann::json& body)
{
    require_structure_manager(caller);
    const http::object_reader reader(body, {"ids"});
    const auto order = id_list(reader, "ids");
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phase_repository repo(*conn);
        // All phases, archived ones too, in current catalog order; the second loop below appends
        // the left-out ones in this order.
        const auto all = repo.catalog(caller.org_id, phase_status::all);
        // Every active phase exactly once; archived ones may be left out and then keep their order
        // after the others.
        const std::set<std::string> given(order.begin(), order.end());
        // Collects every catalog id so that an id not in this organisation's catalog can be
        // rejected.
        std::set<std::string> known;
        for (const auto& p : all) {
            known.insert(p.id);
            if (!p.archived_at && !given.contains(p.id))
                throw stale_order(
                    "The list must name each active phase exactly once; reload the phases and try again.");
        }
        // A set smaller than the list means a duplicate id. With a, b active and c archived, [b,a]
        // sets b=0, a=1, c=2; [b] fails because a is missing, and [a,b,a] fails as a duplicate.
        if (given.size() != order.size() || !std::includes(known.begin(), known.end(), given.begin(), given.end()))
            throw stale_order("The list must name each active phase exactly once; reload the phases and try again.");
        std::int64_t position = 0;
        for (const auto& id : order)
            repo.set_catalog_position(id, position++);
        for (const auto& p : all) {
            if (!given.contains(p.id))
                repo.set_catalog_position(p.id, position++);
        }
        // Returns only active phases, though archived ones were renumbered too.
        return list_json(repo.catalog(caller.org_id, phase_status::active));
    });
}

nlohmann::json phase_service::project_phases(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    // Called for its check of the caller against the project; its result is not used.
    visible_project(*conn, caller, project_id);
    return list_json(phase_repository(*conn).project_phases(project_id));
}

nlohmann::json phase_service::create_in_project(const auth::principal& caller, const std::string& project_id,
                                                const nlohmann::json& body)
{
    require_structure_manager(caller);
    // Taken once, so the catalog insert and any new scopes share one timestamp.
    const auto now = to_iso8601(m_clock.now());
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        visible_project(*conn, caller, project_id);
        // The body is read inside the transaction, after the project check.
        const http::object_reader reader(body, {"name", "sort_order"});
        const auto name = phase_name(reader);
        // sort_order is optional, with bounds 0 and project_phase_cap; when it is missing, the cap
        // stands in as the position, which place treats as staying last.
        const auto position = reader.optional_integer("sort_order", 0, project_phase_cap);
        phase_repository repo(*conn);
        const auto before = repo.project_phases(project_id);
        const auto key = projects::phase_name_key(name);
        // Checked before the cap, so a duplicate name reports the clash rather than the limit.
        if (same_name(before, key))
            throw name_taken_in_project(name);
        // The count is taken before the add, so a project with 99 phases may reach 100 and one
        // with 100 is refused.
        if (static_cast<std::int64_t>(before.size()) >= project_phase_cap)
            throw api_error(409, "phase_limit_reached", "A project can have at most 100 phases.");
        // The catalog phase of exactly this name is the one the project gets; otherwise a new one joins
        // the catalog. Naming an archived phase brings it back.
        auto phase = repo.find_by_name(caller.org_id, name);
        if (!phase) {
            phase =
                phase_record{new_uuid(), name, repo.next_catalog_position(caller.org_id), std::nullopt, std::nullopt};
            repo.insert(caller.org_id, *phase, now);
        } else if (phase->archived_at) {
            // Clears archived_at on the catalog phase itself, so it is active again everywhere,
            // not only in this project.
            repo.set_archived(phase->id, std::nullopt);
        }
        // The phase is first added last, at index before.size(); false means the project already
        // has the phase or a name with the same key.
        if (!repo.add_to_project(project_id, phase->id, static_cast<std::int64_t>(before.size()), key))
            throw name_taken_in_project(name);
        // With 3 phases and sort_order 0 the order becomes [new,a,b,c]; without sort_order the
        // position is 100, which is at least 3, so the phase stays last.
        place(repo, project_id, before, phase->id, static_cast<std::size_t>(position.value_or(project_phase_cap)));
        // Gives the new project phase its scope; ensure_scopes leaves existing scopes as they are.
        repo.ensure_scopes(caller.org_id, project_id, now);
        return project_phase_json(repo, project_id, phase->id);
    });
}

nlohmann::json phase_service::add_to_project(const auth::principal& caller, const std::string& project_id,
                                             const std::string& phase_id)
{
    require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        visible_project(*conn, caller, project_id);
        phase_repository repo(*conn);
        const auto phase = catalog_phase(repo, caller.org_id, phase_id);
        // Adding by id refuses an archived phase, whereas create_in_project revives one named in
        // the body.
        if (phase.archived_at)
            throw api_error(409, "phase_archived", "This phase is archived.");
        const auto before = repo.project_phases(project_id);
        const auto key = projects::phase_name_key(phase.name);
        if (same_name(before, key))
            throw name_taken_in_project(phase.name);
        if (static_cast<std::int64_t>(before.size()) >= project_phase_cap)
            throw api_error(409, "phase_limit_reached", "A project can have at most 100 phases.");
        // No position is taken here, so the phase always joins at the end of the project's order.
        if (!repo.add_to_project(project_id, phase.id, static_cast<std::int64_t>(before.size()), key))
            throw name_taken_in_project(phase.name);
        repo.ensure_scopes(caller.org_id, project_id, to_iso8601(m_clock.now()));
        return project_phase_json(repo, project_id, phase.id);
    });
}

void phase_service::remove_from_project(const auth::principal& caller, const std::string& project_id,
                                        const std::string& phase_id)
{
    require_structure_manager(caller);
    db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> void {
        visible_project(*conn, caller, project_id);
        phase_repository repo(*conn);
        // The current list both proves the phase is on the project and gives the order without it:
        // from [a,b,c], removing b renumbers a=0 and c=1, so the positions stay contiguous.
        auto order = ids_of(repo.project_phases(project_id));
        const auto at = std::find(order.begin(), order.end(), phase_id);
        if (at == order.end())
            throw http::not_found("This phase is not on the project.");
        order.erase(at);
        // Time recorded on the phase stays; only the project's list of phases changes.
        repo.remove_from_project(project_id, phase_id);
        repo.renumber(project_id, order);
    });
}

nlohmann::json phase_service::reorder_project(const auth::principal& caller, const std::string& project_id,
                                              const nlohmann::json& body)
{
    require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        visible_project(*conn, caller, project_id);
        const http::object_reader reader(body, {"expected_ids", "ids"});
        // expected_ids is the order the client based its move on, and ids is the order it wants.
        const auto expected = id_list(reader, "expected_ids");
        const auto order = id_list(reader, "ids");
        phase_repository repo(*conn);
        const auto current = ids_of(repo.project_phases(project_id));
        // A move computed from an order someone else has changed since would undo their move.
        if (expected != current)
            throw stale_order("The phase order changed meanwhile; reload the phases and try again.");
        // Sorting both lists and comparing them proves ids is a rearrangement of the current
        // phases, with none missing, extra or repeated: for [a,b,c], [c,a,b] passes and [c,a,a]
        // fails.
        auto sorted_current = current;
        auto sorted_order = order;
        std::sort(sorted_current.begin(), sorted_current.end());
        std::sort(sorted_order.begin(), sorted_order.end());
        if (sorted_current != sorted_order)
            throw bad_request("invalid_order", "Field `ids` must name each of the project's phases exactly once.");
        repo.renumber(project_id, order);
        return list_json(repo.project_phases(project_id));
    });
}

nlohmann::json phase_service::scopes(const auth::principal& caller, const std::string& project_id)
{
    {
        // The inner block ends this lease before the transaction below takes its own connection.
        auto conn = m_pool.acquire();
        visible_project(*conn, caller, project_id);
        phase_repository repo(*conn);
        auto found = repo.scopes(caller.org_id, project_id);
        // Only counts are compared: when there are as many scopes as project phases, nothing is
        // created and no transaction opens.
        if (found.size() == repo.project_phases(project_id).size()) {
            auto out = nlohmann::json::array();
            for (const auto& s : found)
                out.push_back(scope_json(s));
            return out;
        }
    }
    // Phases that joined the project some other way get their scope on first read.
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        // Visibility was checked in the block above and is not repeated here.
        phase_repository repo(*conn);
        repo.ensure_scopes(caller.org_id, project_id, to_iso8601(m_clock.now()));
        auto out = nlohmann::json::array();
        for (const auto& s : repo.scopes(caller.org_id, project_id))
            out.push_back(scope_json(s));
        return out;
    });
}

nlohmann::json phase_service::set_terms(const auth::principal& caller, const std::string& client_id,
                                        const nlohmann::json& body)
{
    require_structure_manager(caller);
    const http::object_reader reader(body, {"scopeId", "effectiveFrom", "currency", "setupState", "pricingModel",
                                            "billBy", "invoiceBy", "fixedFeeMinor", "hourlyRateMinor"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        phase_repository repo(*conn);
        // The client must exist in the caller's organisation before the body's scope is looked at.
        if (!repo.client_exists(caller.org_id, client_id))
            throw http::not_found("Client not found.");
        const auto scope_id = reader.required_string("scopeId", max_id);
        const auto scope = repo.find_scope(caller.org_id, scope_id);
        // The scope's client is the project's and may be absent; a scope of another client, or of
        // a project with no client, answers 404 just like a missing one.
        if (!scope || scope->client_id != client_id)
            throw http::not_found("Scope not found.");

        const auto when_text = reader.required_string("effectiveFrom", 40);
        const auto when = parse_iso8601(when_text);
        if (!when)
            throw bad_request("invalid_value",
                              "Field `effectiveFrom` must be an instant such as 2026-03-05T10:00:00.000Z.");
        terms_record terms;
        // Stores the re-rendered parsed instant rather than the client's text, giving
        // effective_from one uniform form for the string comparison against the terms in force.
        terms.effective_from = to_iso8601(*when);
        // setupState defaults to active when absent.
        terms.setup_state = reader.optional_string("setupState", 20).value_or("active");
        if (terms.setup_state != "active" && terms.setup_state != "draft")
            throw bad_request("invalid_value", "Field `setupState` must be one of active, draft.");
        terms.pricing_model = reader.required_string("pricingModel", 40);
        terms.bill_by = reader.required_string("billBy", 40);
        terms.invoice_by = reader.required_string("invoiceBy", 40);
        // Amounts and currency may be null or absent; the model checks below decide which amount
        // must be set and drop the others.
        terms.fixed_fee_minor = reader.nullable_integer("fixedFeeMinor", 0, max_money_minor).value;
        terms.hourly_rate_minor = reader.nullable_integer("hourlyRateMinor", 0, max_money_minor).value;
        terms.currency = reader.nullable_string("currency", 3).value;
        // A currency, when given, must be exactly three uppercase ASCII letters.
        if (terms.currency &&
            (terms.currency->size() != 3 || !std::all_of(terms.currency->begin(), terms.currency->end(),
                                                         [](char c) { return c >= 'A' && c <= 'Z'; }))) {
            throw bad_request("invalid_value", "Field `currency` must be a three-letter code such as AUD.");
        }

        const auto& model = terms.pricing_model;
        const auto invalid = [](const std::string& message) { return bad_request("invalid_terms", message); };
        // inherit needs both bill_by and invoice_by to inherit, and drops any amounts that were
        // sent.
        if (model == "inherit") {
            if (terms.bill_by != "inherit" || terms.invoice_by != "inherit")
                throw invalid("Terms that use the project's pricing inherit its billing and invoicing too.");
            terms.fixed_fee_minor.reset();
            terms.hourly_rate_minor.reset();
        } else if (model == "fixed_fee") {
            if (terms.bill_by != "none")
                throw invalid("A fixed-fee phase is billed by `none`.");
            if (terms.invoice_by != "upfront" && terms.invoice_by != "completion" && terms.invoice_by != "milestones")
                throw invalid("A fixed-fee phase is invoiced upfront, on completion or by milestones.");
            if (!terms.fixed_fee_minor)
                throw invalid("Enter the fixed fee for this phase.");
            terms.hourly_rate_minor.reset();
        } else if (model == "time_and_materials") {
            if (terms.bill_by != "project" && terms.bill_by != "tasks" && terms.bill_by != "people")
                throw invalid("A time-and-materials phase is billed by `project`, `tasks` or `people`.");
            if (terms.invoice_by != "actuals")
                throw invalid("A time-and-materials phase is invoiced on actual time.");
            if (terms.bill_by == "project" && !terms.hourly_rate_minor)
                throw invalid("Enter the hourly rate for this phase.");
            terms.fixed_fee_minor.reset();
        } else if (model == "non_billable" || model == "none") {
            if (terms.bill_by != "none" || terms.invoice_by != "none")
                throw invalid("A non-billable phase is billed and invoiced by `none`.");
            terms.fixed_fee_minor.reset();
            terms.hourly_rate_minor.reset();
        } else {
            throw bad_request(
                "invalid_value",
                "Field `pricingModel` must be one of inherit, fixed_fee, time_and_materials, non_billable.");
        }
        // New terms follow the ones in force; an instant at or before them means someone else set the
        // pricing meanwhile.
        if (scope->terms && terms.effective_from <= scope->terms->effective_from)
            throw api_error(409, "stale_terms", "The phase's pricing changed meanwhile; reload it and try again.");
        // false means terms taking effect at this very instant already exist, which is answered
        // with the same stale_terms error; created_at is the server clock, not the effective
        // instant.
        if (!repo.insert_terms(caller.org_id, scope_id, terms, caller.user_id, to_iso8601(m_clock.now())))
            throw api_error(409, "stale_terms", "The phase's pricing changed meanwhile; reload it and try again.");
        // Reads the scope back so the response shows it as stored after the insert.
        return scope_json(*repo.find_scope(caller.org_id, scope_id));
    });
}

} // namespace quillet::service::phases
