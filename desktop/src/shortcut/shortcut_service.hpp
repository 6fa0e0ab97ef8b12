#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "core/shell_services.hpp"
#include "platform/global_shortcut.hpp"

namespace quillet::shortcut {

// The one show/hide shortcut: replaces it on request and puts the previous one back when
// the new one cannot be registered. Toggles on the press of a keystroke only.
class shortcut_service final : public quillet::shortcut_service {
public:
    shortcut_service(platform::global_shortcut& facility, std::function<void()> toggle_popover);

    // Registers "CommandOrControl+Shift+T" at start; a failure is returned for the
    // caller to ignore.
    status register_default();
    // `set_global_shortcut`: the parser's or the facility's error text on failure, with
    // the previous shortcut still registered.
    status set_shortcut(std::string_view text) override;
    std::optional<platform::accelerator> current() const;

private:
    status register_locked(const platform::accelerator& keys);

    platform::global_shortcut& m_facility;
    std::function<void()> m_toggle;
    mutable std::mutex m_mutex;
    std::optional<platform::accelerator> m_current;
};

} // namespace quillet::shortcut
