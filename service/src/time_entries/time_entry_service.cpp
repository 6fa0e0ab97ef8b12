#include "time_entries/time_entry_service.hpp"

#include "approvals/approval_repository.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/local_days.hpp"
#include "time_entries/time_entry_json.hpp"

namespace quillet::service::time_entries {

namespace {
using http::api_error;
using http::bad_request;
using std::chrono::system_clock;

// The longest range one list of entries may cover, in days (a leap year).
constexpr day_number max_list_days = 366;

const char* const invoice_locked = "This entry is on an invoice and can no longer be changed.";
const char* const approval_locked = "This week has been approved and can no longer be changed.";

api_error key_reused()
{
    return api_error(422, "idempotency_key_reused",
                     "This idempotency key was already used for a different request; send a new key.");
}

// A key may only be retried with the request it was first sent with; entries recorded before
// fingerprints were kept match any retry.
void require_same_request(const std::optional<std::string>& first, const std::string& fingerprint)
{
    if (first && *first != fingerprint)
        throw key_reused();
}

// Refuses new or changed time on a date of a week that has been approved.
void require_open_week(db::connection& conn, const std::string& org_id, const std::string& user_id,
                       const std::string& date)
{
    if (approvals::approval_repository(conn).date_approved(org_id, user_id, date)) {
        throw api_error(409, "APPROVAL_LOCKED", approval_locked);
    }
}

void require_unlocked(db::connection& conn, const time_entry_record& entry)
{
    if (entry.invoice_id)
        throw api_error(409, "PERIOD_LOCKED", invoice_locked);
    require_open_week(conn, entry.org_id, entry.user_id, entry.spent_date);
}

// An entry the caller may change: their own, or anyone's in the organisation for reviewers.
time_entry_record editable_entry(db::connection& conn, const auth::principal& caller, const std::string& id)
{
    auto entry = time_entry_repository(conn).find(caller.org_id, id);
    if (!entry || !auth::may_act_for(caller, entry->user_id)) {
        throw http::not_found("Time entry not found.");
    }
    return *entry;
}

std::string started_ago(system_clock::time_point now, std::int64_t seconds)
{
    return to_iso8601(now - std::chrono::seconds(seconds));
}

std::int64_t whole_seconds(system_clock::time_point from, system_clock::time_point to)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
    return std::clamp<std::int64_t>(seconds, 0, max_entry_seconds);
}

} // namespace

std::vector<time_entry_record> stop_entry(time_entry_repository& repo, time_entry_record& entry,
                                          system_clock::time_point now)
{
    const auto started = entry.timer_started_at ? parse_iso8601(*entry.timer_started_at) : std::nullopt;
    const auto first_day = parse_date(entry.spent_date);
    std::vector<time_entry_record> continued;
    const auto stamp = to_iso8601(now);
    if (started && first_day) {
        const auto zone = time_zone::named(repo.time_zone_of(entry.org_id, entry.user_id));
        const auto shares = split_at_midnight(*zone, *first_day, *started, now);
        entry.hours_seconds = whole_seconds(shares.front().from, shares.front().to);
        const auth::principal owner{entry.user_id, entry.org_id, auth::role::member, {}};
        for (std::size_t i = 1; i < shares.size(); ++i) {
            // Each later date gets its own stopped entry on the same terms, as if a timer had run there
            // from midnight.
            auto next = make_entry(owner, entry, format_date(shares[i].day),
                                   whole_seconds(shares[i].from, shares[i].to), entry.notes, stamp);
            next.timer_started_at = to_iso8601(shares[i].from);
            continued.push_back(std::move(next));
        }
    }
    entry.rounded_seconds = entry.hours_seconds;
    entry.is_running = false;
    entry.updated_at = stamp;
    repo.update(entry);
    for (const auto& next : continued)
        repo.insert(next);
    return continued;
}

time_entry_record make_entry(const auth::principal& owner, const entry_terms& terms, std::string spent_date,
                             std::int64_t seconds, std::optional<std::string> notes, const std::string& now)
{
    time_entry_record e;
    static_cast<entry_terms&>(e) = terms;
    e.id = new_uuid();
    e.org_id = owner.org_id;
    e.user_id = owner.user_id;
    e.spent_date = std::move(spent_date);
    e.hours_seconds = seconds;
    e.rounded_seconds = seconds;
    e.notes = std::move(notes);
    e.created_at = now;
    e.updated_at = now;
    return e;
}

nlohmann::json time_entry_service::list(const auth::principal& caller, const entry_query& query)
{
    entry_filter filter;
    filter.org_id = caller.org_id;
    // A list is always one bounded range, so no request reads a whole organisation's history.
    if (!query.from || !query.to) {
        throw bad_request("missing_range", "Both `from` and `to` are required (YYYY-MM-DD, inclusive).");
    }
    filter.from = query.from;
    filter.to = query.to;
    if (*filter.from > *filter.to)
        throw bad_request("invalid_range", "`from` must not be after `to`.");
    if (*parse_date(*filter.to) - *parse_date(*filter.from) >= max_list_days) {
        throw bad_request("range_too_long", "The range from `from` to `to` can cover at most " +
                                                std::to_string(max_list_days) + " days.");
    }
    filter.project_id = query.project_id;
    const auth::person_scope scope(caller, query.user_id);
    if (scope.refused())
        throw http::forbidden("Only administrators and managers can see other people's time.");
    filter.user_id = scope.person();
    auto conn = m_pool.acquire();
    return entries_json(time_entry_repository(*conn).list(filter));
}

