#pragma once

#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::allocations {

// Which activities a project offers (task assignments) and who works on it (user assignments).
class allocation_service {
public:
    explicit allocation_service(db::pool& pool) : m_pool(pool) {}

    // The caller's own: activity allocations of the active projects they are allocated to.
    nlohmann::json own_task_assignments(const auth::principal& caller);

    nlohmann::json task_assignments(const auth::principal& caller, const std::string& project_id);
    nlohmann::json add_task_assignment(const auth::principal& caller, const std::string& project_id,
                                       const nlohmann::json& body);
    nlohmann::json update_task_assignment(const auth::principal& caller, const std::string& id,
                                          const nlohmann::json& body);
    void remove_task_assignment(const auth::principal& caller, const std::string& id);

    nlohmann::json user_assignments(const auth::principal& caller, const std::string& project_id);
    nlohmann::json add_user_assignment(const auth::principal& caller, const std::string& project_id,
                                       const nlohmann::json& body);
    nlohmann::json update_user_assignment(const auth::principal& caller, const std::string& id,
                                          const nlohmann::json& body);
    void remove_user_assignment(const auth::principal& caller, const std::string& id);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::allocations
