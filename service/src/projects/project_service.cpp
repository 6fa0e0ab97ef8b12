/*
 * Serves the project endpoints: the list, single records, manual creation, updates, archiving and
 * the dashboard. Every read of a single project goes through `visible_project`, which applies
 * `visibility_for`, so a project the caller may not see answers 404 exactly like an unknown id.
 * `list` serialises an organisation's rows once per list version, keeps them as a shared part of
 * `m_lists`, and then filters and finishes them for each viewer. Writes take a writer connection
 * inside a transaction and read the project back through `visible_project` before committing, so
 * the answer shows the stored row.
 */
#include "projects/project_service.hpp"

#include "common/dates.hpp"
#include "http/json_body.hpp"
#include "projects/dashboard_repository.hpp"
#include "projects/phase_names.hpp"
#include "projects/project_json.hpp"
#include "projects/project_payload.hpp"
#include "time_entries/local_days.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace quillet::service::projects {

namespace {
using http::bad_request;

// One organisation's projects, in the list's order, as they stood at a list version (or later).
// Each is serialised once, without the viewer's flag that ends every record.
struct list_rows {
    // `id` matches the viewer's allocations, `archived` drives the status filter, and `json_head`
    // is the record's text up to the manager flag, which `list` completes with "true}" or
    // "false}".
    struct row {
        std::string id;
        bool archived = false;
        std::string json_head;
    };
    std::vector<row> rows;
    // The sum of the ids' and heads' lengths; it is the size the part is kept under and the base
    // of the text's reservation.
    std::size_t bytes = 0;
};

constexpr const char* details_refused = "Only organisation administrators and managers can edit project details.";
constexpr const char* budget_refused = "Only organisation administrators and managers can edit the project budget.";
constexpr const char* rates_refused =
    "Only organisation administrators, managers, and this project\u2019s project manager can edit rates.";

// Used only to pick the refusal message when a project manager sends a field outside
// `rate_fields`.
const std::set<std::string> budget_fields = {"budget_by", "budget_amount", "budget_is_monthly", "over_budget_pct"};
const std::set<std::string> rate_fields = {"hourly_rate_minor", "fee_minor"};

// Returns the field's value when it is a string equal to one of `words`, otherwise a 400 that
// names them all. For example, `type` "hourly" gives "Field `type` must be one of fixed, tm,
// non_billable." `body.at` requires the field, so callers check `reader.has` first.
std::string word(const nlohmann::json& body, const char* field, std::initializer_list<const char*> words)
{
    const auto& v = body.at(field);
    for (const char* w : words) {
        if (v.is_string() && v == w)
            return w;
    }
    std::string listed;
    for (const char* w : words)
        listed += (listed.empty() ? "" : ", ") + std::string(w);
    throw bad_request("invalid_value", "Field `" + std::string(field) + "` must be one of " + listed + ".");
}

// A null value and an empty string both clear the date. Any other value must be at most 10
// characters and parse as YYYY-MM-DD.
std::optional<std::string> nullable_date(const http::object_reader& reader, const char* field)
{
    auto text = reader.nullable_string(field, 10).value;
    if (text && text->empty())
        return std::nullopt;
    if (text && !parse_date(*text))
        throw bad_request("invalid_date", "Field `" + std::string(field) + "` must be a date (YYYY-MM-DD).");
    return text;
}
} // namespace

// An explicit request for the caller's own projects always limits the view. Otherwise only members
// are checked, and they are limited unless their membership grants access to every project.
project_visibility visibility_for(db::connection& conn, const auth::principal& caller, assignment_filter filter)
{
    project_visibility v{caller.org_id, caller.user_id, filter == assignment_filter::assigned_only};
    if (!v.assigned_only && caller.role == auth::role::member) {
        v.assigned_only = !project_repository(conn).has_all_project_access(caller.org_id, caller.user_id);
    }
    return v;
}

project_record visible_project(db::connection& conn, const auth::principal& caller, const std::string& project_id)
{
    auto found = project_repository(conn).find(visibility_for(conn, caller), project_id);
    // A project of another organisation, or one a member is not allocated to, does not exist for the caller.
    if (!found)
        throw http::not_found("Project not found.");
    return *found;
}

void require_manager(const auth::principal& caller, const char* message)
{
    if (!auth::reviews_organisation(caller))
        throw http::forbidden(message);
}

