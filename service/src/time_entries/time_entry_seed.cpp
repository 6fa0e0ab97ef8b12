#include "time_entries/time_entry_seed.hpp"

#include "common/dates.hpp"
#include "seed/seed_context.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_repository.hpp"
#include "time_entries/time_entry_service.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::service::time_entries {

namespace {
// Work someone does in a usual week, by the names of the seeded records it is on.
struct usual_work {
    const char* project;
    const char* phase; // null: no phase
    const char* task;
    std::int64_t seconds;
    const char* notes;
};

constexpr usual_work usual_week[] = {
    {"Website redesign", "Discovery", "Design", 3 * 3600, "Wireframes for the new home page"},
    {"Mobile app", "Delivery", "Development", 4 * 3600 + 1800, "Sign-in screens"},
    {"Website redesign", "Delivery", "Development", 2 * 3600, "Checkout fixes"},
    {"Internal operations", nullptr, "Internal meetings", 3600, "Team planning"},
};

// The `count` weekdays before and including the day of `now`, newest first.
std::vector<day_number> recent_weekdays(const std::string& now, std::size_t count)
{
    const auto at = parse_iso8601(now);
    day_number day = at ? day_of(*at) : 0;
    std::vector<day_number> days;
    for (; days.size() < count; --day) {
        if (iso_weekday(day) <= 5)
            days.push_back(day);
    }
    return days;
}
} // namespace

void add_seed_records(seed::context& ctx)
{
    time_entry_repository repo(ctx.conn());
    for (const auto& org : ctx.orgs()) {
        if (org.weekdays_of_time == 0)
            continue;
        const auto days = recent_weekdays(ctx.now(), org.weekdays_of_time);
        for (const auto& p : org.people) {
            // Made only while the person has no time, so seeding again adds nothing.
            if (repo.has_entries(p.id))
                continue;
            const auth::principal person{p.id, org.id, p.role, ""};
            std::vector<combination> resolved;
            for (const auto& w : usual_week) {
                std::optional<std::string> phase;
                if (w.phase)
                    phase = ctx.id(org, "phases", w.phase);
                resolved.push_back(resolve_combination(
                    ctx.conn(), person,
                    {ctx.id(org, "projects", w.project), ctx.id(org, "tasks", w.task), phase, {}, {}}));
            }
            std::size_t next = 0;
            for (const auto day : days) {
                for (int n = 0; n < 2; ++n, ++next) {
                    const auto& w = usual_week[next % std::size(usual_week)];
                    const auto& c = resolved[next % std::size(usual_week)];
                    repo.insert(make_entry(person, c, format_date(day), w.seconds, std::string(w.notes), ctx.now()));
                }
            }
        }
    }
}

} // namespace quillet::service::time_entries
