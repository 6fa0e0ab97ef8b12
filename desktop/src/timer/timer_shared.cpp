/*
 * Reads and updates the shared timer fields through the poisonable wrapper. Each read or change
 * runs inside m_state.with as one step under its lock, and each method returns the wrapper's
 * outcome.
 */
#include "timer/timer_shared.hpp"

#include <chrono>

namespace quillet {

result<timer_snapshot> TimerShared::snapshot() const
{
    // Read outside the lock, so a start recorded by a concurrent set_recording can be later than
    // now; the check below turns that case into zero elapsed seconds.
    const auto now = m_clock.now();
    return m_state.with([&](const fields& state) {
        timer_snapshot copy;
        copy.recording = state.recording;
        copy.label = state.label;
        copy.recents = state.recents;
        // A stopped timer or a start not before now leaves 0. Otherwise whole seconds are
        // truncated, so 74.9 s since the start reports 74.
        if (state.recording && state.started_at && now > *state.started_at) {
            copy.elapsed_seconds = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(now - *state.started_at).count());
        }
        return copy;
    });
}

result<bool> TimerShared::is_recording() const
{
    return m_state.with([](const fields& state) { return state.recording; });
}

status TimerShared::set_recording(bool recording, std::optional<std::string> label)
{
    const auto now = m_clock.now();
    return m_state.with([&](fields& state) {
        // Stopping forgets the start. A true while already recording keeps the first start, so two
        // starts 10 s apart both count from the first.
        if (!recording) {
            state.started_at.reset();
        } else if (!state.recording) {
            state.started_at = now;
        }
        state.recording = recording;
        state.label = std::move(label);
    });
}

status TimerShared::set_recents(std::vector<RecentItem> items)
{
    // Items past max_recents (5) are cut from the end, so the first five keep their order.
    if (items.size() > max_recents) {
        items.resize(max_recents);
    }
    return m_state.with([&](fields& state) { state.recents = std::move(items); });
}

} // namespace quillet
