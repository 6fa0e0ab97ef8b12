/*
 * Creates and drives top-level Win32 windows that each host one web view, running every public
 * call on the event loop's UI thread. win_window_system builds a window through create_on_ui on
 * that thread and then records it by label in a map guarded by a mutex. window_procedure routes
 * each message to the owning win_window through the pointer stored in GWLP_USERDATA at
 * WM_NCCREATE. A close clears that pointer, destroys the HWND and drops the map entry. After that,
 * every method that needs the handle or the host reports the window as closed.
 */
#include "platform/windows/window.hpp"

#include <windowsx.h>

#include <cstdio>
#include <mutex>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

constexpr const wchar_t* window_class = L"QuilletTimeWindow";
// Width of the invisible resize border of a frameless window, in logical pixels.
constexpr int resize_border = 6;

// Converts logical pixels to physical ones at the given DPI, with rounding and with 96 DPI as one
// to one; the border of 6 at 144 DPI becomes 9.
int scaled(int logical, UINT dpi)
{
    return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Until WM_NCCREATE stores the pointer that create_on_ui passes as lpParam, and again once a close
// clears it, there is no owner and messages go straight to DefWindowProcW. Messages Windows sends
// before WM_NCCREATE, such as the first WM_GETMINMAXINFO, take that path.
LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<win_window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (owner != nullptr) {
        // A value from on_message means the message was handled and DefWindowProcW is skipped.
        if (auto answer = owner->on_message(message, wparam, lparam)) {
            return *answer;
        }
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}

status ensure_window_class()
{
    // The class is registered once per process. A failure is kept in the static and returned to
    // every later caller without retrying, and a class that already exists counts as success.
    static std::once_flag once;
    static status registered = ok();
    std::call_once(once, [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.style = CS_HREDRAW | CS_VREDRAW;
        description.lpfnWndProc = window_procedure;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        // The application icon, when the executable carries one as resource 1.
        description.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        description.lpszClassName = window_class;
        if (RegisterClassExW(&description) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            registered = last_system_error("RegisterClassExW");
        }
    });
    return registered;
}

} // namespace

DWORD window_style(const window_options& options)
{
    // WS_CLIPCHILDREN keeps the frame's own painting out of the area covered by the web view
    // child.
    return options.frame == decorations::none ? WS_POPUP | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

DWORD window_extended_style(const window_options& options, taskbar_button taskbar)
{
    // Tool windows get no taskbar button, while WS_EX_APPWINDOW forces one.
    DWORD style = taskbar == taskbar_button::shown ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (options.level == stacking::always_on_top) {
        style |= WS_EX_TOPMOST;
    }
    return style;
}

// ---- window system ------------------------------------------------------------------

win_window_system::win_window_system(win_event_loop& loop, web_host_context defaults, web_host_factory make_host)
    : m_loop(loop), m_defaults(std::move(defaults)), m_make_host(std::move(make_host))
{
}

win_window_system::~win_window_system()
{
    // The map is moved out under the lock, and the windows are released when this local goes out
    // of scope, after the lock is gone, because a window's destructor may wait on the UI thread
    // through invoke.
    std::map<std::string, std::shared_ptr<win_window>> windows;
    {
        std::lock_guard lock(m_mutex);
        windows.swap(m_windows);
    }
}

result<std::shared_ptr<window>> win_window_system::create_impl(const window_options& options, window_handlers handlers)
{
    // Built with new because the constructor is private to this friend class.
    std::shared_ptr<win_window> created(new win_window(*this, options, std::move(handlers)));
    web_host_context context = m_defaults;
    // create_on_ui runs on the UI thread. The by-reference captures stay valid because invoke
    // returns the lambda's result only after the lambda has run.
    auto made = m_loop.invoke([&] { return created->create_on_ui(context); });
    // On failure the only reference is dropped here, and the destructor destroys any HWND that was
    // already created.
    if (!made) {
        return made.failure();
    }
    std::lock_guard lock(m_mutex);
    // emplace keeps an existing entry with the same label; in that case the new window is returned
    // but find_impl still yields the older one.
    m_windows.emplace(options.label, created);
    return std::shared_ptr<window>(created);
}

std::shared_ptr<window> win_window_system::find_impl(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(label);
    // An unknown label gives nullptr rather than an error.
    return found == m_windows.end() ? nullptr : found->second;
}

result<rect> win_window_system::work_area_at_impl(position point) const
{
    // The monitor containing the point, or the nearest one; rcWork leaves out the taskbar
    // and docked app bars.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        return make_error("no monitor");
    }
    // Right and bottom edges become width and height, so a work area with right 1920 and bottom
    // 1040 at origin 0,0 gives {0, 0, 1920, 1040}.
    return rect{info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                info.rcWork.bottom - info.rcWork.top};
}

