#pragma once

#include "common/time.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillet::service::auth {

// A token bucket per client address for unauthenticated sign-in starts, each of which takes the
// write lock and stores a row. A bucket holds `per_minute` starts and refills evenly over a minute.
class start_limiter {
public:
    start_limiter(const clock& time, std::int64_t per_minute, std::size_t max_addresses = 50'000);

    // Takes one start for `address`. Answers 0 when it may go ahead, else the whole seconds until the
    // next start is allowed.
    std::int64_t take(const std::string& address);

private:
    // Counted in whole units so that refills add up exactly: one start is 60,000 units, and a bucket
    // gains `per_minute` units a millisecond.
    struct bucket {
        std::int64_t units = 0;
        std::chrono::system_clock::time_point updated;
    };
    void make_room(std::chrono::system_clock::time_point now);

    const clock& m_clock;
    std::int64_t m_per_minute;
    std::size_t m_max_addresses;
    std::mutex m_mutex;
    std::unordered_map<std::string, bucket> m_buckets;
};

} // namespace quillet::service::auth
