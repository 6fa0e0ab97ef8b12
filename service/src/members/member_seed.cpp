/*
 * Seeds daily targets for organisations that do studio client work and skips all others. Each
 * person with no stored targets gets two rows: the capacity-derived first version from
 * capacity_targets, and a manual studio schedule dated the first of January of the seeding year.
 */
#include "members/member_seed.hpp"

#include "common/ids.hpp"
#include "members/member_repository.hpp"
#include "members/member_service.hpp"
#include "seed/seed_context.hpp"

namespace quillet::service::members {

namespace {
// 7 h 36 min a day, Monday to Friday, with a billable target by role and a short Friday.
daily_target_record studio_targets(auth::role role, std::string effective_from)
{
    // The billable target per weekday is 3 h for admins, 5 h for managers and 6 h for anyone else.
    const std::int64_t billable = role == auth::role::admin     ? 3 * 3600
                                  : role == auth::role::manager ? 5 * 3600
                                                                : 6 * 3600;
    daily_target_record t;
    t.id = new_uuid();
    t.effective_from = std::move(effective_from);
    for (std::size_t day = 0; day < 5; ++day) {
        // Monday to Thursday get 27,360 s, which is 7 h 36 min. Friday, index 4, gets 6 h.
        // Saturday and Sunday stay zero from the record's defaults.
        t.total_seconds[day] = day == 4 ? 6 * 3600 : 27360;
        // Friday's billable target is three quarters of the normal value. For a manager, 18,000 s
        // × 3 / 4 = 13,500 s, which is 3 h 45 min.
        t.billable_seconds[day] = day == 4 ? billable * 3 / 4 : billable;
    }
    return t;
}
} // namespace

void add_seed_records(seed::context& ctx)
{
    member_repository repo(ctx.conn());
    for (const auto& org : ctx.orgs()) {
        if (org.work != seed::client_work::studio)
            continue;
        for (const auto& p : org.people) {
            // Made only while the person has none, so seeding again adds nothing.
            if (!repo.daily_targets(org.id, p.id).empty())
                continue;
            const auto person = repo.find(org.id, p.id);
            // capacity_targets gives the same id that member_service would compute on a read. A
            // person not found as a member gets zero capacity, so their Monday to Friday totals
            // are 0.
            repo.insert_daily_target(org.id, p.id,
                                     capacity_targets(org.id, p.id, person ? person->weekly_capacity_seconds : 0),
                                     false, ctx.now());
            // The first four characters of ctx.now() are taken as the year, so a now value that
            // starts with a four-digit year gives that year followed by "-01-01".
            repo.insert_daily_target(org.id, p.id, studio_targets(p.role, ctx.now().substr(0, 4) + "-01-01"), true,
                                     ctx.now());
        }
    }
}

} // namespace quillet::service::members
