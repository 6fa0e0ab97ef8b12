#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::favourites {

// The most favourites one person may keep.
inline constexpr std::int64_t favourite_cap = 10;

// A person's saved project/phase/activity combinations, in their own order.
class favourite_service {
public:
    favourite_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    nlohmann::json list(const auth::principal& caller);
    nlohmann::json create(const auth::principal& caller, const nlohmann::json& body);
    nlohmann::json rename(const auth::principal& caller, const std::string& id, const nlohmann::json& body);
    void remove(const auth::principal& caller, const std::string& id);
    nlohmann::json reorder(const auth::principal& caller, const nlohmann::json& body);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::favourites