// The answer depends on both the organisation's rows and the viewer's allocations. The shared rows
// are keyed by version alone, while the key built below also carries the viewer's part.
http::kept_answer project_service::list(const auth::principal& caller, project_status which, bool assigned_only,
                                        const std::function<bool(const std::string& etag)>& client_has)
{
    auto conn = m_pool.acquire();
    project_repository repo(*conn);
    // The version is read first, so everything read after it is at least that new: rows kept under a
    // version may be newer than it, never older.
    const auto version = repo.list_version(caller.org_id);
    const auto visibility = visibility_for(
        *conn, caller, assigned_only ? assignment_filter::assigned_only : assignment_filter::as_role_allows);
    // Sorting by project id puts the allocations into the key in a fixed order, so two requests
    // with the same allocations build the same key whatever order the query returned them in.
    auto allocations = repo.allocations_of(caller.org_id, caller.user_id);
    std::sort(allocations.begin(), allocations.end(),
              [](const auto& a, const auto& b) { return a.project_id < b.project_id; });

    // Everything that decides the answer: the organisation's rows at this version, the status, and the
    // viewer's part (which projects they see when limited to their allocations, which they manage).
    std::string key = caller.org_id + "|" + std::to_string(version) + "|" +
                      (which == project_status::active     ? "active"
                       : which == project_status::archived ? "archived"
                                                           : "all") +
                      (visibility.assigned_only ? "|allocated" : "|every");
    // Only allocations that change the text are added. When limited, every allocation decides
    // which rows appear; otherwise only managed projects change a flag. For example, org "o" at
    // version 7, active, every project, managing p2 gives "o|7|active|every|p2+pm".
    for (const auto& a : allocations) {
        if (visibility.assigned_only || a.is_project_manager) {
            key += '|';
            key += a.project_id;
            key += a.is_project_manager ? "+pm" : "";
        }
    }
    // Per the header, the lambda runs only when the answer must be made, so a client that already
    // holds it costs no serialisation.
    return m_lists.answer(key, client_has, [&] {
        // The organisation's rows at this version are shared by all of its viewers. When absent,
        // they are loaded with every project and kept under their byte size.
        auto rows = m_lists.part<list_rows>(caller.org_id, version);
        if (!rows) {
            auto loaded = std::make_shared<list_rows>();
            for (const auto& p : repo.list_for_everyone(caller.org_id)) {
                list_rows::row row{p.id, p.archived_at.has_value(), {}};
                append_project_json_head(row.json_head, p);
                loaded->bytes += row.id.size() + row.json_head.size();
                loaded->rows.push_back(std::move(row));
            }
            m_lists.keep_part<list_rows>(caller.org_id, version, loaded, loaded->bytes);
            rows = std::move(loaded);
        }

        // The keys view strings inside `allocations`, which outlives this map within the lambda.
        std::unordered_map<std::string_view, bool> allocated; // project id → manages it
        for (const auto& a : allocations)
            allocated.emplace(a.project_id, a.is_project_manager);
        std::string text = "[";
        // Eight bytes per row cover "false}" and a separating comma, which take seven.
        text.reserve(rows->bytes + rows->rows.size() * 8);
        for (const auto& row : rows->rows) {
            // `project_status::all` matches neither test, so it keeps archived and active rows
            // alike.
            if ((which == project_status::active && row.archived) ||
                (which == project_status::archived && !row.archived))
                continue;
            const auto found = allocated.find(row.id);
            if (visibility.assigned_only && found == allocated.end())
                continue;
            // The text starts as "[", so a length above one means a record has already been
            // written and needs a comma before the next.
            if (text.size() > 1)
                text += ',';
            text += row.json_head;
            // The flag is true only for a project the viewer is allocated to as manager. Projects
            // an administrator sees without an allocation get false.
            text += found != allocated.end() && found->second ? "true}" : "false}";
        }
        text += ']';
        return text;
    });
}

nlohmann::json project_service::get(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    return project_json(visible_project(*conn, caller, project_id));
}

