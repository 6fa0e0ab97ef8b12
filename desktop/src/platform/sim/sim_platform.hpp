#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

// An in-memory backend for unit tests. Every facility records what the shell asked of it
// and lets the test inject failures and user actions. The UI thread is whichever thread
// calls run_pending(); posted work waits in a queue until then.
namespace quillet::platform::sim {

// Thrown by sim_process_runner::exit so a test can observe the exit instead of dying.
struct simulated_exit {
    int code = 0;
};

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

class sim_event_loop final : public event_loop {
public:
    // Runs queued work (and work it queues) until the queue is empty; returns how many ran.
    std::size_t run_pending();
    std::optional<int> quit_code() const;

private:
    int run_impl() override;
    void quit_impl(int exit_code) override;
    void post_impl(std::function<void()> work) override;
    bool is_ui_thread_impl() const override;

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::optional<int> m_quit_code;
    std::optional<std::thread::id> m_ui_thread;
};

class sim_window final : public window {
public:
    sim_window(window_options options, window_handlers handlers);
    // Called when an allowed close destroys the window, as the real window systems do.
    void on_destroyed(std::function<void(const std::string& label)> forget);

    // What the shell did to the window.
    const window_options& options() const { return m_options; }
    std::optional<position> placed_at() const;
    std::vector<std::string> scripts() const;
    std::string title() const;
    taskbar_button taskbar() const;
    int focus_count() const;
    int drag_count() const;

    // User and page actions.
    close_decision request_close();
    void post_message(std::string origin, frame_kind frame, std::string body);
    void set_visible_for_test(bool visible);
    void fail_visibility_query(bool fail);
    void fail_next_move(std::string text);
    void set_outer_size(extent size);

private:
    status show_impl() override;
    status hide_impl() override;
    status focus_impl() override;
    result<bool> is_visible_impl() const override;
    status move_to_impl(position where) override;
    result<extent> outer_size_impl() const override;
    status set_taskbar_button_impl(taskbar_button mode) override;
    status set_title_impl(std::string title) override;
    status start_dragging_impl() override;
    status evaluate_script_impl(std::string script) override;

    mutable std::mutex m_mutex;
    window_options m_options;
    window_handlers m_handlers;
    std::function<void(const std::string&)> m_forget;
    bool m_destroyed = false;
    bool m_visible = false;
    bool m_fail_visibility = false;
    std::optional<std::string> m_move_failure;
    std::optional<position> m_position;
    extent m_outer;
    taskbar_button m_taskbar;
    std::string m_title;
    std::vector<std::string> m_scripts;
    int m_focus_count = 0;
    int m_drag_count = 0;
};

// One simulated monitor: its whole area and the part left after panels and docks.
struct sim_monitor {
    rect bounds;
    rect work_area;
};

class sim_window_system final : public window_system {
public:
    std::shared_ptr<sim_window> window_for_test(const std::string& label) const;
    // The monitors the work-area query sees; with none it fails, as a window system
    // without a display would.
    void set_monitors(std::vector<sim_monitor> monitors);

private:
    result<std::shared_ptr<window>> create_impl(const window_options& options, window_handlers handlers) override;
    std::shared_ptr<window> find_impl(const std::string& label) const override;
    result<rect> work_area_at_impl(position point) const override;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<sim_window>> m_windows;
    std::vector<sim_monitor> m_monitors;
};

class sim_tray_icon final : public tray_icon {
public:
    explicit sim_tray_icon(tray_options options);

    std::vector<tray_menu_item> menu() const;
    std::string tooltip() const;
    std::string icon_name() const;
    visibility shown() const;
    int icon_changes() const;

    void choose(const std::string& item_id);
    void send_event(const tray_event& event);
    void fail_next_icon(std::string text);
    void fail_visibility(std::optional<std::string> text);
    // Holds set_tooltip calls before they store their text.
    sim_gate& tooltip_gate() { return m_tooltip_gate; }

private:
    status set_menu_impl(const std::vector<tray_menu_item>& items) override;
    status set_tooltip_impl(std::string text) override;
    status set_icon_impl(const tray_image& image) override;
    status set_visible_impl(visibility mode) override;

    mutable std::mutex m_mutex;
    tray_options m_options;
    std::vector<tray_menu_item> m_menu;
    std::string m_tooltip;
    std::string m_icon;
    int m_icon_changes = 0;
    visibility m_shown = visibility::shown;
    std::optional<std::string> m_icon_failure;
    std::optional<std::string> m_visibility_failure;
    sim_gate m_tooltip_gate;
};

class sim_tray_system final : public tray_system {
public:
    std::shared_ptr<sim_tray_icon> icon_for_test(const std::string& id) const;
    void fail_create(std::optional<std::string> text);

private:
    result<std::shared_ptr<tray_icon>> create_impl(tray_options options) override;
    std::shared_ptr<tray_icon> find_impl(const std::string& id) const override;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<sim_tray_icon>> m_icons;
    std::optional<std::string> m_create_failure;
};

class sim_global_shortcut final : public global_shortcut {
public:
    std::vector<accelerator> registered() const;
    // Makes a combination behave as if another program owned it.
    void take(const accelerator& keys);
    // Presses and releases a combination; returns false when nothing is registered for it.
    bool press(const accelerator& keys);

private:
    status register_impl(const accelerator& keys, std::function<void(key_state)> handler) override;
    status unregister_all_impl() override;

