/*
 * Carries out favourite requests for the signed-in caller. Each method takes a pooled connection
 * or a transaction and scopes every lookup to the caller's organisation and person through own or
 * list. Favourites are answered as JSON together with whether they are still usable. Create,
 * rename and reorder re-read the stored rows before answering, so each reply shows what the
 * database holds, including the sort order it chose.
 */
#include "favourites/favourite_service.hpp"

#include "common/ids.hpp"
#include "favourites/favourite_json.hpp"
#include "favourites/favourite_repository.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_service.hpp"

#include <set>

namespace quillet::service::favourites {

namespace {
using http::bad_request;

// The favourite as pages show it. A combination that can no longer be used (archived, no longer
// allocated or assigned …) is reported with the reason instead of being hidden.
nlohmann::json usable_favourite_json(db::connection& conn, const auth::principal& caller, const favourite_record& f)
{
    std::optional<std::string> reason;
    bool billable = false;
    // Any api_error from resolve_combination becomes the reason and leaves billable false; other
    // exceptions still propagate.
    try {
        const auto usable = time_entries::resolve_combination(
            conn, caller, {f.project_id, f.task_id, f.phase_id, std::nullopt, std::nullopt});
        billable = usable.billable;
    } catch (const http::api_error& refused) {
        reason = refused.message;
    }
    return favourite_json(f, billable, reason);
}

nlohmann::json list_json(db::connection& conn, const auth::principal& caller)
{
    auto out = nlohmann::json::array();
    for (const auto& f : favourite_repository(conn).list(caller.org_id, caller.user_id)) {
        out.push_back(usable_favourite_json(conn, caller, f));
    }
    return out;
}

// Returns the caller's own favourite by id. Another person's id is answered 404, just like an id
// that does not exist.
favourite_record own(db::connection& conn, const auth::principal& caller, const std::string& id)
{
    auto found = favourite_repository(conn).find(caller.org_id, caller.user_id, id);
    if (!found)
        throw http::not_found("Favourite not found.");
    return *found;
}
} // namespace

nlohmann::json favourite_service::list(const auth::principal& caller)
{
    // A plain pooled connection is enough because listing writes nothing.
    auto conn = m_pool.acquire();
    return list_json(*conn, caller);
}

nlohmann::json favourite_service::create(const auth::principal& caller, const favourite_request& request)
{
    favourite_record f;
    f.id = new_uuid();
    f.org_id = caller.org_id;
    f.user_id = caller.user_id;
    f.project_id = request.project_id;
    f.task_id = request.task_id;
    f.phase_id = request.phase_id;
    f.default_duration_seconds = request.default_duration_seconds;
    f.notes = request.notes;
    f.label = request.label;
    f.created_at = to_iso8601(m_clock.now());

    // read_committed is enough here because the membership lock puts racing creates in order; the
    // other changes run serializable.
    return db::run_in_transaction(m_pool, db::isolation::read_committed, [&](db::lease& conn) -> nlohmann::json {
        favourite_repository repo(*conn);
        // The cap is counted with the person's row locked, so creates racing each other count one
        // after another, each seeing what the one before it committed.
        repo.lock_person(caller.org_id, caller.user_id);
        // With 10 already saved, the count 10 is at least the cap of 10, so an eleventh create is
        // refused with 409.
        if (repo.count(caller.org_id, caller.user_id) >= favourite_cap) {
            throw http::api_error(409, "FAVOURITE_CAP_EXCEEDED", "You can save up to 10 favourites.");
        }
        // Combinations the caller could not book are refused before anything is written.
        time_entries::resolve_combination(*conn, caller,
                                          {f.project_id, f.task_id, f.phase_id, std::nullopt, std::nullopt});
        repo.insert(f);
        // The row is re-read so the reply carries the joined names and the sort_order the insert
        // computed.
        auto saved = usable_favourite_json(*conn, caller, own(*conn, caller, f.id));
        return saved;
    });
}

nlohmann::json favourite_service::rename(const auth::principal& caller, const std::string& id,
                                         const favourite_label& request)
{
    const auto& label = request.label;
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        // Another person's favourite is not found, whatever the body says.
        own(*conn, caller, id);
        if (!label.present)
            throw bad_request("missing_field", "Field `label` is required.");
        // A null label is stored as an empty string, the same as a create without a label.
        favourite_repository(*conn).set_label(id, label.value.value_or(""));
        return usable_favourite_json(*conn, caller, own(*conn, caller, id));
    });
}

void favourite_service::remove(const auth::principal& caller, const std::string& id)
{
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
        // An unknown id, or another person's, answers 404 instead of silently deleting nothing.
        own(*conn, caller, id);
        favourite_repository(*conn).remove(id);
    });
}

nlohmann::json favourite_service::reorder(const auth::principal& caller, const favourite_order& request)
{
    const auto& order = request.ids;
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        favourite_repository repo(*conn);
        std::set<std::string> stored;
        for (const auto& f : repo.list(caller.org_id, caller.user_id))
            stored.insert(f.id);
        // A partial or stale list would leave the order ambiguous, so it is refused as a whole.
        const std::set<std::string> given(order.begin(), order.end());
        // Duplicates make given smaller than order. For example, [a, a, b] against stored {a, b}
        // is refused even though the sets match.
        if (given.size() != order.size() || given != stored) {
            throw http::api_error(409, "stale_order", "The list must name each of your favourites exactly once.");
        }
        // Positions become 0..n-1 in the order given.
        for (std::size_t i = 0; i < order.size(); ++i)
            repo.set_sort_order(order[i], static_cast<std::int64_t>(i));
        return list_json(*conn, caller);
    });
}

} // namespace quillet::service::favourites