created_entry time_entry_service::create(const auth::principal& caller, const create_request& request)
{
    if (!request.spent_date)
        throw bad_request("missing_field", "Field `spent_date` is required.");
    return record(caller, request, *request.spent_date, entry_kind::finished);
}

nlohmann::json time_entry_service::update(const auth::principal& caller, const std::string& id,
                                          const entry_changes& changes)
{
    const auto& seconds = changes.seconds;
    const auto& notes = changes.notes;
    const auto& date = changes.spent_date;
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        auto entry = editable_entry(*conn, caller, id);
        require_unlocked(*conn, entry);
        if (date && *date != entry.spent_date) {
            require_open_week(*conn, entry.org_id, entry.user_id, *date);
            entry.spent_date = *date;
        }
        const auto now = m_clock.now();
        if (seconds) {
            entry.hours_seconds = *seconds;
            entry.rounded_seconds = *seconds;
            // A running timer keeps running from the corrected elapsed time.
            if (entry.is_running)
                entry.timer_started_at = started_ago(now, *seconds);
        }
        if (notes.present)
            entry.notes = notes.value;
        entry.updated_at = to_iso8601(now);
        time_entry_repository(*conn).update(entry);
        return entry_json(entry);
    });
}

void time_entry_service::remove(const auth::principal& caller, const std::string& id)
{
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
        const auto entry = editable_entry(*conn, caller, id);
        require_unlocked(*conn, entry);
        time_entry_repository(*conn).remove(entry.id);
    });
}

created_entry time_entry_service::start_timer(const auth::principal& caller, const start_request& request)
{
    // Without a date the timer runs on today (UTC).
    const auto date = request.spent_date.value_or(format_date(day_of(m_clock.now())));
    return record(caller, request, date, entry_kind::running);
}

created_entry time_entry_service::record(const auth::principal& caller, const entry_request& request,
                                         const std::string& date, entry_kind kind)
{
    // Everything here runs on the writer, whose page cache stays warm between writes; the body was
    // read and checked before it was taken.
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> created_entry {
        time_entry_repository repo(*conn);
        if (request.key) {
            // A retry after a lost answer gets the entry the first attempt made and changes nothing.
            if (auto earlier = repo.find_by_key(caller.user_id, *request.key)) {
                require_same_request(earlier->idempotency_request, request.fingerprint);
                return {entry_json(*earlier), true};
            }
            if (repo.find_stop(caller.user_id, *request.key))
                throw key_reused();
        }
        // Everything is checked before the running timer is touched, so a refused start changes nothing.
        const auto resolved = resolve_combination(*conn, caller, request.combination);
        require_open_week(*conn, caller.org_id, caller.user_id, date);
        const auto now = m_clock.now();
        const auto seconds = request.seconds.value_or(0);
        auto entry = make_entry(caller, resolved, date, seconds, request.notes, to_iso8601(now));
        entry.idempotency_key = request.key;
        if (request.key)
            entry.idempotency_request = request.fingerprint;
        if (kind == entry_kind::running) {
            // One running timer per person: the previous one stops in the same transaction.
            if (auto running = repo.running(caller.user_id))
                stop_entry(repo, *running, now);
            entry.is_running = true;
            entry.timer_started_at = started_ago(now, seconds);
        }
        repo.insert(entry);
        return {entry_json(entry), false};
    });
}

nlohmann::json time_entry_service::stop_timer(const auth::principal& caller, const stop_request& request)
{
    const auto& key = request.key;
    const auto& entry_id = request.entry_id;
    const auto& fingerprint = request.fingerprint;

    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        time_entry_repository repo(*conn);
        if (key) {
            // A replayed stop answers what the first one did, even if another timer has started since.
            if (const auto earlier = repo.find_stop(caller.user_id, *key)) {
                require_same_request(earlier->request, fingerprint);
                return nlohmann::json::parse(earlier->response);
            }
            if (repo.find_by_key(caller.user_id, *key))
                throw key_reused();
        }
        const auto none = [] { return api_error(404, "no_running_timer", "No timer is running."); };
        std::optional<time_entry_record> target;
        if (entry_id) {
            // A stop meant for one timer never stops another: if that one has already stopped, it is
            // answered as it stands and whatever runs now keeps running.
            target = repo.find(caller.org_id, *entry_id);
            if (!target || target->user_id != caller.user_id)
                throw none();
        } else {
            target = repo.running(caller.user_id);
            if (!target || target->org_id != caller.org_id)
                throw none();
        }
        const auto now = m_clock.now();
        std::vector<time_entry_record> continued;
        if (target->is_running)
            continued = stop_entry(repo, *target, now);
        auto answer = stop_json(*target, continued);
        if (key)
            repo.insert_stop(caller.org_id, caller.user_id, *key, {fingerprint, answer.dump()}, to_iso8601(now));
        return answer;
    });
}

nlohmann::json time_entry_service::current_timer(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    const auto running = time_entry_repository(*conn).running(caller.user_id);
    if (!running || running->org_id != caller.org_id)
        return nullptr;
    return entry_json(*running);
}

nlohmann::json time_entry_service::recent(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return recent_json(time_entry_repository(*conn).recent(caller.org_id, caller.user_id, 10));
}

} // namespace quillet::service::time_entries
