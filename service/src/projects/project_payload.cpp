/*
 * Turns the JSON of a project create into checked records, then writes them. The readers throw an
 * http::api_error at the first field that breaks a rule, mostly a validation_failed or
 * invalid_type bad request, so a request is refused before anything is stored. read_new_project,
 * read_client_name and read_new_phases each read one part of the body, and read_terms reads the
 * commercial terms and budget of each phase. create_project then takes their results on the
 * caller's connection: it finds or adds the client, inserts the project, and attaches each phase
 * with its terms in the order given.
 */
#include "projects/project_payload.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/time.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "projects/client_repository.hpp"
#include "projects/phase_names.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace quillet::service::projects {

namespace {
using http::bad_request;

// Inclusive upper bound for every minor-unit amount read by read_amount; anything larger is
// refused with that field's own message.
constexpr std::int64_t max_amount = 1'000'000'000'000'000;
// Longest project, phase or client name accepted; read_client_name's message spells the same limit
// out as 200.
constexpr std::size_t max_name = 200;

// Each failure that the dialog words itself goes out under one code, validation_failed, carrying
// the dialog's text.
http::api_error invalid(const std::string& message)
{
    return bad_request("validation_failed", message);
}

// Reads an enumerated string field. Absent or null gives `fallback`, which is not checked against
// `words`. A listed word is answered as the matching literal. Anything else, a non-string
// included, is refused with the words listed in order. For example, bill_by "hours" is refused as
// "must be one of project, tasks, people, none."
std::string one_of(const nlohmann::json& object, const char* field, std::initializer_list<const char*> words,
                   const char* fallback)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return fallback;
    if (it->is_string()) {
        for (const char* w : words) {
            if (*it == w)
                return w;
        }
    }
    std::string listed;
    for (const char* w : words)
        listed += (listed.empty() ? "" : ", ") + std::string(w);
    throw bad_request("invalid_value", "Field `" + std::string(field) + "` must be one of " + listed + ".");
}

// A percentage from 0 to 100, or null.
std::optional<double> read_percent(const nlohmann::json& object, const char* field, const std::string& message)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Both ends pass, so 0 and 100 are kept. A string such as "80" is refused just like 101 would
    // be.
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 100)
        throw invalid(message);
    return it->get<double>();
}

// Absent or null is nullopt; a number or any other non-string is refused as invalid_type rather
// than converted.
std::optional<std::string> read_text(const nlohmann::json& object, const char* field)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw bad_request("invalid_type", "Field `" + std::string(field) + "` must be a string.");
    return it->get<std::string>();
}

