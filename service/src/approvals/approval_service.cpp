#include "approvals/approval_service.hpp"

#include "approvals/approval_json.hpp"
#include "approvals/approval_repository.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "orgs/org_repository.hpp"

namespace quillet::service::approvals {

namespace {
using http::api_error;

const char* const approval_locked = "This week has been approved and can no longer be changed.";

api_error timer_in_week()
{
    return api_error(409, "TIMER_RUNNING", "Stop the running timer before submitting this week.");
}
} // namespace

http::kept_answer approval_service::list(const auth::principal& caller, const approval_query& query,
                                         const std::function<bool(const std::string& etag)>& client_has)
{
    approval_filter filter;
    filter.org_id = caller.org_id;
    filter.status = query.status;
    filter.from = query.from;
    filter.to = query.to;
    // The caller's role decides before anything kept is looked at.
    const auth::person_scope scope(caller, query.user_id);
    if (scope.refused())
        throw http::forbidden("Only administrators and managers can see other people's timesheets.");
    filter.user_id = scope.person();
    auto conn = m_pool.acquire();
    approval_repository repo(*conn);
    // The version is read first, so the records read after it are at least that new: an answer kept
    // under a version may be newer than it, never older.
    const auto version = repo.queue_version(caller.org_id);
    // Everything that decides the answer: the organisation's records at this version and every
    // filter, including the one person a member is kept to. Filter values are checked ids, dates and
    // statuses, none of which holds the separator.
    const auto key = caller.org_id + "|" + std::to_string(version) + "|" + filter.status.value_or("*") + "|" +
                     filter.user_id.value_or("*") + "|" + filter.from.value_or("*") + "|" + filter.to.value_or("*");
    return m_queues.answer(key, client_has, [&] { return approvals_json(repo.list(filter)).dump(); });
}

nlohmann::json approval_service::submit(const auth::principal& caller, const std::string& first_day_text)
{
    const auto first_day = parse_date(first_day_text);
    if (!first_day)
        throw http::bad_request("invalid_date", "The week must be given by its first day (YYYY-MM-DD).");
    const auto last_day = format_date(*first_day + 6);
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        const auto org = orgs::org_repository(*conn).find(caller.org_id);
        if (!org)
            throw http::not_found("Organisation not found.");
        // Weeks are the organisation's calendar weeks; the dates are already local to it.
        if (week_start(*first_day, org->week_start_day) != *first_day) {
            throw http::bad_request("not_week_start", "`" + format_date(*first_day) +
                                                          "` is not the first day of a week in this "
                                                          "organisation.");
        }
        approval_repository repo(*conn);
        auto existing = repo.find_week(caller.org_id, caller.user_id, format_date(*first_day));
        if (existing && existing->status == "pending")
            return approval_json(*existing);
        if (existing && existing->status == "approved")
            throw api_error(409, "APPROVAL_LOCKED", approval_locked);
        // A week whose timer still runs has no final figures yet.
        if (repo.timer_running(caller.org_id, caller.user_id, format_date(*first_day), last_day))
            throw timer_in_week();
        const auto now = to_iso8601(m_clock.now());
        if (existing) {
            // Re-submitting after a rejection starts a new review.
            existing->status = "pending";
            existing->note.reset();
            existing->submitted_at = now;
            existing->reviewed_at.reset();
            existing->reviewed_by.reset();
            repo.update(*existing);
            return approval_json(*existing);
        }
        approval_record created{new_uuid(),   caller.user_id, format_date(*first_day), "pending", std::nullopt, now,
                                std::nullopt, std::nullopt};
        repo.insert(caller.org_id, created);
        return approval_json(created);
    });
}

nlohmann::json approval_service::decide(const auth::principal& caller, const std::string& id, decision choice,
                                        const std::optional<std::string>& note)
{
    if (!auth::reviews_organisation(caller))
        throw http::forbidden("Only administrators and managers can review timesheets.");
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) -> nlohmann::json {
        approval_repository repo(*conn);
        auto approval = repo.find(caller.org_id, id);
        if (!approval)
            throw http::not_found("Approval not found.");
        const auto status = choice == decision::approve ? "approved" : "rejected";
        if (approval->status == status)
            return approval_json(*approval);
        if (choice == decision::approve) {
            // An approved week is locked, so any timer that could still add time to it must stop first.
            const auto last_day = format_date(parse_date(approval->week_start).value_or(0) + 6);
            if (repo.timer_running(caller.org_id, approval->user_id, std::string(earliest_date), last_day)) {
                throw api_error(409, "TIMER_RUNNING",
                                "This person's timer is still running in this week; it must stop before approval.");
            }
        }
        approval->status = status;
        if (note && !note->empty())
            approval->note = note;
        else if (choice == decision::approve)
            approval->note.reset();
        else
            approval->note = std::string();
        approval->reviewed_at = to_iso8601(m_clock.now());
        approval->reviewed_by = caller.user_id;
        repo.update(*approval);
        return approval_json(*approval);
    });
}

} // namespace quillet::service::approvals