void win_window_system::forget(const std::string& label)
{
    // removed is declared before the lock guard, so it is destroyed after the lock is released; if
    // it held the last reference, the window's destructor runs without the mutex.
    std::shared_ptr<win_window> removed;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_windows.find(label); found != m_windows.end()) {
        removed = found->second;
        m_windows.erase(found);
    }
}

// ---- one window ---------------------------------------------------------------------

win_window::win_window(win_window_system& owner, const window_options& options, window_handlers handlers)
    : window(options.label), m_owner(owner), m_options(options), m_handlers(std::move(handlers))
{
}

win_window::~win_window()
{
    // A null handle means creation never produced a window, or a WM_CLOSE has already destroyed
    // it, so there is nothing left to tear down.
    if (m_handle == nullptr) {
        return;
    }
    // The web view goes first, while its parent window still exists. The user-data pointer is
    // cleared so that the messages DestroyWindow sends no longer reach this object as it is
    // destroyed.
    auto destroy = [this] {
        m_host.reset();
        SetWindowLongPtrW(m_handle, GWLP_USERDATA, 0);
        DestroyWindow(m_handle);
        m_handle = nullptr;
    };
    // On the UI thread the teardown runs in place rather than through invoke.
    if (m_owner.loop().is_ui_thread()) {
        destroy();
    } else {
        m_owner.loop().invoke(destroy);
    }
}