// Checks the shape only: exactly three ASCII capitals. "AUD" passes, while "aud" and "AU" fail; no
// list of known codes is consulted.
bool is_currency_code(const std::string& code)
{
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// False for nullopt as well as for text that parse_iso8601 cannot read, so callers use it to
// demand a present and readable instant.
bool is_instant(const std::optional<std::string>& text)
{
    return text && parse_iso8601(*text).has_value();
}

// Reads one phase's terms, with `label` (the phase's name) starting every message. Defaults come
// first and are then corrected by pricing model. Time and materials always invoices by actuals and
// needs a rate basis other than none. Fixed fee forces bill_by to none and turns actuals into
// completion. So fixed_fee with bill_by tasks and invoice_by actuals comes out as none and
// completion, and it must carry fixed_fee_minor.
phase_terms read_terms(const nlohmann::json& phase, const std::string& label)
{
    phase_terms t;
    t.pricing_model = one_of(phase, "pricing_model", {"time_and_materials", "fixed_fee"}, "time_and_materials");
    t.bill_by = one_of(phase, "bill_by", {"project", "tasks", "people", "none"}, "project");
    // The invoice_by default depends on the pricing model, so pricing_model has to be read first.
    t.invoice_by = one_of(phase, "invoice_by", {"actuals", "upfront", "completion"},
                          t.pricing_model == "fixed_fee" ? "completion" : "actuals");
    // Every phase that has terms needs this date, whatever its pricing model.
    const auto effective = read_text(phase, "effective_from");
    if (!is_instant(effective))
        throw invalid(label + " needs a commercial effective date.");
    // Stored in one form (UTC, milliseconds), so that the text order of terms is their time order.
    t.effective_from = to_iso8601(*parse_iso8601(*effective));
    if (t.pricing_model == "time_and_materials") {
        if (t.bill_by == "none")
            throw invalid(label + " must use a phase, activity, or person rate.");
        t.invoice_by = "actuals";
        // Only a project-wide rate makes the phase rate required. With tasks or people the rate
        // may be absent, but a present one is still range-checked.
        if (t.bill_by == "project") {
            t.hourly_rate_minor = read_amount(phase, "hourly_rate_minor", label + " needs a valid phase hourly rate.");
            if (!t.hourly_rate_minor)
                throw invalid(label + " needs a valid phase hourly rate.");
        } else {
            t.hourly_rate_minor = read_amount(phase, "hourly_rate_minor", label + " has an invalid hourly rate.");
        }
    } else {
        t.bill_by = "none";
        if (t.invoice_by == "actuals")
            t.invoice_by = "completion";
        t.fixed_fee_minor = read_amount(phase, "fixed_fee_minor", label + " needs a valid fixed fee.");
        if (!t.fixed_fee_minor)
            throw invalid(label + " needs a valid fixed fee.");
    }
    // A missing or null budget ends the reading here, with every budget field left empty.
    const auto budget = phase.find("budget");
    if (budget == phase.end() || budget->is_null())
        return t;
    if (!budget->is_object())
        throw bad_request("invalid_type", "Field `budget` must be an object or null.");
    const http::object_reader allowed(
        *budget, {"measure", "amount", "currency", "warning_percent", "reset_period", "effective_from"});
    t.budget_measure = one_of(*budget, "measure", {"effort_hours", "labour_cost", "chargeable_value"}, "effort_hours");
    t.budget_amount = read_amount(*budget, "amount", label + " needs a valid internal budget.");
    if (!t.budget_amount)
        throw invalid(label + " needs a valid internal budget.");
    t.budget_warning_percent =
        read_percent(*budget, "warning_percent", label + " budget alert must be between 0 and 100%.");
    // The alert is required: an absent or null warning_percent reads as nullopt and is refused
    // with the same message as an out-of-range one.
    if (!t.budget_warning_percent)
        throw invalid(label + " budget alert must be between 0 and 100%.");
    t.budget_reset_period = one_of(*budget, "reset_period", {"none", "monthly"}, "none");
    // Kept as sent once it parses, unlike the terms' effective_from, which is rewritten into the
    // normalised form.
    t.budget_effective_from = read_text(*budget, "effective_from");
    if (!is_instant(t.budget_effective_from))
        throw invalid(label + " needs a budget effective date.");
    // A currency is demanded only for money budgets (labour_cost or chargeable_value); an hours
    // budget keeps none even if one is sent.
    if (*t.budget_measure != "effort_hours") {
        t.budget_currency = read_text(*budget, "currency");
        if (!t.budget_currency || !is_currency_code(*t.budget_currency))
            throw invalid(label + " needs a valid three-letter budget currency.");
    }
    return t;
}
} // namespace

// Only JSON integers count, so 12.0 or "1200" is refused. The accepted range is 0 to max_amount
// inclusive, and an absent or null field is nullopt rather than 0.
std::optional<std::int64_t> read_amount(const nlohmann::json& object, const char* field, const std::string& message)
{
    const auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > max_amount)
        throw invalid(message);
    return it->get<std::int64_t>();
}

