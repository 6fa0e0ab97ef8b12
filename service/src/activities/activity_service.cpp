/*
 * Validates activity and entry-type requests and applies them through activity_repository.
 * Mutating methods first require a structure manager, then do their reads, checks and writes
 * inside one serializable transaction. Those that take a body parse it with an object_reader
 * limited to the listed keys. The listing methods only borrow a pooled connection. create and
 * update reread the activity after writing, so the entry-type fields and phase names in the reply
 * are filled from storage.
 */
#include "activities/activity_service.hpp"

#include "activities/activity_json.hpp"
#include "common/ids.hpp"
#include "http/json_body.hpp"
#include "phases/project_access.hpp"
#include "projects/phase_names.hpp"

#include <set>

namespace quillet::service::activities {

namespace {
using http::api_error;
using http::bad_request;

// Limits: name length 200, id length 100, and hourly rates up to 1e12 minor units.
constexpr std::size_t max_name = 200;
constexpr std::size_t max_id = 100;
constexpr std::int64_t max_rate_minor = 1'000'000'000'000;

std::string name_in(const http::object_reader& reader, const char* message)
{
    // A missing name reads as empty and is then trimmed, so "  " and an absent field both fail
    // with name_required and the given message.
    auto name = projects::trimmed(reader.optional_string("name", max_name).value_or(""));
    if (name.empty())
        throw bad_request("name_required", message);
    return name;
}

// The catalog phases an activity is limited to: distinct ids of this organisation's phases.
std::vector<std::string> phase_ids_in(const http::object_reader& reader, activity_repository& repo,
                                      const std::string& org_id)
{
    std::vector<std::string> out;
    const auto* list = reader.optional_array("phase_ids");
    if (!list)
        return out;
    std::set<std::string> seen;
    // Keeps the first occurrence of each id, in request order: ["a","b","a"] yields ["a","b"]. Any
    // non-string or over-long entry rejects the whole list.
    for (const auto& id : *list) {
        if (!id.is_string() || id.get<std::string>().size() > max_id)
            throw bad_request("invalid_type", "Field `phase_ids` must be a list of phase ids.");
        if (seen.insert(id.get<std::string>()).second)
            out.push_back(id.get<std::string>());
    }
    // The cap applies after deduplication. Existence is checked last, at one query per id, and
    // known_phases must find every distinct id, or the request fails with 422.
    if (out.size() > activity_phase_cap)
        throw bad_request("too_many_phases", "An activity can be limited to at most 100 phases.");
    if (repo.known_phases(org_id, out) != out.size())
        throw api_error(422, "unknown_phase", "One of the selected phases does not exist.");
    return out;
}

std::optional<std::int64_t> rate_in(const http::object_reader& reader)
{
    // A null value gives no rate, which set_rate stores as null; the bounds 0 and max_rate_minor
    // are passed to nullable_integer.
    return reader.nullable_integer("default_hourly_rate_minor", 0, max_rate_minor).value;
}

// The entry type an activity is being given. An archived type is not offered for activities,
// except the one an activity already has.
entry_type_record usable_entry_type(activity_repository& repo, const std::string& org_id, const std::string& id,
                                    const std::optional<std::string>& current = std::nullopt)
{
    auto type = repo.find_entry_type(org_id, id);
    if (!type)
        throw api_error(422, "unknown_entry_type", "This entry type does not exist.");
    // current is the activity's existing entry type id. An update that resends the archived type
    // the activity already has passes, while switching to a different archived type fails with
    // 422.
    if (type->archived_at && current != id)
        throw api_error(422, "entry_type_archived", "This entry type is archived.");
    return *type;
}

activity_record own_activity(activity_repository& repo, const std::string& org_id, const std::string& id)
{
    // find is scoped to the organisation, so an id from another organisation also gives not found.
    auto found = repo.find(org_id, id);
    if (!found)
        throw http::not_found("Activity not found.");
    return *found;
}

entry_type_record own_entry_type(activity_repository& repo, const std::string& org_id, const std::string& id)
{
    auto found = repo.find_entry_type(org_id, id);
    if (!found)
        throw http::not_found("Entry type not found.");
    return *found;
}

api_error activity_name_taken(const std::string& name)
{
    return api_error(409, "activity_name_taken", "An activity named “" + name + "” already exists.");
}

api_error entry_type_name_taken(const std::string& name)
{
    return api_error(409, "entry_type_name_taken", "An entry type named “" + name + "” already exists.");
}
} // namespace

nlohmann::json activity_service::list(const auth::principal& caller, record_status which)
{
    // Any caller may list: there is no structure-manager check, and the read runs outside a
    // transaction.
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& a : activity_repository(*conn).activities(caller.org_id, which))
        out.push_back(activity_json(a));
    return out;
}