status win_window::create_on_ui(const web_host_context& defaults)
{
    if (auto registered = ensure_window_class(); !registered) {
        return registered;
    }
    // Sizes use the system DPI at creation; WM_DPICHANGED later fits the window to each monitor's
    // own DPI.
    const UINT dpi = GetDpiForSystem();
    const DWORD style = window_style(m_options);
    const DWORD extended = window_extended_style(m_options, m_options.taskbar);
    // inner_size is the client area in logical pixels. For example, 800 by 600 at 120 DPI becomes
    // 1000 by 750, and AdjustWindowRectExForDpi then grows the rectangle by the frame for these
    // styles.
    RECT area{0, 0, scaled(m_options.inner_size.width, dpi), scaled(m_options.inner_size.height, dpi)};
    AdjustWindowRectExForDpi(&area, style, FALSE, extended, dpi);
    auto title = to_wide_lossy(m_options.title);
    // Passing this as the creation parameter is what lets window_procedure find this object from
    // WM_NCCREATE on; the position is left to Windows.
    m_handle = CreateWindowExW(extended, window_class, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                               area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (m_handle == nullptr) {
        return last_system_error("CreateWindowExW");
    }

    web_host_context context = defaults;
    context.parent = m_handle;
    const std::string label = this->label();
    // label is copied so each message carries it without calling back into the window; messages
    // that arrive while there is no on_message handler are dropped.
    context.on_message = [this, label](std::string origin, frame_kind frame, std::string body) {
        if (m_handlers.on_message) {
            m_handlers.on_message(web_message{label, std::move(origin), frame, std::move(body)});
        }
    };
    // If the host factory fails, m_handle stays set and the destructor later destroys the bare
    // window.
    auto host = m_owner.m_make_host(std::move(context));
    if (!host) {
        return host.failure();
    }
    m_host = std::move(host).value();
    // The web view is fitted to the current client area once here, and WM_SIZE keeps it fitted
    // afterwards.
    RECT client{};
    GetClientRect(m_handle, &client);
    m_host->fit(client);
    if (!m_options.content_path.empty()) {
        if (auto loaded = m_host->load(m_options.content_path); !loaded) {
            // The window stays usable; the page reports why it is empty.
            std::fprintf(stderr, "[window] %s: %s\n", label.c_str(), loaded.error_text().c_str());
        }
    }
    // Any other initial visibility leaves the window hidden until show() is called.
    if (m_options.initial == visibility::shown) {
        ShowWindow(m_handle, SW_SHOWNORMAL);
    }
    return ok();
}

std::optional<LRESULT> win_window::on_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    // The close handler may refuse, and without a handler the close is allowed. Returning 0 in
    // both cases keeps DefWindowProcW from destroying the window itself.
    case WM_CLOSE: {
        const auto decision =
            m_handlers.on_close_requested ? m_handlers.on_close_requested(*this) : close_decision::allow;
        if (decision == close_decision::allow) {
            // The teardown follows the destructor's order: host, then user-data pointer, then
            // window. forget may drop the last shared reference, so nothing touches members after
            // it.
            m_host.reset();
            SetWindowLongPtrW(m_handle, GWLP_USERDATA, 0);
            DestroyWindow(m_handle);
            m_handle = nullptr;
            m_owner.forget(label());
        }
        return 0;
    }
    case WM_SIZE:
        // m_host is null while CreateWindowExW runs, before the host exists. Returning nullopt
        // lets default processing continue after the resize.
        if (m_host) {
            RECT client{};
            GetClientRect(m_handle, &client);
            m_host->fit(client);
        }
        return std::nullopt;
    case WM_SETFOCUS:
        // Focus given to the frame is handed on to the web view inside it.
        if (m_host) {
            m_host->focus();
        }
        return std::nullopt;
    case WM_GETMINMAXINFO:
        // Only a minimum is enforced. It is converted as in create_on_ui but with the window's
        // current DPI and styles, and returning 0 tells Windows the limits were set.
        if (m_options.min_inner_size) {
            const UINT dpi = GetDpiForWindow(m_handle);
            RECT area{0, 0, scaled(m_options.min_inner_size->width, dpi),
                      scaled(m_options.min_inner_size->height, dpi)};
            AdjustWindowRectExForDpi(&area, GetWindowLongW(m_handle, GWL_STYLE), FALSE,
                                     GetWindowLongW(m_handle, GWL_EXSTYLE), dpi);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = POINT{area.right - area.left, area.bottom - area.top};
            return 0;
        }
        return std::nullopt;
    case WM_DPICHANGED: {
        // lparam holds the rectangle Windows suggests for the new DPI; applying it keeps the
        // window's logical size when it moves between monitors.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(m_handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCHITTEST: {
        // Framed windows keep the default hit testing.
        if (m_options.frame != decorations::none) {
            return std::nullopt;
        }
        // A frameless window keeps resizable edges.
        RECT bounds{};
        GetWindowRect(m_handle, &bounds);
        const int border = scaled(resize_border, GetDpiForWindow(m_handle));
        // Both lparam and bounds are in screen coordinates. With bounds.left at 100 and a border
        // of 9, x 105 is on the left edge and x 109 is not.
        const int x = GET_X_LPARAM(lparam);
        const int y = GET_Y_LPARAM(lparam);
        const bool left = x < bounds.left + border;
        const bool right = x >= bounds.right - border;
        const bool top = y < bounds.top + border;
        const bool bottom = y >= bounds.bottom - border;
        // Corners are tested before single edges because a point in a corner square sets two
        // flags. The interior is plain client area, so moving a frameless window goes through
        // start_dragging.
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
        return HTCLIENT;
    }
    default:
        (void)wparam;
        return std::nullopt;
    }
}

status win_window::show_impl()
{
    // The handle is checked on the UI thread, because a WM_CLOSE handled on that thread is what
    // nulls it.
    return m_owner.loop().invoke([&]() -> status {
        if (m_handle == nullptr) {
            return make_error("the window " + label() + " was closed");
        }
        ShowWindow(m_handle, SW_SHOW);
        return ok();
    });
}

status win_window::hide_impl()
{
    return m_owner.loop().invoke([&]() -> status {
        if (m_handle == nullptr) {
            return make_error("the window " + label() + " was closed");
        }
        ShowWindow(m_handle, SW_HIDE);
        return ok();
    });
}