nlohmann::json project_service::create_manual(const auth::principal& caller, const nlohmann::json& body)
{
    // All input is validated before a connection is taken, so a bad body never opens a write
    // transaction.
    require_manager(caller, "Only organisation administrators and managers can create projects.");
    const http::object_reader reader(body, {"project", "client_name", "phases"});
    const auto* project_body = reader.optional_object("project");
    if (!project_body)
        throw bad_request("missing_field", "Field `project` is required.");
    auto project = read_new_project(*project_body);
    // A client name is read only when the project does not name an existing client.
    const auto client_name = project.client_id
                                 ? std::nullopt
                                 : read_client_name(body.contains("client_name") ? &body.at("client_name") : nullptr);
    const auto phases = read_new_phases(reader.optional_array("phases") ? &body.at("phases") : nullptr);

    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    const auto id =
        create_project(*conn, caller.org_id, project, client_name, phases, caller.user_id, to_iso8601(m_clock.now()));
    // The new project is read back inside the transaction and serialised before the commit.
    auto out = project_json(visible_project(*conn, caller, id));
    tx.commit();
    return out;
}

nlohmann::json project_service::update(const auth::principal& caller, const std::string& project_id,
                                       const nlohmann::json& body)
{
    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    // The project's visibility is checked before any permission check, so a caller who cannot see
    // it gets 404 rather than 403.
    const auto current = visible_project(*conn, caller, project_id);
    const http::object_reader reader(body, {"name", "code", "type", "bill_by", "hourly_rate_minor", "fee_minor",
                                            "starts_on", "ends_on", "notes", "currency_override", "budget_by",
                                            "budget_amount", "budget_is_monthly", "over_budget_pct"});
    // Administrators and managers may change every listed field. Anyone else must manage this
    // project and may send only the rate fields, and the first other field they send picks a
    // budget or a details refusal.
    if (!auth::reviews_organisation(caller)) {
        // A member who manages this project may change its rates and nothing else.
        if (!project_repository(*conn).is_project_manager(project_id, caller.user_id))
            throw http::forbidden(rates_refused);
        for (const auto& [key, value] : body.items()) {
            if (!rate_fields.count(key))
                throw http::forbidden(budget_fields.count(key) ? budget_refused : details_refused);
        }
    }

    // Only fields present in the body become columns, so absent fields keep their stored values.
    std::vector<std::pair<std::string, db::value>> columns;
    if (reader.has("name")) {
        // The name is trimmed, and a null or blank name is refused. Uniqueness is checked only
        // when the name actually changes, excluding this project itself, and a clash answers 409.
        const auto name = trimmed(reader.optional_string("name", 200).value_or(""));
        if (name.empty())
            throw bad_request("validation_failed", "Project name required");
        if (name != current.name && project_repository(*conn).name_taken(caller.org_id, name, project_id)) {
            throw http::api_error(409, "project_name_taken",
                                  "A project named \u201c" + name + "\u201d already exists.");
        }
        columns.emplace_back("name", name);
    }
    if (reader.has("code")) {
        // A null or blank code is stored as NULL rather than an empty string.
        auto code = reader.nullable_string("code", 50).value;
        if (code)
            code = trimmed(*code);
        columns.emplace_back("code", code && !code->empty() ? db::value(*code) : db::null_value());
    }
    if (reader.has("type"))
        columns.emplace_back("type", word(body, "type", {"fixed", "tm", "non_billable"}));
    if (reader.has("bill_by"))
        columns.emplace_back("bill_by", word(body, "bill_by", {"project", "tasks", "people", "none"}));
    if (reader.has("hourly_rate_minor")) {
        columns.emplace_back(
            "hourly_rate_minor",
            db::optional_value(read_amount(body, "hourly_rate_minor", "Enter a valid project hourly rate.")));
    }
    if (reader.has("fee_minor"))
        columns.emplace_back("fee_minor",
                             db::optional_value(read_amount(body, "fee_minor", "Enter a valid fixed fee.")));
    // Both dates start from the stored values, so a change to one end is still checked against the
    // other end when it was not sent.
    auto starts_on = current.starts_on;
    auto ends_on = current.ends_on;
    if (reader.has("starts_on")) {
        starts_on = nullable_date(reader, "starts_on");
        columns.emplace_back("starts_on", db::optional_value(starts_on));
    }
    if (reader.has("ends_on")) {
        ends_on = nullable_date(reader, "ends_on");
        columns.emplace_back("ends_on", db::optional_value(ends_on));
    }
    // YYYY-MM-DD strings compare as text in date order. Equal dates are allowed.
    if (starts_on && ends_on && *ends_on < *starts_on)
        throw bad_request("validation_failed", "The end date must be on or after the start date.");
    if (reader.has("notes")) {
        auto notes = reader.nullable_string("notes", 10000).value;
        columns.emplace_back("notes", notes && !trimmed(*notes).empty() ? db::value(*notes) : db::null_value());
    }
    if (reader.has("currency_override")) {
        // Null clears the override. Any other value must be exactly three letters from A to Z.
        const auto code = reader.nullable_string("currency_override", 3).value;
        if (code && (code->size() != 3 ||
                     !std::all_of(code->begin(), code->end(), [](char c) { return c >= 'A' && c <= 'Z'; })))
            throw bad_request("validation_failed", "The currency must be a three-letter code such as AUD.");
        columns.emplace_back("currency_override", db::optional_value(code));
    }
    // The effective measure is the new one when sent, otherwise the stored one, and it decides
    // what happens to the amount below.
    auto budget_by = current.budget_by;
    if (reader.has("budget_by")) {
        budget_by = word(body, "budget_by",
                         {"none", "project_hours", "project_fees", "task_hours", "task_fees", "person_hours"});
        columns.emplace_back("budget_by", budget_by);
    }
    const bool project_amount = budget_by == "project_hours" || budget_by == "project_fees";
    // Changing `budget_by` rewrites the amount too. Project measures keep the sent amount or the
    // stored one, and any other measure stores NULL. For example, switching to task_hours without
    // an amount sets `budget_amount` to NULL.
    if (reader.has("budget_amount") || reader.has("budget_by")) {
        const auto amount = read_amount(body, "budget_amount", "Enter a valid project budget.");
        // Activity and person budgets live on the allocations, so the project keeps no amount for them.
        columns.emplace_back("budget_amount",
                             project_amount
                                 ? db::optional_value(reader.has("budget_amount") ? amount : current.budget_amount)
                                 : db::null_value());
    }
    // A monthly budget is stored as 0 whenever the effective measure is "none".
    if (reader.has("budget_is_monthly")) {
        columns.emplace_back("budget_is_monthly",
                             std::int64_t{budget_by != "none" && *reader.optional_bool("budget_is_monthly") ? 1 : 0});
    }
    // Null clears the alert. Otherwise it must be a number from 0 to 100 inclusive.
    if (reader.has("over_budget_pct")) {
        const auto it = body.find("over_budget_pct");
        if (!it->is_null() && (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 100))
            throw bad_request("validation_failed", "The project budget alert must be between 0 and 100%.");
        columns.emplace_back("over_budget_pct", it->is_null() ? db::null_value() : db::value(it->get<double>()));
    }
    project_repository(*conn).update(caller.org_id, project_id, columns);
    // The project is read back after the update so the answer shows the stored values.
    auto out = project_json(visible_project(*conn, caller, project_id));
    tx.commit();
    return out;
}

