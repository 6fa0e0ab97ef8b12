#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"

// Windows that record what the shell did to them and take user and page actions from a test.
namespace quillet::platform::sim {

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

} // namespace quillet::platform::sim