status win_window::focus_impl()
{
    return m_owner.loop().invoke([&]() -> status {
        if (m_handle == nullptr) {
            return make_error("the window " + label() + " was closed");
        }
        // A minimized window is restored first so that focusing it also shows it.
        if (IsIconic(m_handle)) {
            ShowWindow(m_handle, SW_RESTORE);
        }
        // Windows may refuse the foreground to a background process; the window then flashes.
        SetForegroundWindow(m_handle);
        SetFocus(m_handle);
        return ok();
    });
}

result<bool> win_window::is_visible_impl() const
{
    return m_owner.loop().invoke([&]() -> result<bool> {
        if (m_handle == nullptr) {
            return make_error("the window " + label() + " was closed");
        }
        return IsWindowVisible(m_handle) != FALSE;
    });
}

status win_window::move_to_impl(position where)
{
    return m_owner.loop().invoke([&]() -> status {
        // SWP_NOSIZE and SWP_NOZORDER make this a pure move; a closed window is reported through
        // last_system_error as well.
        if (m_handle == nullptr ||
            !SetWindowPos(m_handle, nullptr, where.x, where.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
            return last_system_error("SetWindowPos");
        }
        return ok();
    });
}

result<extent> win_window::outer_size_impl() const
{
    return m_owner.loop().invoke([&]() -> result<extent> {
        RECT bounds{};
        // The outer size includes the frame, unlike inner_size.
        if (m_handle == nullptr || !GetWindowRect(m_handle, &bounds)) {
            return last_system_error("GetWindowRect");
        }
        return extent{bounds.right - bounds.left, bounds.bottom - bounds.top};
    });
}

status win_window::set_taskbar_button_impl(taskbar_button mode)
{
    return m_owner.loop().invoke([&]() -> status {
        if (m_handle == nullptr) {
            return make_error("the window " + label() + " was closed");
        }
        // The taskbar reads the style when a window is shown, so a visible window is
        // hidden and shown again around the change.
        const bool visible = IsWindowVisible(m_handle) != FALSE;
        if (visible) {
            ShowWindow(m_handle, SW_HIDE);
        }
        // SetWindowLongPtrW returns the previous style, which can be 0. The last error is cleared
        // first, so that only a nonzero error after a 0 result counts as failure.
        SetLastError(0);
        if (SetWindowLongPtrW(m_handle, GWL_EXSTYLE, window_extended_style(m_options, mode)) == 0 &&
            GetLastError() != 0) {
            return last_system_error("SetWindowLongPtrW");
        }
        // SWP_FRAMECHANGED makes Windows apply the new extended style to the frame.
        SetWindowPos(m_handle, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (visible) {
            // SW_SHOWNA brings the window back without taking activation.
            ShowWindow(m_handle, SW_SHOWNA);
        }
        // The mode is recorded only after the style change succeeded.
        m_options.taskbar = mode;
        return ok();
    });
}

status win_window::set_title_impl(std::string title)
{
    // The title is converted on the calling thread, and wide is captured by reference because
    // invoke waits for the lambda.
    auto wide = to_wide_lossy(title);
    return m_owner.loop().invoke([&]() -> status {
        if (m_handle == nullptr || !SetWindowTextW(m_handle, wide.c_str())) {
            return last_system_error("SetWindowTextW");
        }
        return ok();
    });
}

status win_window::start_dragging_impl()
{
    // The move loop runs until the button is released; it must not hold up the caller.
    m_owner.loop().post([handle = m_handle] {
        if (handle != nullptr && IsWindow(handle)) {
            // Capture is released and a left press on the caption is simulated, which starts the
            // system's move loop.
            ReleaseCapture();
            SendMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
    });
    return ok();
}

status win_window::evaluate_script_impl(std::string script)
{
    return m_owner.loop().invoke([&]() -> status {
        // m_host is reset on close, so its absence marks a closed window.
        if (!m_host) {
            return make_error("the window " + label() + " was closed");
        }
        return m_host->evaluate_script(script);
    });
}

} // namespace quillet::platform::windows
