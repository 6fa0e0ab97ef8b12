#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"

namespace quillet::testing {

// Remembers every event in order. Emitting is safe from any thread, and a test can wait
// for events that other threads emit.
class recording_sink final : public event_sink {
public:
    using event = std::pair<std::string, json>;

    void emit(std::string_view name, const json& payload) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::string(name), payload);
        }
        m_changed.notify_all();
    }

    std::vector<event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

    // The payloads of the events called `name`, in order.
    std::vector<json> payloads_of(std::string_view name) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<json> found;
        for (const auto& [event_name, payload] : m_events) {
            if (event_name == name) {
                found.push_back(payload);
            }
        }
        return found;
    }

    // The events so far once there are at least `count`, or when `limit` has passed.
    std::vector<event> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_events.size() >= count; });
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<event> m_events;
};

} // namespace quillet::testing
