#include "catalog/catalog_seed.hpp"

#include "seed/seed_context.hpp"

#include <cstdint>

namespace quillet::service::catalog {

void add_seed_records(seed::context& ctx)
{
    for (const auto& org : ctx.orgs()) {
        const auto billable =
            ctx.ensure_named(org, "entry_types", "Billable work", "billable, paid, productive, system_key",
                             {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::string("billable_work")});
        const auto internal =
            ctx.ensure_named(org, "entry_types", "Internal work", "billable, paid, productive, system_key",
                             {std::int64_t{0}, std::int64_t{1}, std::int64_t{1}, std::string("internal_work")});
        ctx.ensure_named(org, "entry_types", "Leave", "billable, paid, productive, system_key",
                         {std::int64_t{0}, std::int64_t{1}, std::int64_t{0}, std::string("leave")});

        std::int64_t order = 0;
        for (const char* name : {"Discovery", "Delivery", "Support"})
            ctx.ensure_named(org, "phases", name, "sort_order", {order++});

        struct activity {
            const char* name;
            const std::string* entry_type;
            bool is_default;
        };
        for (const auto& a :
             {activity{"Design", &billable, false}, activity{"Development", &billable, true},
              activity{"Project management", &billable, false}, activity{"Internal meetings", &internal, false}}) {
            ctx.ensure_named(
                org, "tasks", a.name, "entry_type_id, default_billable, is_default",
                {*a.entry_type, std::int64_t{a.entry_type == &billable ? 1 : 0}, std::int64_t{a.is_default ? 1 : 0}});
        }
        // Design belongs to discovery work only.
        ctx.conn().execute(
            "INSERT INTO task_phases (org_id, task_id, phase_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
            {org.id, ctx.id(org, "tasks", "Design"), ctx.id(org, "phases", "Discovery")});
    }
}

} // namespace quillet::service::catalog
