#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/window.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {

// Window styles for the options: a frameless window is a popup (it is still resizable
// from its edges), a hidden taskbar button makes it a tool window.
DWORD window_style(const window_options& options);
DWORD window_extended_style(const window_options& options, taskbar_button taskbar);

class win_window_system;

// A top-level Win32 window hosting one web view. Calls from any thread run on the UI thread.
class win_window final : public window {
public:
    ~win_window() override;
    HWND handle() const { return m_handle; }
    // The window procedure's share of the work; std::nullopt leaves it to DefWindowProcW.
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);

private:
    friend class win_window_system;
    win_window(win_window_system& owner, const window_options& options, window_handlers handlers);
    status create_on_ui(const web_host_context& context);

    status show_impl() override;
    status hide_impl() override;
    status focus_impl() override;
    result<bool> is_visible_impl() const override;
    status move_to_impl(position where) override;
    result<extent> outer_size_impl() const override;
    status set_taskbar_button_impl(taskbar_button mode) override;
    status set_title_impl(std::string title) override;
    status start_dragging_impl() override;
    status evaluate_script_impl(std::string script) override;

    win_window_system& m_owner;
    window_options m_options;
    window_handlers m_handlers;
    HWND m_handle = nullptr;
    std::unique_ptr<web_host> m_host;
};

class win_window_system final : public window_system {
public:
    // Each window's web view is made by `make_host`: make_web_host in the program, a host
    // without a web view in tests of the windows themselves.
    win_window_system(win_event_loop& loop, web_host_context defaults, web_host_factory make_host = make_web_host);
    ~win_window_system() override;

    win_event_loop& loop() { return m_loop; }

private:
    friend class win_window;
    result<std::shared_ptr<window>> create_impl(const window_options& options, window_handlers handlers) override;
    std::shared_ptr<window> find_impl(const std::string& label) const override;
    result<rect> work_area_at_impl(position point) const override;
    void forget(const std::string& label);

    win_event_loop& m_loop;
    web_host_context m_defaults;
    web_host_factory m_make_host;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<win_window>> m_windows;
};

} // namespace quillet::platform::windows
