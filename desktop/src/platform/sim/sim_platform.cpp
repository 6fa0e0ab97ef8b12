/*
 * Implements every simulated facility: a gate that parks calls, an event loop, windows and their
 * system, tray icons and their system, shortcuts, idle clock, credentials, autostart, opener,
 * single instance, processes and update transport. Each object guards its state with its own mutex
 * and offers hooks for reading recorded calls or arming failures. Callbacks into the shell are
 * called with no lock held, so they may call back in. Posted work runs only when run_pending() or
 * run() drains the queue.
 */
#include "platform/sim/sim_platform.hpp"

#include <algorithm>

namespace quillet::platform::sim {

// ---- gate ---------------------------------------------------------------------------

void sim_gate::hold_next(std::size_t calls)
{
    // Overwrites any count still pending rather than adding to it; callers already parked stay
    // held until release().
    std::lock_guard lock(m_mutex);
    m_to_hold = calls;
}

void sim_gate::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_to_hold = 0;
        // Raising the generation is what frees waiters. Each parked pass() compares against the
        // generation it saw, so callers parked after this release by a later hold_next() do not
        // slip out with it.
        ++m_generation;
    }
    m_changed.notify_all();
}

void sim_gate::pass()
{
    std::unique_lock lock(m_mutex);
    // Example: after hold_next(2), the first two callers bring m_to_hold to 1 and then 0 and each
    // raise m_held, and a third caller finds 0 and returns at once.
    if (m_to_hold == 0) {
        return;
    }
    --m_to_hold;
    ++m_held;
    const auto generation = m_generation;
    // Notifies before waiting so that a test blocked in wait_for_held() sees the new held count.
    // One condition variable carries both kinds of change.
    m_changed.notify_all();
    // The predicate ignores spurious wakeups and ignores notifications from other callers being
    // held, since only release() changes the generation.
    m_changed.wait(lock, [&] { return m_generation != generation; });
    // m_held drops only after release, so wait_for_held() counts callers still parked.
    --m_held;
}

bool sim_gate::wait_for_held(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Returns the predicate's final value: true as soon as m_held reaches count, false on timeout,
    // and true at once for a count of zero.
    return m_changed.wait_for(lock, limit, [&] { return m_held >= count; });
}

// ---- event loop ---------------------------------------------------------------------

std::size_t sim_event_loop::run_pending()
{
    {
        std::lock_guard lock(m_mutex);
        // Whichever thread drains the queue becomes the UI thread for is_ui_thread(). Before the
        // first drain, every thread counts as the UI thread.
        m_ui_thread = std::this_thread::get_id();
    }
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                return ran;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Each item is popped under the lock but runs after the lock is released, so work may post
        // more work. Items posted during a drain run in the same call and are included in the
        // returned count.
        work();
        ++ran;
    }
}

std::optional<int> sim_event_loop::quit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_quit_code;
}

int sim_event_loop::run_impl()
{
    while (!quit_code()) {
        // Returns -1 when a drain ran nothing and no quit was requested, so run() never blocks.
        // When work calls quit(), items queued after it still run in that drain before the loop
        // returns the code.
        if (run_pending() == 0 && !quit_code()) {
            // Nothing can arrive in a simulated world without the test driving it.
            return -1;
        }
    }
    return *quit_code();
}

void sim_event_loop::quit_impl(int exit_code)
{
    std::lock_guard lock(m_mutex);
    // A later quit overwrites an earlier code.
    m_quit_code = exit_code;
}

void sim_event_loop::post_impl(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
}

bool sim_event_loop::is_ui_thread_impl() const
{
    std::lock_guard lock(m_mutex);
    return !m_ui_thread || *m_ui_thread == std::this_thread::get_id();
}

// ---- windows ------------------------------------------------------------------------

sim_window::sim_window(window_options options, window_handlers handlers)
    : window(options.label), m_options(std::move(options)), m_handlers(std::move(handlers)),
      m_visible(m_options.initial == visibility::shown), m_outer(m_options.inner_size),
      m_taskbar(m_options.taskbar), m_title(m_options.title)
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
    // With no on_close_requested handler the close is allowed. The handler runs without the mutex
    // and receives this window, so it can query or change it.
    const auto decision = m_handlers.on_close_requested ? m_handlers.on_close_requested(*this) : close_decision::allow;
    if (decision == close_decision::allow) {
        // An allowed close hides the window and marks it destroyed so later show() calls fail. It
        // then calls the forget callback outside the lock; for windows made by the window system
        // this erases the label, so find() stops returning it.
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
        // Delivers a message as if the page in this window had sent it, tagged with the window's
        // label. It is dropped when no on_message handler was given.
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
    if (m_destroyed) {
        return make_error("the window was destroyed");
    }
    m_visible = true;
    return ok();
}

