/*
 * Rate-limits sign-in starts per client address with an in-memory token bucket per address, all
 * guarded by one mutex. Each take refills the bucket from the time elapsed since it was last
 * updated, then spends one start or reports the wait. A new address starts with a full bucket, and
 * when the map is already at its limit, take first calls make_room to free a slot.
 */
#include "auth/start_limiter.hpp"

#include <algorithm>

namespace quillet::service::auth {

namespace {
constexpr std::int64_t units_per_start = 60'000; // milliseconds in a minute
} // namespace

start_limiter::start_limiter(const clock& time, std::int64_t per_minute, std::size_t max_addresses)
    : m_clock(time), m_per_minute(std::max<std::int64_t>(1, per_minute)), m_max_addresses(max_addresses)
{
}

std::int64_t start_limiter::take(const std::string& address)
{
    const auto now = m_clock.now();
    const auto capacity = m_per_minute * units_per_start;
    std::lock_guard lock(m_mutex);
    auto found = m_buckets.find(address);
    if (found == m_buckets.end()) {
        if (m_buckets.size() >= m_max_addresses)
            make_room(now);
        found = m_buckets.emplace(address, bucket{capacity, now}).first;
    }
    auto& b = found->second;
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - b.updated).count();
    if (elapsed_ms > 0) {
        // Elapsed time counts for at most one minute, because one minute of refill (60,000 ×
        // per_minute) already fills the whole capacity; the cap also keeps long idle gaps from
        // overflowing.
        b.units = std::min(capacity, b.units + std::min(elapsed_ms, units_per_start) * m_per_minute);
        b.updated = now;
    }
    if (b.units >= units_per_start) {
        b.units -= units_per_start;
        return 0;
    }
    // Rounds up twice. With per_minute 2 and 10,000 units left, (50,000 + 1) / 2 = 25,000 ms, and
    // (25,000 + 999) / 1000 = 25 seconds.
    const auto missing_ms = (units_per_start - b.units + m_per_minute - 1) / m_per_minute;
    return (missing_ms + 999) / 1000;
}

// Forgets addresses whose bucket has refilled (they would start full anyway); when a flood of
// addresses leaves none of those, forgets the one seen longest ago.
void start_limiter::make_room(std::chrono::system_clock::time_point now)
{
    // An entry untouched for a minute would refill to capacity anyway, so dropping it changes
    // nothing for that address.
    std::erase_if(m_buckets, [&](const auto& entry) { return now - entry.second.updated >= std::chrono::minutes(1); });
    if (m_buckets.size() < m_max_addresses)
        return;
    m_buckets.erase(std::min_element(m_buckets.begin(), m_buckets.end(),
                                     [](const auto& a, const auto& b) { return a.second.updated < b.second.updated; }));
}

} // namespace quillet::service::auth
