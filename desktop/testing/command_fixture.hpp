/*
 * Wires the command table to a simulated platform, a manually advanced clock, fresh managed state
 * and a recording event sink, so a test can invoke any command by name and then inspect the state,
 * platform and emitted events. After replacing a service, a test calls rebuild(), which makes a
 * new table from the current members.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/manual_clock.hpp"
#include "lib/commands.hpp"
#include "lib/managed_state.hpp"
#include "platform/sim/sim_platform.hpp"
#include "testing/event_sinks.hpp"

namespace quillet::testing {

// The commands over the simulated backend, a manual clock and fresh state.
struct command_fixture {
    manual_clock time;
    platform::sim::sim_facilities platform;
    // Declared after time, so the clock is already constructed when state is built from it.
    managed_state state{time};
    recording_sink events;
    shell_services_ref services;
    std::vector<std::string> deep_links;
    command_table table;

    command_fixture() { rebuild(); }

    void rebuild()
    {
        command_environment environment{state,
                                        platform,
                                        events,
                                        services,
                                        [] {
                                            return json{{"machineName", "test"}};
                                        },
                                        [this]() -> std::optional<std::vector<std::string>> {
                                            // The lambda reads the member through this at each
                                            // call, so a test may assign deep_links at any time
                                            // without rebuilding. An empty list is reported as no
                                            // links at all.
                                            if (deep_links.empty()) {
                                                return std::nullopt;
                                            }
                                            return deep_links;
                                        }};
        table = make_command_table(std::move(environment));
    }

    // The window name becomes the call's context, and window commands act on that window.
    result<json> call(const std::string& name, json args = json::object(), const std::string& window = "popover")
    {
        return table.invoke(call_context{window}, name, args);
    }
};

} // namespace quillet::testing
