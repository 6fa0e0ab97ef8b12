#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace quillet::tray {

inline constexpr std::string_view display_name = "Quillet Time";
inline constexpr std::string_view toggle_item_id = "toggle-timer";
inline constexpr std::string_view recent_item_prefix = "recent:";
inline constexpr std::string_view open_item_id = "open";
inline constexpr std::string_view quit_item_id = "quit";

// One favourite as the web client sent it.
struct recent_item {
    std::string id;
    std::string label;
    bool operator==(const recent_item&) const = default;
};

// What the tray shows, copied out of the shared timer state under its lock.
struct timer_snapshot {
    bool recording = false;
    std::optional<std::string> label;
    std::uint64_t elapsed_seconds = 0;
    std::vector<recent_item> recents;
};

enum class tray_image_kind {
    idle,
    recording
};

// The whole menu, top to bottom, for the given timer state.
std::vector<platform::tray_menu_item> build_menu(const timer_snapshot& snapshot);

// Elapsed time as m:ss below one hour and h:mm:ss from one hour on.
std::string format_elapsed(std::uint64_t seconds);

// The display name, followed by the elapsed time while a timer runs.
std::string tooltip_text(const timer_snapshot& snapshot);

inline tray_image_kind image_for(const timer_snapshot& snapshot)
{
    return snapshot.recording ? tray_image_kind::recording : tray_image_kind::idle;
}

// What choosing a menu item asks for.
enum class choice_kind {
    toggle_timer,
    resume_recent,
    open_web_app,
    quit,
    unknown
};

struct menu_choice {
    choice_kind kind = choice_kind::unknown;
    // The favourite's id for resume_recent: everything after the first "recent:".
    std::string recent_id;
};

menu_choice interpret_choice(std::string_view item_id);

} // namespace quillet::tray
