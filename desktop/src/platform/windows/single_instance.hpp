#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/message_window.hpp"

namespace quillet::platform::windows {

// This process's arguments as UTF-8 (from the wide command line, not the ANSI argv),
// without the program itself, and its working directory.
second_launch this_launch();

// The hand-over message a second launch sends: JSON text of arguments and directory.
std::string encode_launch(const second_launch& launch);
std::optional<second_launch> decode_launch(std::string_view text);

// The names of the lock and the message window for `identifier`: the identifier and the
// user's SID, so two users on one machine never meet through them.
result<std::wstring> instance_name(const std::string& identifier);

// One instance per user and session: a named mutex decides who is first; the first keeps
// a hidden message window that later launches send their arguments to (WM_COPYDATA). The
// mutex grants access to the current user only.
class mutex_single_instance final : public single_instance {
public:
    explicit mutex_single_instance(win_event_loop& loop);

    // Gives up being the running instance (just before this process exits).
    void release();
    // Before this process restarts itself: lets the new process inherit the lock, so no
    // other launch can become the running instance in between. Returns the handle the new
    // process must inherit (null when this process is not the running instance). The new
    // process takes over once this one has ended.
    HANDLE hand_over_for_restart();

    // How long a second launch waits for the first instance's window to appear (it may
    // have taken the mutex a moment ago and still be starting).
    static constexpr DWORD wait_for_primary_ms = 5000;

private:
    result<instance_role> acquire_impl(const std::string& identifier, const second_launch& launch,
                                       std::function<void(const second_launch&)> on_second_launch) override;
    status forward(const std::wstring& window_title, const second_launch& launch);
    // The lock a restarting predecessor handed to this process, once that one has ended.
    result<unique_handle> inherited_lock();

    win_event_loop& m_loop;
    unique_handle m_mutex;
    std::optional<message_window> m_window;
};

} // namespace quillet::platform::windows
