/*
 * Declares a service, built over a database pool and a clock, whose methods list, create, update
 * and archive or restore activities and their entry types for a given caller, returning JSON; the
 * listings take a record status to filter by.
 */
#pragma once

#include "activities/activity_repository.hpp"
#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::activities {

// The most catalog phases one activity may be limited to.
inline constexpr std::size_t activity_phase_cap = 100;

// Activities and the entry types that classify their time.
class activity_service {
public:
    // Both the pool and the clock are held by reference, so each must outlive the service.
    activity_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    nlohmann::json list(const auth::principal& caller, record_status which);
    nlohmann::json create(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json update(const auth::principal& caller, const std::string& id, const nlohmann::json& body);
    // One call both archives and restores; `archived` picks which, and set_entry_type_archived
    // does the same for entry types.
    nlohmann::json set_archived(const auth::principal& caller, const std::string& id, bool archived);

    nlohmann::json entry_types(const auth::principal& caller, record_status which);
    nlohmann::json create_entry_type(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json update_entry_type(const auth::principal& caller, const std::string& id, const nlohmann::json& body);
    nlohmann::json set_entry_type_archived(const auth::principal& caller, const std::string& id, bool archived);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::activities
