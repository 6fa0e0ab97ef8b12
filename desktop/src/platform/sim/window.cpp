/*
 * Implements the simulated window and window system. Each sim_window keeps, under its own mutex,
 * the title, visibility, position, size, taskbar mode, scripts and call counts the shell set.
 * Test-side calls such as request_close and post_message feed user and page actions through the
 * handlers given at creation. sim_window_system registers each created window by label and,
 * through on_destroyed, drops it from its map once an allowed close destroys it, so find stops
 * returning it and the label can be reused. Monitors set by the test answer work-area queries.
 */
#include "platform/sim/window.hpp"

namespace quillet::platform::sim {

// The outer size starts equal to the requested inner size, and the window starts visible only when
// the options ask for it.
sim_window::sim_window(window_options options, window_handlers handlers)
    : window(options.label),
      m_options(std::move(options)),
      m_handlers(std::move(handlers)),
      m_visible(m_options.initial == visibility::shown),
      m_outer(m_options.inner_size),
      m_taskbar(m_options.taskbar),
      m_title(m_options.title)
{
}

std::optional<position> sim_window::placed_at() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

std::vector<std::string> sim_window::scripts() const
{
    std::lock_guard lock(m_mutex);
    return m_scripts;
}

std::string sim_window::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

taskbar_button sim_window::taskbar() const
{
    std::lock_guard lock(m_mutex);
    return m_taskbar;
}

int sim_window::focus_count() const
{
    std::lock_guard lock(m_mutex);
    return m_focus_count;
}

int sim_window::drag_count() const
{
    std::lock_guard lock(m_mutex);
    return m_drag_count;
}

void sim_window::on_destroyed(std::function<void(const std::string& label)> forget)
{
    std::lock_guard lock(m_mutex);
    m_forget = std::move(forget);
}

close_decision sim_window::request_close()
{
    // With no close handler the close is allowed. The handler runs without the mutex held, so it
    // may call back into this window, for example to hide it.
    const auto decision = m_handlers.on_close_requested ? m_handlers.on_close_requested(*this) : close_decision::allow;
    if (decision == close_decision::allow) {
        // The callback is copied out and called after the lock is released, so this window's mutex
        // is not held while the system's mutex is taken.
        std::function<void(const std::string&)> forget;
        {
            std::lock_guard lock(m_mutex);
            m_visible = false;
            m_destroyed = true;
            forget = m_forget;
        }
        if (forget) {
            forget(label());
        }
    }
    return decision;
}

void sim_window::post_message(std::string origin, frame_kind frame, std::string body)
{
    if (m_handlers.on_message) {
        // Delivered at once on the calling thread, stamped with this window's label.
        m_handlers.on_message(web_message{label(), std::move(origin), frame, std::move(body)});
    }
}

void sim_window::set_visible_for_test(bool visible)
{
    std::lock_guard lock(m_mutex);
    m_visible = visible;
}

void sim_window::fail_visibility_query(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_fail_visibility = fail;
}

void sim_window::fail_next_move(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_move_failure = std::move(text);
}

void sim_window::set_outer_size(extent size)
{
    std::lock_guard lock(m_mutex);
    m_outer = size;
}

status sim_window::show_impl()
{
    std::lock_guard lock(m_mutex);
    // After an allowed close, show fails, while hide and the other calls still succeed.
    if (m_destroyed) {
        return make_error("the window was destroyed");
    }
    m_visible = true;
    return ok();
}

status sim_window::hide_impl()
{
    std::lock_guard lock(m_mutex);
    m_visible = false;
    return ok();
}

status sim_window::focus_impl()
{
    std::lock_guard lock(m_mutex);
    ++m_focus_count;
    return ok();
}

result<bool> sim_window::is_visible_impl() const
{
    std::lock_guard lock(m_mutex);
    if (m_fail_visibility) {
        // This failure stays until the test clears it, unlike the one-shot move failure below.
        return make_error("visibility unknown");
    }
    return m_visible;
}

status sim_window::move_to_impl(position where)
{
    std::lock_guard lock(m_mutex);
    if (m_move_failure) {
        // The failure is used once: it is cleared and the position is left unchanged, so the next
        // move succeeds.
        auto text = std::move(*m_move_failure);
        m_move_failure.reset();
        return make_error(std::move(text));
    }
    m_position = where;
    return ok();
}

result<extent> sim_window::outer_size_impl() const
{
    std::lock_guard lock(m_mutex);
    return m_outer;
}

status sim_window::set_taskbar_button_impl(taskbar_button mode)
{
    std::lock_guard lock(m_mutex);
    m_taskbar = mode;
    return ok();
}

status sim_window::set_title_impl(std::string title)
{
    std::lock_guard lock(m_mutex);
    m_title = std::move(title);
    return ok();
}

status sim_window::start_dragging_impl()
{
    std::lock_guard lock(m_mutex);
    ++m_drag_count;
    return ok();
}

status sim_window::evaluate_script_impl(std::string script)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
    return ok();
}

std::shared_ptr<sim_window> sim_window_system::window_for_test(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

result<std::shared_ptr<window>> sim_window_system::create_impl(const window_options& options, window_handlers handlers)
{
    auto created = std::make_shared<sim_window>(options, std::move(handlers));
    // The lambda captures the system by pointer, so the system has to outlive any window that may
    // still be closed.
    created->on_destroyed([this](const std::string& label) {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
    });
    std::lock_guard lock(m_mutex);
    // window_system::create has already refused a label that find reports, so this adds an entry
    // rather than replacing a live one.
    m_windows[options.label] = created;
    return std::shared_ptr<window>(created);
}

std::shared_ptr<window> sim_window_system::find_impl(const std::string& label) const
{
    return window_for_test(label);
}

void sim_window_system::set_monitors(std::vector<sim_monitor> monitors)
{
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

result<rect> sim_window_system::work_area_at_impl(position point) const
{
    std::lock_guard lock(m_mutex);
    if (m_monitors.empty()) {
        return make_error("no monitor");
    }
    for (const auto& monitor : m_monitors) {
        // The first monitor whose bounds contain the point wins. For two side-by-side monitors, a
        // point inside the second returns the second's work area; when bounds overlap, list order
        // decides.
        if (contains(monitor.bounds, point)) {
            return monitor.work_area;
        }
    }
    // Like the real window systems: outside every monitor, the nearest one (here, the first).
    return m_monitors.front().work_area;
}

} // namespace quillet::platform::sim
