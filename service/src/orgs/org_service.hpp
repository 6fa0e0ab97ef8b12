/*
 * Declares the service for the caller's own organisation, covering settings, currencies and
 * feature switches, with each call returning the JSON reply body. It keeps only a reference to the
 * pool, so the pool must outlive the service.
 */
#pragma once

#include "db/database.hpp"
#include "http/router.hpp"
#include "orgs/org_json.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::orgs {

// Organisation settings and feature switches of the caller's own organisation.
class org_service {
public:
    explicit org_service(db::pool& pool) : m_pool(pool) {}

    nlohmann::json settings(const auth::principal& caller);
    nlohmann::json update_settings(const auth::principal& caller, const settings_update& update);
    nlohmann::json update_currencies(const auth::principal& caller, const currencies_update& update);
    nlohmann::json features(const auth::principal& caller);
    nlohmann::json update_features(const auth::principal& caller, const features_update& update);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::orgs
