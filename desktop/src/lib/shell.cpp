/*
 * Runs the desktop shell: it owns the shared state, the command table and the dispatcher, and
 * creates the main window and the tray popover. attach builds the commands and dispatcher, which
 * the message handlers need before they forward anything. setup then starts the optional parts in
 * a fixed order and creates the popover. Deep links from the launch and from later launches are
 * kept under m_mutex for deep_link:get_current. Scripts for the windows, from command replies and
 * from emit, all go through deliver, which posts them to the event loop.
 */
#include "lib/shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "auth_deeplink/auth_callback.hpp"
#include "core/build_config.hpp"
#include "lib/deep_link.hpp"
#include "platform/device_info.hpp"

namespace quillet {

namespace {

// Keeps the arguments that are deep links, in their original order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& arguments)
{
    std::vector<std::string> urls;
    for (const auto& argument : arguments) {
        if (is_deep_link(argument)) {
            urls.push_back(argument);
        }
    }
    return urls;
}

} // namespace

// Centres the window above the tray icon, flips it below when it would start above the work area's
// top, then clamps it into the work area. Example: tray {1800, 1040, 24, 24} and a 380×560 window
// give x = 1800 + 12 − 190 = 1622 and y = 1040 − 560 = 480; a work area of {0, 0, 1920, 1040}
// clamps x to 1920 − 380 = 1540 and leaves y at 480.
platform::position popover_position(const platform::rect& tray, const platform::extent& window,
                                    const std::optional<platform::rect>& work_area)
{
    platform::position where;
    where.x = tray.x + tray.width / 2 - window.width / 2;
    where.y = tray.y - window.height;
    // A tray at the top edge, for example y = 0, gives y = −560, which is above the area, so the
    // window goes to y = 0 + 24 = 24, just below the icon.
    if (where.y < (work_area ? work_area->y : 0)) {
        where.y = tray.y + tray.height;
    }
    if (work_area) {
        // The far edge first, so a window larger than the area keeps its top-left corner
        // on screen.
        where.x = std::max(std::min(where.x, work_area->x + work_area->width - window.width), work_area->x);
        where.y = std::max(std::min(where.y, work_area->y + work_area->height - window.height), work_area->y);
    }
    return where;
}

// The development server's origin is only allowed in development builds. Deep links given at
// launch are stored at once, so they can be read before any second launch happens.
shell::shell(platform::facilities& facilities, const clock& time, std::vector<std::string> launch_arguments)
    : m_facilities(facilities),
      m_state(time),
      m_launch_arguments(std::move(launch_arguments)),
      m_origins(facilities.embedded_origin(), config::is_development_build ? config::dev_server_origin : "")
{
    m_deep_links = deep_links_in(m_launch_arguments);
}

// Joining the workers first means no command is still running or calling deliver while the shell's
// other members are destroyed.
shell::~shell()
{
    // Workers may still be answering; they reach windows only through the event loop.
    m_dispatcher.reset();
}

// Until this runs, m_dispatcher is null and the windows' message handlers drop every message. The
// shell itself is the commands' event sink. When no device reader is supplied, the Windows reader
// is used.
void shell::attach(shell_parts parts)
{
    m_parts = std::move(parts);
    command_environment environment{m_state, m_facilities, *this, m_parts.services, {}, {}};
    environment.device_info = m_parts.read_device_info ? m_parts.read_device_info : [this] {
        return to_json(read_windows_device_info(m_facilities.processes()));
    };
    environment.current_deep_links = [this] { return current_deep_links(); };
    m_commands = make_command_table(std::move(environment));
    m_dispatcher =
        std::make_unique<dispatcher>(m_commands, m_origins, [this](const std::string& label, std::string script) {
            deliver(label, std::move(script));
        });
}

// The dispatcher holds the table by reference, so commands added after attach can be called too;
// they always run in the quick lane.
void shell::add_command(std::string name, std::vector<arg_spec> args, command_handler handler)
{
    m_commands.add(std::move(name), std::move(args), std::move(handler));
}

// Later launches of the program are handed to handle_second_launch through the callback.
result<platform::instance_role> shell::claim_instance(const std::string& working_directory)
{
    return m_facilities.instance().acquire(
        config::identifier, {m_launch_arguments, working_directory},
        [this](const platform::second_launch& launch) { handle_second_launch(launch); });
}

platform::window_handlers shell::handlers_for(const std::string& label)
{
    platform::window_handlers handlers;
    handlers.on_message = [this](const platform::web_message& message) {
        if (m_dispatcher) {
            m_dispatcher->on_message(message);
        }
    };
    // The main window closes normally until setup has found it and set m_intercept_main_close;
    // after that a close only hides it.
    if (label == main_window_label) {
        handlers.on_close_requested = [this](platform::window& target) {
            if (!m_intercept_main_close) {
                return platform::close_decision::allow;
            }
            (void)target.hide();
            return platform::close_decision::refuse;
        };
    } else {
        // The tray, the shortcut and later launches reveal the same window again, so a
        // close from the window system (Alt+F4, the taskbar) only hides it.
        handlers.on_close_requested = [](platform::window& target) {
            (void)target.hide();
            return platform::close_decision::refuse;
        };
    }
    return handlers;
}

// The window starts hidden. It has to exist before setup runs, otherwise setup leaves its close
// unintercepted.
status shell::create_main_window()
{
    platform::window_options options;
    options.label = main_window_label;
    options.content_path = "app.html";
    options.title = config::product_name;
    options.inner_size = {1280, 800};
    options.min_inner_size = platform::extent{900, 600};
    options.initial = platform::visibility::hidden;
    auto created = m_facilities.windows().create(options, handlers_for(options.label));
    if (!created) {
        return created.failure();
    }
    return ok();
}

// A failing updater or tray ends setup at once, so the popover is not created. The results of the
// watchdog, the ticker, the idle monitor and the shortcut are not checked.
status shell::setup()
{
    // 1. The updater facility.
    if (m_parts.install_updater) {
        if (auto installed = m_parts.install_updater(); !installed) {
            return installed;
        }
    }
    // 2. The watchdog.
    if (m_parts.start_watchdog) {
        m_parts.start_watchdog();
    }
    // 3. The tray icon "main".
    if (m_parts.build_tray) {
        if (auto built = m_parts.build_tray(); !built) {
            return built;
        }
    }
    // 4. and 5. The tray ticker and the idle monitor.
    if (m_parts.start_tray_ticker) {
        m_parts.start_tray_ticker();
    }
    if (m_parts.start_idle_monitor) {
        m_parts.start_idle_monitor();
    }
    // 6. Deep links from later launches arrive through handle_second_launch.
    // 7. Closing "main" hides it.
    if (m_facilities.windows().find(main_window_label)) {
        m_intercept_main_close = true;
    }
    // 8. The popover.
    platform::window_options popover;
    popover.label = popover_window_label;
    popover.content_path = "app.html";
    popover.title = config::product_name;
    popover.inner_size = {380, 560};
    popover.initial = platform::visibility::hidden;
    popover.frame = platform::decorations::none;
    popover.level = platform::stacking::always_on_top;
    if (auto created = m_facilities.windows().create(popover, handlers_for(popover.label)); !created) {
        return created.failure();
    }
    // 9. The default show/hide shortcut; failures leave the shell without one.
    if (m_parts.register_default_shortcut) {
        m_parts.register_default_shortcut();
    }
    // 10.
    return ok();
}

void shell::reveal_popover()
{
    auto popover = m_facilities.windows().find(popover_window_label);
    if (!popover) {
        return;
    }
    // Placement is tried only on the first reveal; after that the popover keeps whatever position
    // it has.
    if (!m_popover_positioned.exchange(true)) {
        std::optional<platform::rect> tray;
        {
            // The tray rectangle is written by remember_tray_rect under the same mutex.
            std::lock_guard lock(m_mutex);
            tray = m_tray_rect;
        }
        // Without a tray rectangle the move fails with "Tray position not set"; like any
        // other placement failure it leaves the window where the window system put it.
        if (tray) {
            if (auto size = popover->outer_size()) {
                // Without a work area (no monitor known) the popover is only centred.
                const platform::position icon_centre{tray->x + tray->width / 2, tray->y + tray->height / 2};
                auto area = m_facilities.windows().work_area_at(icon_centre);
                (void)popover->move_to(
                    popover_position(*tray, *size, area ? std::optional<platform::rect>(*area) : std::nullopt));
            }
        }
    }
    (void)popover->show();
    (void)popover->focus();
}

void shell::toggle_popover()
{
    auto popover = m_facilities.windows().find(popover_window_label);
    if (!popover) {
        return;
    }
    auto visible = popover->is_visible();
    // When visibility can't be read, the popover is treated as hidden and revealed.
    if (visible && *visible) {
        (void)popover->hide();
        return;
    }
    reveal_popover();
}

void shell::hide_popover()
{
    if (auto popover = m_facilities.windows().find(popover_window_label)) {
        (void)popover->hide();
    }
}

void shell::remember_tray_rect(const platform::rect& icon_rect)
{
    std::lock_guard lock(m_mutex);
    m_tray_rect = icon_rect;
}

void shell::handle_second_launch(const platform::second_launch& launch)
{
    // A launch without deep links leaves the stored list as it was, but it still brings the
    // popover up.
    auto urls = deep_links_in(launch.arguments);
    if (!urls.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_deep_links = urls;
        }
        if (m_parts.handle_deep_links) {
            m_parts.handle_deep_links(urls);
        } else {
            // Without a handle_deep_links part, the URLs go to the auth callback handling, which
            // receives the shell as its event sink.
            auth::forward_deep_links(urls, *this);
        }
    }
    reveal_popover();
}

std::optional<std::vector<std::string>> shell::current_deep_links() const
{
    std::lock_guard lock(m_mutex);
    // An empty list is reported as no deep links at all.
    if (m_deep_links.empty()) {
        return std::nullopt;
    }
    return m_deep_links;
}

void shell::emit(std::string_view event, const json& payload)
{
    // The script is built once and sent to both windows; a window that does not exist is skipped
    // when the script runs.
    const auto script = emit_script(event, payload);
    for (const char* label : {main_window_label, popover_window_label}) {
        deliver(label, script);
    }
}

void shell::deliver(const std::string& window_label, std::string script)
{
    // Scripts run on the UI thread, in the order they were handed over.
    m_facilities.loop().post([this, window_label, script = std::move(script)] {
        if (auto target = m_facilities.windows().find(window_label)) {
            (void)target->evaluate_script(script);
        }
    });
}

} // namespace quillet
