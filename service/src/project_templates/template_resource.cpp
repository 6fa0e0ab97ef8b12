/*
 * Registers the `project_templates` resource: a route factory that builds a `template_service`
 * from the context's pool and clock and keeps it alive with the routes through a shared pointer,
 * and a seed step, listed with `"projects"`, that adds demo templates to studio organisations.
 */
#include "app/resource.hpp"
#include "project_templates/template_controller.hpp"
#include "project_templates/template_seed.hpp"
#include "seed/seed_context.hpp"

#include <stdexcept>

namespace quillet::service::project_templates {

namespace {
void add_seed_records(seed::context& ctx)
{
    for (const auto& org : ctx.orgs()) {
        if (org.work != seed::client_work::studio)
            continue;
        // Returns the id of the first person in the organisation with the role, and throws when
        // the seeded studio has no one with it.
        const auto with_role = [&](auth::role role) {
            for (const auto& person : org.people) {
                if (person.role == role)
                    return person.id;
            }
            throw std::logic_error("the studio is seeded without an administrator and a manager");
        };
        seed_demo_templates(ctx.conn(), org.id, with_role(auth::role::admin), with_role(auth::role::manager),
                            ctx.now());
    }
}
} // namespace

resource describe_resource()
{
    return {"project_templates",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<template_service>(ctx.pool, ctx.time), template_routes);
            },
            {add_seed_records, {"projects"}}};
}

} // namespace quillet::service::project_templates
