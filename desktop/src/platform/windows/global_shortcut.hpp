#pragma once

#include <windows.h>

#include <map>
#include <optional>

#include "platform/global_shortcut.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/message_window.hpp"

namespace quillet::platform::windows {

// The virtual-key code for a canonical key name of `accelerator` ("A", "F5", "Space",
// ";" …); std::nullopt for names Windows has no key for.
std::optional<UINT> virtual_key_for(const std::string& key);
// MOD_* flags for the modifier set, with MOD_NOREPEAT so holding the keys toggles once.
UINT hot_key_modifiers(modifier modifiers);

// System-wide hot keys through RegisterHotKey. Windows reports only the press of a hot
// key, which is the one event the shell acts on.
class hot_key_shortcut final : public global_shortcut {
public:
    explicit hot_key_shortcut(win_event_loop& loop);
    ~hot_key_shortcut() override;

private:
    status register_impl(const accelerator& keys, std::function<void(key_state)> handler) override;
    status unregister_all_impl() override;

    status ensure_window();
    void unregister_all_on_ui();

    win_event_loop& m_loop;
    std::optional<message_window> m_window;
    // Touched on the UI thread only.
    std::map<int, std::function<void(key_state)>> m_handlers;
    int m_next_id = 1;
};

} // namespace quillet::platform::windows
