#pragma once

#include "auth/principal.hpp"
#include "common/time.hpp"
#include "db/database.hpp"
#include "project_templates/template_repository.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::project_templates {

// The answer of an instantiation and whether it made the project now or replayed an earlier one.
struct instantiation_result {
    nlohmann::json project;
    bool created = false;
};

// Project templates: saved defaults (pricing, budget, phases, activities) a new project starts from.
class template_service {
public:
    template_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    nlohmann::json list(const auth::principal& caller, template_status which);
    nlohmann::json create(const auth::principal& caller, const nlohmann::json& body);
    void archive(const auth::principal& caller, const std::string& template_id);
    nlohmann::json from_project(const auth::principal& caller, const std::string& project_id,
                                const nlohmann::json& body);
    // Makes a project from the template. The caller names the version they saw (a changed template
    // is 409) and a retry key (a retried instantiation answers the project the first one made).
    instantiation_result instantiate(const auth::principal& caller, const std::string& template_id,
                                     const nlohmann::json& body);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::project_templates
