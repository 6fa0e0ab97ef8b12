/*
 * Declares the favourites service and the per-person cap it enforces. Each method acts only on the
 * caller's own favourites.
 */
#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "favourites/favourite_json.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::favourites {

// The most favourites one person may keep.
inline constexpr std::int64_t favourite_cap = 10;

// A person's saved project/phase/activity combinations, in their own order.
class favourite_service {
public:
    // Only references are kept, so the pool and clock must outlive the service.
    favourite_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    nlohmann::json list(const auth::principal& caller);
    nlohmann::json create(const auth::principal& caller, const favourite_request& request);
    nlohmann::json rename(const auth::principal& caller, const std::string& id, const favourite_label& request);
    void remove(const auth::principal& caller, const std::string& id);
    nlohmann::json reorder(const auth::principal& caller, const favourite_order& request);

private:
    // Each call acquires its own connection or transaction from this pool, so no connection is
    // held between calls.
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::favourites
