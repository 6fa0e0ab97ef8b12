#pragma once

#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::orgs {

// Organisation settings and feature switches of the caller's own organisation.
class org_service {
public:
    explicit org_service(db::pool& pool) : m_pool(pool) {}

    nlohmann::json settings(const auth::principal& caller);
    nlohmann::json update_settings(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json update_currencies(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json features(const auth::principal& caller);
    nlohmann::json update_features(const auth::principal& caller, const nlohmann::json& body);

private:
    db::pool& m_pool;
};

// The settings read model of one organisation, as every page reads it.
nlohmann::json settings_json(db::connection& conn, const std::string& org_id);

} // namespace quillet::service::orgs