// The enumerations are checked before the name, so when both are wrong the enumeration error is
// reported. Amount and percent fields are validated even when budget_by later discards them. For
// example, budget_by task_fees with budget_amount 5000 stores no amount, yet budget_amount -1 is
// still refused.
project_record read_new_project(const nlohmann::json& project)
{
    if (!project.is_object())
        throw bad_request("invalid_type", "Field `project` must be an object.");
    const http::object_reader reader(project,
                                     {"client_id", "name", "code", "type", "bill_by", "hourly_rate_minor", "fee_minor",
                                      "budget_by", "budget_amount", "budget_is_monthly", "over_budget_pct"});
    project_record p;
    p.type = one_of(project, "type", {"fixed", "tm", "non_billable"}, "tm");
    p.bill_by = one_of(project, "bill_by", {"project", "tasks", "people", "none"}, "project");
    p.budget_by = one_of(project, "budget_by",
                         {"none", "project_hours", "project_fees", "task_hours", "task_fees", "person_hours"}, "none");
    p.client_id = reader.nullable_string("client_id", 100).value;
    // A name of spaces only trims to empty and is refused like a missing one.
    p.name = trimmed(reader.optional_string("name", max_name).value_or(""));
    if (p.name.empty())
        throw invalid("Project name required.");
    // A blank or all-space code is stored as no code rather than as an empty string.
    if (auto code = reader.nullable_string("code", 50).value; code && !trimmed(*code).empty())
        p.code = trimmed(*code);
    p.hourly_rate_minor = read_amount(project, "hourly_rate_minor", "Enter a valid project hourly rate.");
    p.fee_minor = read_amount(project, "fee_minor", "Enter a valid fixed fee.");
    // rfind at position 0 is a prefix test. It gives true for project_hours, project_fees and
    // person_hours, and false for none and the two task_ budgets, which keep no project-level
    // amount.
    const bool has_amount = p.budget_by != "none" && p.budget_by.rfind("task_", 0) != 0;
    const auto amount = read_amount(project, "budget_amount", "Enter a valid project budget.");
    if (has_amount)
        p.budget_amount = amount;
    // With budget_by none the monthly flag is forced to false, whatever was sent.
    p.budget_is_monthly = p.budget_by != "none" && reader.optional_bool("budget_is_monthly").value_or(false);
    const auto pct = read_percent(project, "over_budget_pct", "The project budget alert must be between 0 and 100%.");
    if (p.budget_by != "none")
        p.over_budget_pct = pct;
    return p;
}

// A null pointer or JSON null means no new client is named. Trimming comes before both the empty
// check and the length check, so surrounding spaces do not count towards the limit.
std::optional<std::string> read_client_name(const nlohmann::json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw bad_request("invalid_type", "Field `client_name` must be a string.");
    auto name = trimmed(value->get<std::string>());
    if (name.empty())
        throw invalid("Select or name a client.");
    if (name.size() > max_name)
        throw bad_request("too_long", "Field `client_name` must be at most 200 characters.");
    return name;
}

// The count is checked before any phase, then each phase in order, stopping at the first fault.
// Names are compared by phase_name_key, and `seen` keeps the first name that gave each key. Every
// phase read here gets terms, since read_terms runs for each one.
std::vector<new_phase> read_new_phases(const nlohmann::json* phases)
{
    std::vector<new_phase> out;
    if (!phases || phases->is_null())
        return out;
    if (!phases->is_array())
        throw bad_request("invalid_type", "Field `phases` must be a list.");
    if (phases->size() > max_phases)
        throw invalid("A project can have at most 100 phases.");
    std::map<std::string, std::string> seen; // name key → first name
    for (std::size_t i = 0; i < phases->size(); ++i) {
        const auto& phase = (*phases)[i];
        if (!phase.is_object())
            throw bad_request("invalid_type", "Each phase must be an object.");
        const http::object_reader reader(phase, {"phase_id", "name", "pricing_model", "bill_by", "invoice_by",
                                                 "effective_from", "hourly_rate_minor", "fixed_fee_minor", "budget"});
        // One-based, so the first phase is "Phase 1" in messages.
        const auto position = std::to_string(i + 1);
        new_phase p;
        p.phase_id = reader.nullable_string("phase_id", 100).value;
        p.name = trimmed(reader.optional_string("name", max_name).value_or(""));
        if (p.name.empty())
            throw invalid("Phase " + position + " needs a name.");
        if (!seen.emplace(phase_name_key(p.name), p.name).second)
            throw invalid("Phase names must be unique. \u201c" + p.name + "\u201d is repeated.");
        p.terms = read_terms(phase, p.name);
        out.push_back(std::move(p));
    }
    return out;
}

