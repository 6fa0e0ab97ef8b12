#include "app/resource.hpp"
#include "project_templates/template_controller.hpp"

namespace quillet::service::project_templates {

resource describe_resource()
{
    return {"project_templates", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<template_service>(ctx.pool, ctx.time), template_routes);
            }};
}

} // namespace quillet::service::project_templates
