#pragma once

#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::approvals {

struct approval_query {
    std::optional<std::string> status; // absent for every status
    std::optional<std::string> user_id;
    std::optional<std::string> from;
    std::optional<std::string> to;
};

class approval_service {
public:
    explicit approval_service(db::pool& pool) : m_pool(pool) {}

    // Reviewers see every person's weeks; members only their own.
    nlohmann::json list(const auth::principal& caller, const approval_query& query);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::approvals
