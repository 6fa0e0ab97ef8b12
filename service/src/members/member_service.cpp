/*
 * Implements member_service with one pooled connection per call, and builds the computed first
 * target version. The daily_targets method finds the member first, then checks permission, then
 * loads the stored versions. It adds the capacity-derived version in front when the oldest stored
 * version does not start at first_target_date.
 */
#include "members/member_service.hpp"

#include "common/crypto.hpp"
#include "members/member_json.hpp"
#include "members/member_repository.hpp"

namespace quillet::service::members {

daily_target_record capacity_targets(const std::string& org_id, const std::string& user_id,
                                     std::int64_t weekly_capacity_seconds)
{
    // A name-based id (the organisation and person hashed), laid out as a version-4 UUID.
    auto h = crypto::hex(crypto::sha256("daily-targets:" + org_id + ":" + user_id)).substr(0, 32);
    // Character 12 of the 32 hex digits is the UUID version digit.
    h[12] = '4';
    // The hex character's code modulo 4 chooses one of 8, 9, a or b, which sets the UUID variant
    // bits.
    h[16] = "89ab"[h[16] % 4];
    daily_target_record t;
    // The 32 digits are split into groups of 8-4-4-4-12.
    t.id = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
    t.effective_from = first_target_date;
    for (std::size_t day = 0; day < 5; ++day)
        t.total_seconds[day] = weekly_capacity_seconds / 5;
    return t;
}

nlohmann::json member_service::list(const auth::principal& caller, member_status which)
{
    auto conn = m_pool.acquire();
    // Rates are shown only to callers for whom auth::reviews_organisation is true. Everyone else
    // gets nulls.
    const auto rates = auth::reviews_organisation(caller) ? rate_visibility::shown : rate_visibility::hidden;
    auto out = nlohmann::json::array();
    for (const auto& m : member_repository(*conn).list(caller.org_id, which))
        out.push_back(member_json(m, rates));
    return out;
}

nlohmann::json member_service::daily_targets(const auth::principal& caller, const std::string& member_id)
{
    auto conn = m_pool.acquire();
    member_repository repo(*conn);
    const auto person = repo.find(caller.org_id, member_id);
    // The lookup comes before the permission check, so an id outside the caller's organisation
    // answers not found even to a caller who could not act for it.
    if (!person)
        throw http::not_found("Member not found.");
    if (!auth::may_act_for(caller, member_id))
        throw http::forbidden("Only administrators and managers can see other people's targets.");
    auto rows = repo.daily_targets(caller.org_id, member_id);
    // This keeps the first row at first_target_date. When a stored row already has that date, such
    // as the seeded capacity version, nothing is added.
    if (rows.empty() || rows.front().effective_from != first_target_date)
        rows.insert(rows.begin(), capacity_targets(caller.org_id, person->id, person->weekly_capacity_seconds));
    return daily_targets_json(rows);
}

} // namespace quillet::service::members