void project_service::archive(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    const auto project = visible_project(*conn, caller, project_id);
    // Visibility is checked first, so an unseen project answers 404 before the role check.
    require_manager(caller, "Only organisation administrators and managers can archive projects.");
    // Archiving again keeps the first archive time.
    if (!project.archived_at)
        project_repository(*conn).set_archived(caller.org_id, project_id, to_iso8601(m_clock.now()));
    tx.commit();
}

nlohmann::json project_service::unarchive(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire_writer();
    db::transaction tx(*conn);
    visible_project(*conn, caller, project_id);
    require_manager(caller, "Only organisation administrators and managers can unarchive projects.");
    // Clears the archive time unconditionally, so unarchiving an active project changes nothing
    // visible.
    project_repository(*conn).set_archived(caller.org_id, project_id, std::nullopt);
    auto out = project_json(visible_project(*conn, caller, project_id));
    tx.commit();
    return out;
}

nlohmann::json project_service::dashboard(const auth::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    const auto project = visible_project(*conn, caller, project_id);
    dashboard_repository repo(*conn);
    // "The last seven days" are the organisation's: today in its time zone and the six days before.
    const auto now = m_clock.now();
    const auto zone = time_entries::time_zone::named(repo.org_timezone(caller.org_id));
    // The UTC instant is shifted by the zone's offset at that moment before taking its day, so the
    // date is the organisation's local date.
    const auto today = day_of(now + std::chrono::seconds(zone->offset_at(now)));
    // Passing today minus six gives a window of seven days that includes today.
    const auto members = repo.members(caller.org_id, project_id, format_date(today - 6));
    return dashboard_json(project, repo.phases(project_id), repo.activities(project_id), members);
}

} // namespace quillet::service::projects
