/*
 * Creates hidden windows whose messages go to a per-window handler. One shared window procedure,
 * dispatch, reaches the handler through the window's user data, which it fills at WM_NCCREATE from
 * the state pointer given to CreateWindowExW; ensure_class registers each class name once per
 * process. The state lives on the heap, so moving a message_window never moves it and the pointer
 * held by the window stays valid. close detaches that pointer, destroys the window, then frees the
 * state, in that order.
 */
#include "platform/windows/message_window.hpp"

#include <mutex>
#include <set>

#include "platform/windows/system_error.hpp"

namespace quillet::platform::windows {

struct message_window::state {
    message_handler handler;
};

namespace {

LRESULT CALLBACK dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_NCCREATE carries the state pointer passed as the create parameter; messages that arrive
    // before it find no user data and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null both before WM_NCCREATE and after close has cleared the user data, and then the handler
    // is skipped.
    auto* owner = reinterpret_cast<message_window::state*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner != nullptr && owner->handler) {
        if (auto answer = owner->handler(window, message, wparam, lparam)) {
            return *answer;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The set lets later creates skip RegisterClassExW. A class of that name already registered in
// this module also counts as success, and the name is remembered.
status ensure_class(const std::wstring& class_name)
{
    static std::mutex mutex;
    static std::set<std::wstring> registered;
    std::lock_guard lock(mutex);
    if (registered.count(class_name) != 0) {
        return ok();
    }
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = dispatch;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = class_name.c_str();
    if (RegisterClassExW(&description) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return last_system_error("RegisterClassExW");
    }
    registered.insert(class_name);
    return ok();
}

} // namespace

result<message_window> message_window::create(window_kind kind, const std::wstring& class_name,
                                              const std::wstring& title, message_handler handler)
{
    if (auto registered = ensure_class(class_name); !registered) {
        return registered.failure();
    }
    auto owned = std::make_unique<state>();
    owned->handler = std::move(handler);
    // A message-only window has no style and HWND_MESSAGE as parent; otherwise WS_EX_TOOLWINDOW
    // and WS_POPUP give a top-level window, which stays zero-sized and hidden.
    const bool message_only = kind == window_kind::message_only;
    HWND raw = CreateWindowExW(message_only ? 0 : WS_EX_TOOLWINDOW, class_name.c_str(), title.c_str(),
                               message_only ? 0 : WS_POPUP, 0, 0, 0, 0, message_only ? HWND_MESSAGE : nullptr, nullptr,
                               GetModuleHandleW(nullptr), owned.get());
    if (raw == nullptr) {
        return last_system_error("CreateWindowExW");
    }
    return message_window(std::move(owned), unique_window(raw));
}

message_window::message_window(std::unique_ptr<state> owned, unique_window window)
    : m_state(std::move(owned)), m_window(std::move(window))
{
}

message_window::message_window(message_window&&) noexcept = default;

// This object's own window is closed first, so its handler is detached before its state is
// replaced.
message_window& message_window::operator=(message_window&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
        m_window = std::move(other.m_window);
    }
    return *this;
}

message_window::~message_window()
{
    close();
}

// On a moved-from object both members are empty and nothing happens; otherwise the state is freed
// only after the window no longer points at it.
void message_window::close()
{
    if (m_window) {
        // The handler must not run while the window is torn down.
        SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
        m_window.reset();
    }
    m_state.reset();
}

} // namespace quillet::platform::windows
