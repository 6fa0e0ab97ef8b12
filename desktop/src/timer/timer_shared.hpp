#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "core/result.hpp"

namespace quillet {

// One favourite offered in the tray menu.
struct RecentItem {
    std::string id;
    std::string label;
    bool operator==(const RecentItem&) const = default;
};

inline constexpr std::size_t max_recents = 5;

// What the tray and the timer commands read: a copy taken under the lock.
struct timer_snapshot {
    bool recording = false;
    std::optional<std::string> label;
    std::uint64_t elapsed_seconds = 0;
    std::vector<RecentItem> recents;
};

// The running timer as last reported by the web client. The shell does not track time
// itself; it only remembers when it first saw the timer running.
class TimerShared {
public:
    explicit TimerShared(const clock& time) : m_clock(time) {}

    result<timer_snapshot> snapshot() const;
    result<bool> is_recording() const;
    // A repeated `true` keeps the first start instant; `false` forgets it. The label is
    // replaced every time (nullopt clears it).
    status set_recording(bool recording, std::optional<std::string> label);
    // Keeps the first five items in the order given.
    status set_recents(std::vector<RecentItem> items);

    // Runs `work` under the state's lock; an exception thrown by it poisons the state.
    // Exists so a test can show what a failed holder leaves behind.
    template <typename Work>
    status run_locked_for_test(Work&& work)
    {
        return m_state.with([&](fields&) { std::forward<Work>(work)(); });
    }

private:
    struct fields {
        bool recording = false;
        std::optional<std::string> label;
        std::optional<clock::time_point> started_at;
        std::vector<RecentItem> recents;
    };

    const clock& m_clock;
    poisonable<fields> m_state;
};

} // namespace quillet
