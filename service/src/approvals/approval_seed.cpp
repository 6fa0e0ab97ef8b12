#include "approvals/approval_seed.hpp"

#include "approvals/approval_repository.hpp"
#include "common/dates.hpp"
#include "common/ids.hpp"
#include "common/time.hpp"
#include "orgs/org_repository.hpp"
#include "seed/seed_context.hpp"

#include <optional>

namespace quillet::service::approvals {

namespace {
// One seeded week: whose (by position in the organisation's people), how many weeks back, and the
// review it got.
struct seeded_week {
    std::size_t person;
    int weeks_back;
    const char* status;
    const char* note;
};

// Alex, Morgan and Sam: last week waits for review; Sam's week before was sent back, and the one
// before that approved.
constexpr seeded_week studio_weeks[] = {
    {0, 1, "pending", nullptr},
    {1, 1, "pending", nullptr},
    {2, 1, "pending", nullptr},
    {2, 2, "rejected", "Please split Tuesday's workshop between Discovery and Delivery."},
    {2, 3, "approved", "Thanks, all in order."},
};

// Ten people with fifty weeks each.
constexpr int bench_weeks_per_person = 50;

// An instant on `day` at `hour` UTC.
std::string at_hour(day_number day, int hour)
{
    return format_date(day) + (hour < 10 ? "T0" : "T") + std::to_string(hour) + ":00:00.000Z";
}

void add_week(approval_repository& repo, const std::string& org_id, const seed::person& who, day_number first_day,
              const char* status, const char* note, const std::optional<std::string>& reviewer)
{
    if (repo.find_week(org_id, who.id, format_date(first_day)))
        return;
    approval_record a{new_uuid(),   who.id,       format_date(first_day),
                      status,       std::nullopt, at_hour(first_day + 7, 9),
                      std::nullopt, std::nullopt};
    if (std::string_view(status) != "pending") {
        a.note = note ? std::optional<std::string>(note) : std::nullopt;
        a.reviewed_at = at_hour(first_day + 8, 14);
        a.reviewed_by = reviewer;
    }
    repo.insert(org_id, a);
}
} // namespace

void add_seed_records(seed::context& ctx)
{
    approval_repository repo(ctx.conn());
    const auto now = parse_iso8601(ctx.now());
    const auto today = now ? day_of(*now) : 0;
    for (const auto& org : ctx.orgs()) {
        if (org.people.empty())
            continue;
        const auto settings = orgs::org_repository(ctx.conn()).find(org.id);
        const auto this_week = week_start(today, settings ? settings->week_start_day : 1);
        const auto reviewer = std::optional<std::string>(org.people.front().id);
        if (org.work == seed::client_work::studio) {
            for (const auto& w : studio_weeks) {
                if (w.person < org.people.size())
                    add_week(repo, org.id, org.people[w.person], this_week - 7 * w.weeks_back, w.status, w.note,
                             reviewer);
            }
        } else if (org.work == seed::client_work::large_list) {
            for (const auto& p : org.people) {
                for (int back = 1; back <= bench_weeks_per_person; ++back)
                    add_week(repo, org.id, p, this_week - 7 * back, "pending", nullptr, reviewer);
            }
        }
    }
}

} // namespace quillet::service::approvals
