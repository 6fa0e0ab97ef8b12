#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/windows/handles.hpp"

namespace quillet::platform::windows {

// Answers a window message; std::nullopt passes it on to DefWindowProcW.
using message_handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

enum class window_kind {
    // Receives messages only; never shown, not enumerable (HWND_MESSAGE).
    message_only,
    // A hidden top-level tool window: needed where the system wants a window that can
    // take the foreground (tray menus) or receive broadcasts (TaskbarCreated).
    hidden_top_level,
};

// A hidden window whose messages go to one handler. Created and destroyed on the thread
// that pumps its messages.
class message_window {
public:
    static result<message_window> create(window_kind kind, const std::wstring& class_name, const std::wstring& title,
                                         message_handler handler);

    message_window(message_window&&) noexcept;
    message_window& operator=(message_window&&) noexcept;
    ~message_window();

    HWND handle() const { return m_window.get(); }

    // What the window procedure reaches through the window's user data.
    struct state;

private:
    void close();
    message_window(std::unique_ptr<state> owned, unique_window window);

    std::unique_ptr<state> m_state;
    unique_window m_window;
};

} // namespace quillet::platform::windows
