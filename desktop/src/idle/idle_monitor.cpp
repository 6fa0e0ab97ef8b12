#include "idle/idle_monitor.hpp"

namespace quillet::idle {

idle_monitor::idle_monitor(const platform::idle_clock& source, idle_hooks hooks, event_sink& events, scheduler& tasks)
    : m_source(source), m_hooks(std::move(hooks)), m_events(events), m_tasks(tasks)
{
}

idle_monitor::~idle_monitor()
{
    if (m_poll) {
        m_poll->cancel();
    }
}

void idle_monitor::start()
{
    if (m_poll) {
        return;
    }
    m_poll = m_tasks.schedule(poll_period, repeat::every_period, [this] { check(); });
}

void idle_monitor::check()
{
    bool recording = false;
    if (m_hooks.is_recording) {
        auto read = m_hooks.is_recording();
        recording = read && *read;
    }
    const std::uint64_t threshold = m_hooks.threshold_secs ? m_hooks.threshold_secs() : default_threshold_secs;
    if (!recording || threshold == 0) {
        // Nobody can be idle now, whatever the window system says: the period ends without
        // waking it (this keeps the shell asleep while no timer runs).
        std::lock_guard lock(m_mutex);
        m_notified = false;
        return;
    }

    auto ticks = m_source.read();
    if (!ticks) {
        // The window system could not tell; this round is skipped and nothing changes.
        return;
    }
    const auto seconds = idle_seconds(*ticks);
    const bool idle = recording && threshold != 0 && seconds >= threshold;

    std::lock_guard lock(m_mutex);
    if (!idle) {
        m_notified = false;
        return;
    }
    if (!m_notified) {
        // Marked as told even if delivery fails, so one idle period yields one event.
        m_notified = true;
        m_events.emit("idle-detected", seconds);
    }
}

} // namespace quillet::idle