// Works in three steps on one connection: settle the client, insert the project, then attach the
// phases. An explicit client_id must be found in the organisation. Otherwise a client_name is
// matched with find_by_name, or else inserted as a new client with no currency. A project name
// already used in the organisation is refused with 409 before the project row is written.
std::string create_project(db::connection& conn, const std::string& org_id, project_record project,
                           const std::optional<std::string>& client_name, const std::vector<new_phase>& phases,
                           const std::string& created_by, const std::string& now)
{
    client_repository clients(conn);
    if (project.client_id) {
        if (!clients.find(org_id, *project.client_id))
            throw http::not_found("Client not found.");
    } else if (client_name) {
        if (auto existing = clients.find_by_name(org_id, *client_name)) {
            project.client_id = existing->id;
        } else {
            client_record c{new_uuid(), *client_name, std::nullopt, true};
            clients.insert(org_id, c, now);
            project.client_id = c.id;
        }
    }
    project_repository projects(conn);
    if (projects.name_taken(org_id, project.name)) {
        throw http::api_error(409, "project_name_taken",
                              "A project named \u201c" + project.name + "\u201d already exists.");
    }
    project.id = new_uuid();
    projects.insert(org_id, project, now);

    structure_repository structure(conn);
    std::map<std::string, catalog_phase> catalog_by_key;
    const auto catalog = structure.catalog_phases(org_id);
    // An active catalogue phase of the name is preferred; an archived one is reused rather than
    // duplicated, since catalogue names are unique.
    for (const auto& c : catalog) {
        auto [it, added] = catalog_by_key.emplace(phase_name_key(c.name), c);
        if (!added && it->second.archived && !c.archived)
            it->second = c;
    }
    // New catalogue phases are numbered after the existing ones: with 5 catalogue phases, the
    // first new one gets 5 and the next gets 6.
    auto next_catalog_order = static_cast<std::int64_t>(catalog.size());
    std::int64_t order = 0;
    std::set<std::string> used;
    for (const auto& phase : phases) {
        std::string phase_id;
        // An explicit phase_id wins over the name and must be a catalogue phase of this
        // organisation.
        if (phase.phase_id) {
            const auto found = structure.find_catalog_phase(org_id, *phase.phase_id);
            if (!found)
                throw http::not_found("Phase not found.");
            phase_id = found->id;
        } else if (auto it = catalog_by_key.find(phase_name_key(phase.name)); it != catalog_by_key.end()) {
            phase_id = it->second.id;
        } else {
            const catalog_phase made{new_uuid(), phase.name, false};
            structure.insert_catalog_phase(org_id, made, next_catalog_order++, now);
            // Registered at once, so a later phase with the same key reuses this new entry instead
            // of inserting another.
            catalog_by_key.emplace(phase_name_key(made.name), made);
            phase_id = made.id;
        }
        // Two entries can reach one catalogue id through phase_id or through a name, so the id is
        // checked as well as the name key.
        if (!used.insert(phase_id).second)
            throw invalid("Phase names must be unique. \u201c" + phase.name + "\u201d is repeated.");
        // `order` counts attached phases from 0, in request order.
        structure.add_project_phase(project.id, phase_id, order++);
        // A phase without terms, as from a template, is attached with none.
        if (phase.terms)
            structure.insert_terms(org_id, project.id, phase_id, *phase.terms, created_by, now);
    }
    return project.id;
}

} // namespace quillet::service::projects