status sim_window::hide_impl()
{
    std::lock_guard lock(m_mutex);
    // Hiding succeeds even on a destroyed window.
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
    // While the flag is on only the query fails; show and hide still change the stored value.
    if (m_fail_visibility) {
        return make_error("visibility unknown");
    }
    return m_visible;
}

status sim_window::move_to_impl(position where)
{
    std::lock_guard lock(m_mutex);
    if (m_move_failure) {
        // One-shot failure: the text is taken and cleared, so only the next move fails, and the
        // stored position keeps its old value.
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
    // The callback takes this system's mutex itself. request_close() calls it only after releasing
    // the window's lock, so the two locks are not held together there.
    created->on_destroyed([this](const std::string& label) {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
    });
    std::lock_guard lock(m_mutex);
    // A label already in use has its entry replaced by the new window.
    m_windows[options.label] = created;
    return std::shared_ptr<window>(created);
}

std::shared_ptr<window> sim_window_system::find_impl(const std::string& label) const
{
    // Returns null for a label never created or already closed.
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
    // An empty monitor list is an error. When monitors overlap, the first one in the list that
    // contains the point wins.
    if (m_monitors.empty()) {
        return make_error("no monitor");
    }
    for (const auto& monitor : m_monitors) {
        if (contains(monitor.bounds, point)) {
            return monitor.work_area;
        }
    }
    // Like the real window systems: outside every monitor, the nearest one (here, the first).
    return m_monitors.front().work_area;
}

// ---- tray ---------------------------------------------------------------------------

sim_tray_icon::sim_tray_icon(tray_options options)
    : tray_icon(options.id), m_options(std::move(options)), m_menu(m_options.menu),
      m_icon(m_options.image.name)
{
}

std::vector<tray_menu_item> sim_tray_icon::menu() const
{
    std::lock_guard lock(m_mutex);
    return m_menu;
}

std::string sim_tray_icon::tooltip() const
{
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}

std::string sim_tray_icon::icon_name() const
{
    std::lock_guard lock(m_mutex);
    return m_icon;
}

visibility sim_tray_icon::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int sim_tray_icon::icon_changes() const
{
    std::lock_guard lock(m_mutex);
    return m_icon_changes;
}

void sim_tray_icon::choose(const std::string& item_id)
{
    if (m_options.on_menu_choice) {
        m_options.on_menu_choice(item_id);
    }
}

void sim_tray_icon::send_event(const tray_event& event)
{
    if (m_options.on_event) {
        m_options.on_event(event);
    }
}

void sim_tray_icon::fail_next_icon(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_icon_failure = std::move(text);
}

void sim_tray_icon::fail_visibility(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_visibility_failure = std::move(text);
}

status sim_tray_icon::set_menu_impl(const std::vector<tray_menu_item>& items)
{
    std::lock_guard lock(m_mutex);
    m_menu = items;
    return ok();
}

status sim_tray_icon::set_tooltip_impl(std::string text)
{
    // The gate is passed before the mutex is taken, so a held tooltip call blocks only itself
    // while the test keeps reading the icon's state.
    m_tooltip_gate.pass();
    std::lock_guard lock(m_mutex);
    m_tooltip = std::move(text);
    return ok();
}

status sim_tray_icon::set_icon_impl(const tray_image& image)
{
    std::lock_guard lock(m_mutex);
    if (m_icon_failure) {
        // One-shot failure: only the next set_icon fails, and that call leaves the icon name and
        // change count as they were.
        auto text = std::move(*m_icon_failure);
        m_icon_failure.reset();
        return make_error(std::move(text));
    }
    m_icon = image.name;
    ++m_icon_changes;
    return ok();
}

status sim_tray_icon::set_visible_impl(visibility mode)
{
    std::lock_guard lock(m_mutex);
    // Unlike the icon failure, this one persists: every visibility change fails until the test
    // clears it with an empty optional, and m_shown keeps its value.
    if (m_visibility_failure) {
        return make_error(*m_visibility_failure);
    }
    m_shown = mode;
    return ok();
}

std::shared_ptr<sim_tray_icon> sim_tray_system::icon_for_test(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

void sim_tray_system::fail_create(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(text);
}

result<std::shared_ptr<tray_icon>> sim_tray_system::create_impl(tray_options options)
{
    std::lock_guard lock(m_mutex);
    if (m_create_failure) {
        return make_error(*m_create_failure);
    }
    auto id = options.id;
    auto created = std::make_shared<sim_tray_icon>(std::move(options));
    // A second icon with the same id replaces the first in the map, so find returns the newer one.
    m_icons[id] = created;
    return std::shared_ptr<tray_icon>(created);
}

std::shared_ptr<tray_icon> sim_tray_system::find_impl(const std::string& id) const
{
    return icon_for_test(id);
}

// ---- global shortcut ----------------------------------------------------------------

std::vector<accelerator> sim_global_shortcut::registered() const
{
    std::lock_guard lock(m_mutex);
    std::vector<accelerator> keys;
    for (const auto& [accel, handler] : m_registered) {
        keys.push_back(accel);
    }
    return keys;
}

void sim_global_shortcut::take(const accelerator& keys)
{
    std::lock_guard lock(m_mutex);
    m_taken.push_back(keys);
}

bool sim_global_shortcut::press(const accelerator& keys)
{
    std::function<void(key_state)> handler;
    {
        std::lock_guard lock(m_mutex);
        // The last matching registration wins. The handler is copied so it runs with the lock
        // released.
        for (const auto& [accel, registered_handler] : m_registered) {
            if (accel == keys) {
                handler = registered_handler;
            }
        }
    }
    if (!handler) {
        return false;
    }
    handler(key_state::pressed);
    handler(key_state::released);
    return true;
}

status sim_global_shortcut::register_impl(const accelerator& keys, std::function<void(key_state)> handler)
{
    std::lock_guard lock(m_mutex);
    // A taken combination refuses registration. Taking it does not remove a registration already
    // made, so press() still reaches that handler.
    if (std::find(m_taken.begin(), m_taken.end(), keys) != m_taken.end()) {
        return make_error("HotKey already registered");
    }
    m_registered.emplace_back(keys, std::move(handler));
    return ok();
}

status sim_global_shortcut::unregister_all_impl()
{
    std::lock_guard lock(m_mutex);
    // The taken list is kept, so those combinations still refuse registration afterwards.
    m_registered.clear();
    return ok();
}

// ---- idle clock ---------------------------------------------------------------------

void sim_idle_clock::set(std::optional<input_ticks> ticks)
{
    std::lock_guard lock(m_mutex);
    m_ticks = ticks;
}

result<input_ticks> sim_idle_clock::read_impl() const
{
    std::lock_guard lock(m_mutex);
    if (!m_ticks) {
        return make_error("last input time unavailable");
    }
    return *m_ticks;
}

// ---- credential store ---------------------------------------------------------------

void sim_credential_store::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::size_t sim_credential_store::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

result<std::optional<std::string>> sim_credential_store::get_impl(const std::string& service,
                                                                  const std::string& account)
{
    std::lock_guard lock(m_mutex);
    // An armed failure text makes every get, set and remove fail with it until cleared. Entries
    // are keyed by the pair of service and account.
    if (m_failure) {
        return make_error(*m_failure);
    }
    auto found = m_entries.find({service, account});
    if (found == m_entries.end()) {
        // A missing entry is a success with an empty value, not an error.
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{found->second};
}

status sim_credential_store::set_impl(const std::string& service, const std::string& account,
                                      const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return make_error(*m_failure);
    }
    // Setting an existing pair overwrites its secret.
    m_entries[{service, account}] = secret;
    return ok();
}

status sim_credential_store::remove_impl(const std::string& service, const std::string& account)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return make_error(*m_failure);
    }
    // Removing an absent entry still succeeds.
    m_entries.erase({service, account});
    return ok();
}

