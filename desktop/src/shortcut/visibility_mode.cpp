/*
 * Turns a mode name into a tray-icon visibility and a taskbar-button setting, applying them in
 * that order and stopping at the first failure. The tray is required and the popover is optional.
 * An empty lookup function is treated the same as a lookup that returns null.
 */
#include "shortcut/visibility_mode.hpp"

namespace quillet::shortcut {

result<visibility_mode> parse_visibility_mode(std::string_view text)
{
    // The comparisons are exact and case-sensitive; any other text, including an empty one, gets
    // the same fixed error.
    if (text == "taskbar") {
        return visibility_mode::taskbar;
    }
    if (text == "system_tray") {
        return visibility_mode::system_tray;
    }
    if (text == "both") {
        return visibility_mode::both;
    }
    return make_error("visibility mode must be taskbar, system_tray, or both");
}

status apply_visibility_mode(std::string_view text, const visibility_targets& targets)
{
    auto mode = parse_visibility_mode(text);
    if (!mode) {
        return mode.failure();
    }
    auto tray = targets.find_tray ? targets.find_tray() : nullptr;
    if (!tray) {
        return make_error("tray icon is not initialized");
    }
    // Only taskbar hides the icon; system_tray and both show it.
    const auto tray_state =
        *mode == visibility_mode::taskbar ? platform::visibility::hidden : platform::visibility::shown;
    if (auto shown = tray->set_visible(tray_state); !shown) {
        return shown;
    }
    if (auto popover = targets.find_popover ? targets.find_popover() : nullptr) {
        // Only system_tray hides the button; taskbar and both show it.
        const auto button =
            *mode == visibility_mode::system_tray ? platform::taskbar_button::hidden : platform::taskbar_button::shown;
        if (auto set = popover->set_taskbar_button(button); !set) {
            return set;
        }
    }
    return ok();
}

} // namespace quillet::shortcut