nlohmann::json activity_service::create(const auth::principal& caller, const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(body, {"name", "entry_type_id", "default_hourly_rate_minor", "phase_ids"});
    activity_record a;
    a.id = new_uuid();
    a.name = name_in(reader, "Activity name required");
    // The entry type is checked before the transaction starts; a null entry_type_id fails with
    // entry_type_required.
    const auto type_id = reader.nullable_string("entry_type_id", max_id).value;
    if (!type_id)
        throw bad_request("entry_type_required", "Entry type required");
    a.default_hourly_rate_minor = rate_in(reader);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        activity_repository repo(*conn);
        const auto type = usable_entry_type(repo, caller.org_id, *type_id);
        a.entry_type_id = type.id;
        // default_billable is copied from the entry type at creation, so a non-billable type gives
        // default_billable false.
        a.default_billable = type.billable;
        a.phase_ids = phase_ids_in(reader, repo, caller.org_id);
        // insert returns false on a conflict, which is reported as the name being taken; on
        // success the activity is reread so its entry-type fields and phase names are filled.
        if (!repo.insert(caller.org_id, a, to_iso8601(m_clock.now())))
            throw activity_name_taken(a.name);
        return activity_json(own_activity(repo, caller.org_id, a.id));
    });
}

nlohmann::json activity_service::update(const auth::principal& caller, const std::string& id,
                                        const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(body, {"name", "entry_type_id", "default_hourly_rate_minor", "phase_ids"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        activity_repository repo(*conn);
        // Reading before first makes an unknown id give not found, and supplies the current entry
        // type for usable_entry_type.
        const auto before = own_activity(repo, caller.org_id, id);
        bool changed = false;
        if (reader.has("name")) {
            const auto name = name_in(reader, "Activity name required");
            // An unchanged name skips the uniqueness query and the write but still counts as a
            // change, so a body holding only the current name is accepted.
            if (name != before.name) {
                if (repo.id_named(caller.org_id, name))
                    throw activity_name_taken(name);
                repo.rename(id, name);
            }
            changed = true;
        }
        if (reader.has("entry_type_id")) {
            const auto type_id = reader.nullable_string("entry_type_id", max_id).value;
            if (!type_id)
                throw bad_request("entry_type_required", "Entry type required");
            // Switching the type also resets default_billable to the new type's billable flag.
            const auto type = usable_entry_type(repo, caller.org_id, *type_id, before.entry_type_id);
            repo.set_entry_type(id, type.id, type.billable);
            changed = true;
        }
        if (reader.has("default_hourly_rate_minor")) {
            repo.set_rate(id, rate_in(reader));
            changed = true;
        }
        if (reader.has("phase_ids")) {
            repo.set_phases(id, phase_ids_in(reader, repo, caller.org_id));
            changed = true;
        }
        // A body with none of the four keys fails with missing_field, and nothing has been written
        // by then.
        if (!changed) {
            throw bad_request("missing_field",
                              "Send one of `name`, `entry_type_id`, `default_hourly_rate_minor` or `phase_ids`.");
        }
        // Rereads after all writes so the reply shows the joined names and the new phases.
        return activity_json(own_activity(repo, caller.org_id, id));
    });
}