// ---- autostart, opener --------------------------------------------------------------

status sim_autostart::enable_impl()
{
    std::lock_guard lock(m_mutex);
    m_enabled = true;
    return ok();
}

status sim_autostart::disable_impl()
{
    std::lock_guard lock(m_mutex);
    m_enabled = false;
    return ok();
}

result<bool> sim_autostart::is_enabled_impl() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

std::vector<std::string> sim_opener::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void sim_opener::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

status sim_opener::open_url_impl(std::string url)
{
    std::lock_guard lock(m_mutex);
    // Nothing is recorded while a failure is armed.
    if (m_failure) {
        return make_error(*m_failure);
    }
    m_opened.push_back(std::move(url));
    return ok();
}

// ---- single instance ----------------------------------------------------------------

void sim_single_instance::simulate_running_instance(bool running)
{
    std::lock_guard lock(m_mutex);
    m_running_elsewhere = running;
}

std::vector<second_launch> sim_single_instance::handed_over() const
{
    std::lock_guard lock(m_mutex);
    return m_handed_over;
}

void sim_single_instance::launch_again(const second_launch& launch)
{
    std::function<void(const second_launch&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) {
        handler(launch);
    }
}

result<instance_role> sim_single_instance::acquire_impl(const std::string&, const second_launch& launch,
                                                        std::function<void(const second_launch&)> on_second_launch)
{
    std::lock_guard lock(m_mutex);
    // A secondary records the launch it would hand over and leaves any earlier handler in place.
    if (m_running_elsewhere) {
        m_handed_over.push_back(launch);
        return instance_role::secondary;
    }
    // Only a primary acquire stores the handler, and a later primary acquire replaces it.
    m_handler = std::move(on_second_launch);
    return instance_role::primary;
}

