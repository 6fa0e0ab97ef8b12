/*
 * Declares phase_service, which holds a connection pool and a clock by reference and serves the
 * phase endpoints over them. The catalog methods act on the organisation's phase list, the project
 * methods on one project's ordered phases, and the last two on scopes and their pricing terms.
 */
#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "phases/phase_repository.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quillet::service::phases {

// The most phases one project may have.
inline constexpr std::int64_t project_phase_cap = 100;

// The phase catalog, the phases of each project with their order, and each project phase's
// commercial scope and pricing terms.
class phase_service {
public:
    // Both references are stored, so the pool and clock must outlive the service.
    phase_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    // `which` selects active, archived or all catalog phases.
    nlohmann::json catalog(const auth::principal& caller, phase_status which);
    // Phases of the projects visible to the caller.
    nlohmann::json picker_phases(const auth::principal& caller);
    nlohmann::json create(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json rename(const auth::principal& caller, const std::string& id, const nlohmann::json& body);
    nlohmann::json set_archived(const auth::principal& caller, const std::string& id, bool archived);
    nlohmann::json reorder_catalog(const auth::principal& caller, const nlohmann::json& body);

    nlohmann::json project_phases(const auth::principal& caller, const std::string& project_id);
    nlohmann::json create_in_project(const auth::principal& caller, const std::string& project_id,
                                     const nlohmann::json& body);
    nlohmann::json add_to_project(const auth::principal& caller, const std::string& project_id,
                                  const std::string& phase_id);
    // Returns nothing; success is the absence of an exception.
    void remove_from_project(const auth::principal& caller, const std::string& project_id, const std::string& phase_id);
    nlohmann::json reorder_project(const auth::principal& caller, const std::string& project_id,
                                   const nlohmann::json& body);

    // May write: it first creates any missing scopes, then returns all of them.
    nlohmann::json scopes(const auth::principal& caller, const std::string& project_id);
    // client_id comes from the caller's path; the scope id and the terms come from the body.
    nlohmann::json set_terms(const auth::principal& caller, const std::string& client_id, const nlohmann::json& body);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::phases