nlohmann::json activity_service::set_archived(const auth::principal& caller, const std::string& id, bool archived)
{
    phases::require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        activity_repository repo(*conn);
        auto a = own_activity(repo, caller.org_id, id);
        // Archiving only hides the activity from new entries and allocations; recorded time keeps it.
        if (archived != a.archived_at.has_value()) {
            a.archived_at = archived ? std::optional(to_iso8601(m_clock.now())) : std::nullopt;
            repo.set_archived(id, a.archived_at);
        }
        return activity_json(a);
    });
}

// Like list, open to any caller and read outside a transaction.
nlohmann::json activity_service::entry_types(const auth::principal& caller, record_status which)
{
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& t : activity_repository(*conn).entry_types(caller.org_id, which))
        out.push_back(entry_type_json(t));
    return out;
}

nlohmann::json activity_service::create_entry_type(const auth::principal& caller, const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(body, {"name", "billable", "paid", "productive"});
    entry_type_record t;
    t.id = new_uuid();
    t.name = name_in(reader, "Entry type name required");
    // Flags that are not sent default to not billable, paid and productive, unlike
    // entry_type_record's own default of billable true.
    t.billable = reader.optional_bool("billable").value_or(false);
    t.paid = reader.optional_bool("paid").value_or(true);
    t.productive = reader.optional_bool("productive").value_or(true);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        if (!activity_repository(*conn).insert_entry_type(caller.org_id, t, to_iso8601(m_clock.now())))
            throw entry_type_name_taken(t.name);
        // The reply is built from t, so systemKey and archivedAt come back null for a new type.
        return entry_type_json(t);
    });
}

nlohmann::json activity_service::update_entry_type(const auth::principal& caller, const std::string& id,
                                                   const nlohmann::json& body)
{
    phases::require_structure_manager(caller);
    const http::object_reader reader(body, {"name", "billable", "paid", "productive"});
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        activity_repository repo(*conn);
        auto t = own_entry_type(repo, caller.org_id, id);
        // An archived type is rejected before any field of the body is read.
        if (t.archived_at)
            throw api_error(409, "entry_type_archived", "Archived entry types cannot be changed; unarchive it first.");
        if (reader.has("name")) {
            const auto name = name_in(reader, "Entry type name required");
            // The uniqueness query runs only when the name actually changes.
            if (name != t.name && repo.entry_type_named(caller.org_id, name))
                throw entry_type_name_taken(name);
            t.name = name;
        }
        // Each flag keeps its stored value unless the body sends one for it.
        t.billable = reader.optional_bool("billable").value_or(t.billable);
        t.paid = reader.optional_bool("paid").value_or(t.paid);
        t.productive = reader.optional_bool("productive").value_or(t.productive);
        // Entries already recorded keep the classification they were recorded with.
        repo.update_entry_type(t);
        return entry_type_json(t);
    });
}

nlohmann::json activity_service::set_entry_type_archived(const auth::principal& caller, const std::string& id,
                                                         bool archived)
{
    phases::require_structure_manager(caller);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        activity_repository repo(*conn);
        auto t = own_entry_type(repo, caller.org_id, id);
        // Only archiving is blocked for preconfigured types; unarchiving one is allowed.
        if (archived && t.system_key)
            throw api_error(409, "preconfigured_entry_type", "Preconfigured entry types cannot be archived.");
        // As with activities, a repeated request writes nothing and keeps the stored timestamp.
        if (archived != t.archived_at.has_value()) {
            t.archived_at = archived ? std::optional(to_iso8601(m_clock.now())) : std::nullopt;
            repo.set_entry_type_archived(id, t.archived_at);
        }
        return entry_type_json(t);
    });
}

} // namespace quillet::service::activities