    mutable std::mutex m_mutex;
    std::vector<std::pair<accelerator, std::function<void(key_state)>>> m_registered;
    std::vector<accelerator> m_taken;
};

class sim_idle_clock final : public idle_clock {
public:
    void set(std::optional<input_ticks> ticks);

private:
    result<input_ticks> read_impl() const override;

    mutable std::mutex m_mutex;
    std::optional<input_ticks> m_ticks = input_ticks{};
};

class sim_credential_store final : public credential_store {
public:
    void fail_with(std::optional<std::string> text);
    std::size_t size() const;

private:
    result<std::optional<std::string>> get_impl(const std::string& service, const std::string& account) override;
    status set_impl(const std::string& service, const std::string& account, const std::string& secret) override;
    status remove_impl(const std::string& service, const std::string& account) override;

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_entries;
    std::optional<std::string> m_failure;
};

class sim_autostart final : public autostart {
private:
    status enable_impl() override;
    status disable_impl() override;
    result<bool> is_enabled_impl() const override;

    mutable std::mutex m_mutex;
    bool m_enabled = false;
};

class sim_opener final : public opener {
public:
    std::vector<std::string> opened() const;
    void fail_with(std::optional<std::string> text);

private:
    status open_url_impl(std::string url) override;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
};

class sim_single_instance final : public single_instance {
public:
    // Makes acquire() behave as if another instance were already running.
    void simulate_running_instance(bool running);
    std::vector<second_launch> handed_over() const;
    // Delivers a later launch to the primary's handler (as the backend would, on the UI thread).
    void launch_again(const second_launch& launch);

private:
    result<instance_role> acquire_impl(const std::string& identifier, const second_launch& launch,
                                       std::function<void(const second_launch&)> on_second_launch) override;

    mutable std::mutex m_mutex;
    bool m_running_elsewhere = false;
    std::vector<second_launch> m_handed_over;
    std::function<void(const second_launch&)> m_handler;
};

class sim_process_runner final : public process_runner {
public:
    // The outcome of running `program`; programs without an entry cannot be started.
    void program(const std::string& program, result<process_output> outcome);
    int restarts() const;

private:
    result<process_output> run_impl(const std::string& program, const std::vector<std::string>& arguments) override;
    status restart_impl() override;
    [[noreturn]] void exit_impl(int exit_code) override;

    mutable std::mutex m_mutex;
    std::map<std::string, result<process_output>> m_programs;
    int m_restarts = 0;
};

class sim_updater_transport final : public updater_transport {
public:
    void respond(const std::string& url, result<http_response> outcome);
    std::vector<std::vector<std::uint8_t>> installed() const;
    // Holds fetch calls, as a feed that does not answer would.
    sim_gate& fetch_gate() { return m_fetch_gate; }

private:
    result<http_response> fetch_impl(const std::string& url) override;
    result<http_response> download_impl(const std::string& url, const download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    mutable std::mutex m_mutex;
    std::map<std::string, result<http_response>> m_responses;
    std::vector<std::vector<std::uint8_t>> m_installed;
    sim_gate m_fetch_gate;
};

class sim_facilities final : public facilities {
public:
    std::string name() const override { return "linux"; }
    std::string embedded_origin() const override { return "quillet://localhost"; }

    sim_event_loop& loop() override { return m_loop; }
    sim_window_system& windows() override { return m_windows; }
    sim_tray_system& trays() override { return m_trays; }
    sim_global_shortcut& shortcut() override { return m_shortcut; }
    sim_idle_clock& idle() override { return m_idle; }
    sim_credential_store& credentials() override { return m_credentials; }
    sim_autostart& start_at_login() override { return m_autostart; }
    sim_opener& urls() override { return m_opener; }
    sim_single_instance& instance() override { return m_instance; }
    sim_process_runner& processes() override { return m_processes; }
    sim_updater_transport& updates() override { return m_updates; }

private:
    sim_event_loop m_loop;
    sim_window_system m_windows;
    sim_tray_system m_trays;
    sim_global_shortcut m_shortcut;
    sim_idle_clock m_idle;
    sim_credential_store m_credentials;
    sim_autostart m_autostart;
    sim_opener m_opener;
    sim_single_instance m_instance;
    sim_process_runner m_processes;
    sim_updater_transport m_updates;
};

} // namespace quillet::platform::sim
