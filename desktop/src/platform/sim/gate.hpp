#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A point inside a fake facility where a test can hold calls.
namespace quillet::platform::sim {

// Holds calls into a fake facility until the test lets them go, so a test can keep a call
// in progress while it does something else.
class sim_gate {
public:
    // The next `calls` callers of pass() wait there until release().
    void hold_next(std::size_t calls);
    // Lets every waiting caller go; later callers pass straight through.
    void release();
    // Called by the fake at the point where it may be held.
    void pass();
    // Waits until `count` callers are held; false if that has not happened within `limit`.
    bool wait_for_held(std::size_t count, std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_to_hold = 0;
    std::size_t m_held = 0;
    std::uint64_t m_generation = 0;
};

} // namespace quillet::platform::sim