// ---- processes ----------------------------------------------------------------------

void sim_process_runner::program(const std::string& program, result<process_output> outcome)
{
    std::lock_guard lock(m_mutex);
    m_programs.insert_or_assign(program, std::move(outcome));
}

int sim_process_runner::restarts() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

result<process_output> sim_process_runner::run_impl(const std::string& program, const std::vector<std::string>&)
{
    std::lock_guard lock(m_mutex);
    // Arguments are ignored. The stored outcome, success or error, is copied out, so repeat runs
    // see the same result.
    auto found = m_programs.find(program);
    if (found == m_programs.end()) {
        return make_error("program not found: " + program);
    }
    return found->second;
}

status sim_process_runner::restart_impl()
{
    std::lock_guard lock(m_mutex);
    ++m_restarts;
    // Each attempt is counted even though every restart fails.
    return make_error("simulated process cannot restart");
}

void sim_process_runner::exit_impl(int exit_code)
{
    // Throws instead of returning, which keeps the noreturn promise and lets a test catch the
    // code.
    throw simulated_exit{exit_code};
}

// ---- updater transport --------------------------------------------------------------

void sim_updater_transport::respond(const std::string& url, result<http_response> outcome)
{
    std::lock_guard lock(m_mutex);
    m_responses.insert_or_assign(url, std::move(outcome));
}

std::vector<std::vector<std::uint8_t>> sim_updater_transport::installed() const
{
    std::lock_guard lock(m_mutex);
    return m_installed;
}

result<http_response> sim_updater_transport::fetch_impl(const std::string& url)
{
    // Fetches pass the gate before taking the mutex, so a test can hold a request in flight while
    // it sets responses.
    m_fetch_gate.pass();
    std::lock_guard lock(m_mutex);
    auto found = m_responses.find(url);
    if (found == m_responses.end()) {
        // A URL with no scripted response fails as a request error.
        return make_error("error sending request for url (" + url + ")");
    }
    return found->second;
}

result<http_response> sim_updater_transport::download_impl(const std::string& url, const download_progress& progress)
{
    // A download is a fetch plus progress: on_started gets the full body size, then one on_chunk
    // reports the whole size, skipped for an empty body. A fetch error returns before either
    // callback, and downloads also pass the fetch gate.
    auto response = fetch_impl(url);
    if (!response) {
        return response;
    }
    if (progress.on_started) {
        progress.on_started(response->body.size());
    }
    if (progress.on_chunk && !response->body.empty()) {
        progress.on_chunk(response->body.size());
    }
    return response;
}

status sim_updater_transport::install_impl(std::span<const std::uint8_t> package)
{
    std::lock_guard lock(m_mutex);
    // The package bytes are copied, so the caller's buffer need not outlive the call.
    m_installed.emplace_back(package.begin(), package.end());
    return ok();
}

} // namespace quillet::platform::sim
