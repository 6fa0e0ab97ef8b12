#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "core/shell_services.hpp"
#include "platform/tray.hpp"
#include "tray/tray_model.hpp"

namespace quillet::tray {

// Everything the tray logic needs from the rest of the shell.
struct tray_hooks {
    // The tray icon "main", or null while it does not exist.
    std::function<std::shared_ptr<platform::tray_icon>()> find_tray;
    // A copy of the shared timer state; an error when it cannot be read.
    std::function<result<timer_snapshot>()> snapshot;
    // Only the running flag, read when the ticker is enabled.
    std::function<result<bool>()> is_recording;
    std::function<void()> toggle_popover;
    std::function<void()> hide_popover;
    std::function<status(const std::string& url)> open_url;
    std::function<void(int exit_code)> quit;
    std::function<void(const platform::rect& icon_rect)> remember_icon_rect;
    // Where diagnostics go; standard error when not set.
    std::function<void(std::string_view line)> diagnostic;
    // The web application opened by "open".
    std::string web_app_url;
    platform::tray_image idle_image;
    platform::tray_image recording_image;
};

inline constexpr auto double_click_window = std::chrono::milliseconds(400);
inline constexpr auto tick_period = std::chrono::seconds(1);

// The tray's behaviour: menu and status refreshes, the one-second ticker, menu choices
// and the single/double click rule. One instance lives for the life of the process.
// Refreshes may be called from any thread: the tray is written by one caller at a time,
// always from a snapshot taken after the latest request, and the ticker is scheduled
// only while a timer runs.
class tray_controller final : public tray_presenter {
public:
    tray_controller(tray_hooks hooks, event_sink& events, const clock& time, scheduler& tasks);
    ~tray_controller() override;
    tray_controller(const tray_controller&) = delete;
    tray_controller& operator=(const tray_controller&) = delete;

    void refresh_menu() override;
    void refresh_status() override;
    // Enables the ticker: from now on it runs whenever a status refresh sees a timer
    // running, rewriting the tooltip every tick_period, and stops when one sees none.
    void start_ticker();
    // Handlers for the platform tray's menu and icon events.
    void on_menu_choice(std::string_view item_id);
    void on_icon_event(const platform::tray_event& event);

private:
    struct state;
    std::shared_ptr<state> m_state;
};

} // namespace quillet::tray
