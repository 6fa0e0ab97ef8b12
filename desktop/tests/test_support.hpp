/*
 * Provides two test helpers: a sink that stores each emitted event with its payload under a mutex,
 * and a fixture that builds the command table over a simulated platform, a manual clock, fresh
 * managed state and that sink. The fixture's deep-link callback reads deep_links each time it is
 * called, so a test can fill the vector after construction without rebuilding.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"
#include "core/manual_clock.hpp"
#include "lib/commands.hpp"
#include "lib/managed_state.hpp"
#include "platform/sim/sim_platform.hpp"

namespace quillet::testing {

// Remembers every event, in order.
class recording_sink final : public event_sink {
public:
    void emit(std::string_view event, const json& payload) override
    {
        // The lock keeps emits from several threads from racing each other or the copy taken in
        // events().
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, json>> events() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so a caller can inspect it while other threads keep
        // emitting.
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, json>> m_events;
};

// The commands over the simulated backend, a manual clock and fresh state.
struct command_fixture {
    manual_clock time;
    platform::sim::sim_facilities platform;
    // Declared after time, so the clock already exists when managed_state is built from it.
    managed_state state{time};
    recording_sink events;
    shell_services_ref services;
    std::vector<std::string> deep_links;
    command_table table;

    command_fixture() { rebuild(); }

    void rebuild()
    {
        command_environment environment{state, platform, events, services,
                                        [] { return json{{"machineName", "test"}}; },
                                        [this]() -> std::optional<std::vector<std::string>> {
                                            // An empty vector reports no deep links at all, not an
                                            // empty list.
                                            if (deep_links.empty()) {
                                                return std::nullopt;
                                            }
                                            return deep_links;
                                        }};
        table = make_command_table(std::move(environment));
    }

    result<json> call(const std::string& name, json args = json::object(), const std::string& window = "popover")
    {
        return table.invoke(call_context{window}, name, args);
    }
};

} // namespace quillet::testing
