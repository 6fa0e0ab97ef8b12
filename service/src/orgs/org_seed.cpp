/*
 * Seeds each planned organisation at most once. An existing one is matched by name so reruns reuse
 * its id; otherwise a new one is created with Sydney time, AUD and USD currencies and a default
 * hourly rate.
 */
#include "orgs/org_seed.hpp"

#include "common/ids.hpp"
#include "orgs/org_repository.hpp"
#include "seed/seed_context.hpp"

namespace quillet::service::orgs {

void add_seed_records(seed::context& ctx)
{
    org_repository repo(ctx.conn());
    for (auto& planned : ctx.orgs()) {
        // An organisation that already has this name keeps its current settings, and only its id
        // is written back into the plan.
        if (auto id = repo.find_id_by_name(planned.name)) {
            planned.id = *id;
            continue;
        }
        org_record org;
        org.id = new_uuid();
        org.name = planned.name;
        org.email_domain = planned.email_domain;
        org.timezone = "Australia/Sydney";
        org.default_currency = "AUD";
        org.active_currencies_json = R"(["AUD","USD"])";
        org.created_at = ctx.now();
        // The insert leaves the hourly rate and onboarding columns out, so the update below sets
        // them on the new row.
        repo.insert(org);
        // A seeded organisation has finished the setup guide so it opens on a working product.
        repo.update(org.id,
                    {{"onboarding_completed_at", ctx.now()}, {"default_hourly_rate_minor", std::int64_t{15000}}});
        // The plan entry receives the new id so that later work on this planned organisation can
        // refer to it.
        planned.id = org.id;
    }
}

} // namespace quillet::service::orgs
