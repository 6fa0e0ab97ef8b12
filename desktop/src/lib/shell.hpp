#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/event_sink.hpp"
#include "lib/bridge_protocol.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "lib/managed_state.hpp"
#include "platform/platform.hpp"

namespace quillet {

inline constexpr const char* main_window_label = "main";
inline constexpr const char* popover_window_label = "popover";
inline constexpr const char* tray_icon_id = "main";

// Where the popover goes on its first reveal: centred on the tray icon, above it, or
// below it when there is no room above; then moved the least needed to lie inside the
// work area of the icon's monitor, when that is known (trays sit at screen edges, where
// a centred window would hang off the screen).
platform::position popover_position(const platform::rect& tray, const platform::extent& window,
                                    const std::optional<platform::rect>& work_area);

// The features wired into `setup`, in its order. Each may be empty in a build that does
// not have it yet; `setup` then skips that step.
struct shell_parts {
    shell_services_ref services;
    std::function<status()> install_updater;
    std::function<void()> start_watchdog;
    std::function<status()> build_tray;
    std::function<void()> start_tray_ticker;
    std::function<void()> start_idle_monitor;
    // Receives the URLs of the shell's scheme from later launches.
    std::function<void(const std::vector<std::string>& urls)> handle_deep_links;
    std::function<void()> register_default_shortcut;
    // Answers "native_device_info"; the platform entry point picks its reader.
    std::function<json()> read_device_info;
};

// The application: managed state, windows, bridge and start-up. Owned by main for the
// life of the process.
class shell final : public event_sink {
public:
    shell(platform::facilities& facilities, const clock& time, std::vector<std::string> launch_arguments);
    ~shell() override;

    // Becomes the single instance, or hands this launch to the running one.
    result<platform::instance_role> claim_instance(const std::string& working_directory);
    // Connects the features; call once before create_main_window and setup.
    void attach(shell_parts parts);
    // Adds commands beside the built-in ones; call after attach and before any window
    // exists (the dispatcher reads the table without a lock).
    void add_command(std::string name, std::vector<arg_spec> args, command_handler handler);
    // The configured window "main", created hidden.
    status create_main_window();
    // Start-up steps 1 to 10 on the UI thread; an error aborts start-up.
    status setup();

    void reveal_popover();
    void toggle_popover();
    void hide_popover();
    void handle_second_launch(const platform::second_launch& launch);
    // Stores the tray icon's rectangle for the first-reveal placement.
    void remember_tray_rect(const platform::rect& icon_rect);

    // event_sink: every window's main frame.
    void emit(std::string_view event, const json& payload) override;

    managed_state& state() { return m_state; }
    platform::facilities& facilities() { return m_facilities; }
    const command_table& commands() const { return m_commands; }
    origin_policy& origins() { return m_origins; }
    dispatcher& bridge() { return *m_dispatcher; }
    std::optional<std::vector<std::string>> current_deep_links() const;

private:
    platform::window_handlers handlers_for(const std::string& label);
    void deliver(const std::string& window_label, std::string script);

    platform::facilities& m_facilities;
    managed_state m_state;
    std::vector<std::string> m_launch_arguments;
    shell_parts m_parts;
    origin_policy m_origins;
    command_table m_commands;
    std::unique_ptr<dispatcher> m_dispatcher;

    std::atomic<bool> m_popover_positioned{false};
    std::atomic<bool> m_intercept_main_close{false};
    mutable std::mutex m_mutex;
    std::optional<platform::rect> m_tray_rect;
    std::vector<std::string> m_deep_links;
};

} // namespace quillet
