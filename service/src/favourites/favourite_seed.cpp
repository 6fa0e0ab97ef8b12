/*
 * Seeds three fixed favourites for every person in each organisation that has favourites enabled.
 * Project, phase and task ids are looked up by name, and each combination is checked before it is
 * inserted. A person who already has any favourite is skipped, so a second run adds nothing.
 */
#include "favourites/favourite_seed.hpp"

#include "common/ids.hpp"
#include "favourites/favourite_repository.hpp"
#include "seed/seed_context.hpp"
#include "time_entries/combination.hpp"

#include <cstdint>
#include <optional>

namespace quillet::service::favourites {

void add_seed_records(seed::context& ctx)
{
    struct favourite {
        const char* project;
        const char* phase; // null: no phase
        const char* task;
        const char* notes;
        const char* label;
        std::optional<std::int64_t> duration;
    };
    // Durations are in seconds, two hours and fifteen minutes; nullopt leaves the default duration
    // empty.
    static const favourite list[] = {
        {"Website redesign", "Discovery", "Design", "Design review", "Website design", std::nullopt},
        {"Mobile app", "Delivery", "Development", "Feature work", "", 2 * 3600},
        {"Internal operations", nullptr, "Internal meetings", "Stand-up", "Stand-up", 15 * 60},
    };
    favourite_repository repo(ctx.conn());
    for (const auto& org : ctx.orgs()) {
        if (!org.favourites)
            continue;
        for (const auto& p : org.people) {
            if (repo.count(org.id, p.id) > 0)
                continue;
            const auth::principal person{p.id, org.id, p.role, ""};
            for (const auto& f : list) {
                favourite_record r;
                r.id = new_uuid();
                r.org_id = org.id;
                r.user_id = p.id;
                r.project_id = ctx.id(org, "projects", f.project);
                if (f.phase)
                    r.phase_id = ctx.id(org, "phases", f.phase);
                r.task_id = ctx.id(org, "tasks", f.task);
                // A seeded favourite must be usable.
                time_entries::resolve_combination(ctx.conn(), person, {r.project_id, r.task_id, r.phase_id, {}, {}});
                r.label = f.label;
                r.default_duration_seconds = f.duration;
                // Every entry in the list has notes, so every seeded favourite stores them.
                r.notes = std::string(f.notes);
                r.created_at = ctx.now();
                repo.insert(r);
            }
        }
    }
}

} // namespace quillet::service::favourites
