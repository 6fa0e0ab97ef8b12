#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace quillet::shortcut {

enum class visibility_mode {
    taskbar,
    system_tray,
    both
};

result<visibility_mode> parse_visibility_mode(std::string_view text);

struct visibility_targets {
    // The tray icon "main" and the window "popover", or null when they do not exist.
    std::function<std::shared_ptr<platform::tray_icon>()> find_tray;
    std::function<std::shared_ptr<platform::window>()> find_popover;
};

// `set_visibility_mode`: shows or hides the tray icon and the popover's taskbar button.
// A failure part-way leaves the earlier step applied.
status apply_visibility_mode(std::string_view text, const visibility_targets& targets);

} // namespace quillet::shortcut
