/*
 * Puts the shell's tray icons into the Windows notification area. win_tray_system creates each
 * win_tray_icon on the event loop's UI thread, keeps the icons in a map by id and caches decoded
 * images by name, both under its mutex. Each icon owns a hidden message window whose handle,
 * together with icon_uid, identifies it to Shell_NotifyIconW. That window's messages reach
 * on_message, which turns version 4 callbacks into tray events or opens the context menu. Tooltip,
 * image and visibility changes run through the loop's invoke; menu items are only stored, and a
 * popup menu is built from them each time it opens.
 */
#include "platform/windows/tray.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// Private message the shell sends to the icon's window for mouse and keyboard activity on the
// icon; on_message filters on it.
constexpr UINT tray_callback_message = WM_APP + 10;
// Each icon has its own window, so one fixed uID per window is enough to tell icons apart.
constexpr UINT icon_uid = 1;
// Command ids start at 1 because TrackPopupMenuEx returns 0 when the menu is dismissed without a
// choice.
constexpr UINT first_command = 1;

bool is_high_surrogate(wchar_t c)
{
    // UTF-16 high surrogates; a truncation that ends on one would leave half a pair.
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

// For example, "Save & quit" becomes "Save && quit", which the menu shows as "Save & quit" with no
// underlined letter.
std::wstring menu_text(const std::string& text)
{
    std::wstring out;
    for (wchar_t c : to_wide_lossy(text)) {
        out.push_back(c);
        if (c == L'&') {
            out.push_back(L'&');
        }
    }
    return out;
}

std::wstring tooltip_text(const std::string& text)
{
    // szTip holds 128 wide characters, so the limit is 127, leaving room for the terminator.
    constexpr std::size_t limit = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;
    std::wstring tip = to_wide_lossy(text);
    if (tip.size() > limit) {
        tip.resize(limit);
        // For example, a 130-unit text whose 127th unit starts a surrogate pair is cut to 126
        // units rather than keeping half the pair.
        if (is_high_surrogate(tip.back())) {
            tip.pop_back();
        }
    }
    return tip;
}

result<unique_menu> build_popup_menu(const std::vector<tray_menu_item>& items)
{
    unique_menu popup(CreatePopupMenu());
    if (!popup) {
        return last_system_error("CreatePopupMenu");
    }
    // Separators use up a command id too, so each id equals the item's index plus first_command;
    // show_menu relies on this to map a choice back to an item. For example, items [open,
    // separator, quit] get ids 1, 2, 3, and choosing quit returns 3, which is items[2].
    UINT command = first_command;
    for (const auto& item : items) {
        const bool added =
            item.kind == menu_item_kind::separator
                ? AppendMenuW(popup.get(), MF_SEPARATOR, command, nullptr)
                : AppendMenuW(popup.get(), MF_STRING | (item.state == enablement::enabled ? MF_ENABLED : MF_GRAYED),
                              command, menu_text(item.text).c_str());
        // On failure the menu built so far is released by unique_menu.
        if (!added) {
            return last_system_error("AppendMenuW");
        }
        ++command;
    }
    return popup;
}

// ---- tray system --------------------------------------------------------------------

win_tray_system::win_tray_system(win_event_loop& loop) : m_loop(loop)
{
}

win_tray_system::~win_tray_system()
{
    // The icons are moved out under the lock and destroyed after it is released, so their
    // destructors, which may wait on the UI thread, never run while m_mutex is held.
    std::map<std::string, std::shared_ptr<win_tray_icon>> icons;
    {
        std::lock_guard lock(m_mutex);
        icons.swap(m_icons);
    }
    icons.clear();
}

void win_tray_system::remove_all()
{
    // Shared pointers are copied so the icons stay alive and set_visible runs without m_mutex
    // held.
    std::vector<std::shared_ptr<win_tray_icon>> icons;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_icons) {
            icons.push_back(entry.second);
        }
    }
    for (const auto& icon : icons) {
        (void)icon->set_visible(visibility::hidden);
    }
}

result<HICON> win_tray_system::icon_for(const tray_image& image)
{
    std::lock_guard lock(m_mutex);
    // The cache key is the name alone: a later image with the same name reuses the first decoded
    // icon, whatever its bytes.
    if (const auto found = m_images.find(image.name); found != m_images.end()) {
        return found->second.get();
    }
    // The small-icon width is used for both sides, giving a square icon at the notification area's
    // size.
    const int size = GetSystemMetrics(SM_CXSMICON);
    // PNG data is a valid icon resource since Windows Vista.
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image.png.data()), static_cast<DWORD>(image.png.size()),
                                          TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    if (icon == nullptr) {
        return last_system_error("cannot decode tray image " + std::string(image.name));
    }
    // The cache owns the handle; the returned raw HICON stays valid as long as the tray system.
    m_images.emplace(std::string(image.name), unique_icon(icon));
    return icon;
}

result<std::shared_ptr<tray_icon>> win_tray_system::create_impl(tray_options options)
{
    // The id, image and menu are copied out first because the constructor moves the callbacks out
    // of options.
    const std::string id = options.id;
    const tray_image image = options.image;
    auto menu = options.menu;
    std::shared_ptr<win_tray_icon> icon(new win_tray_icon(*this, std::move(options)));
    // The window and the shell icon must be created on the UI thread, which owns the window's
    // messages.
    auto created = m_loop.invoke([&] { return icon->create_on_ui(image); });
    // On failure the icon is not registered, and dropping the last shared pointer runs its
    // destructor, which deletes whatever was created.
    if (!created) {
        return created.failure();
    }
    if (auto set = icon->set_menu(menu); !set) {
        return set.failure();
    }
    std::lock_guard lock(m_mutex);
    // The icon becomes findable only once fully created; emplace leaves an existing entry with the
    // same id in place.
    m_icons.emplace(id, icon);
    return std::shared_ptr<tray_icon>(icon);
}

std::shared_ptr<tray_icon> win_tray_system::find_impl(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

// ---- one icon -----------------------------------------------------------------------

win_tray_icon::win_tray_icon(win_tray_system& owner, tray_options options)
    : tray_icon(options.id),
      m_owner(owner),
      m_on_menu_choice(std::move(options.on_menu_choice)),
      m_on_event(std::move(options.on_event))
{
}

win_tray_icon::~win_tray_icon()
{
    // Nothing was created if create_on_ui failed before the window existed.
    if (!m_window) {
        return;
    }
    auto remove = [this] {
        if (m_shown) {
            auto data = notify_data(0);
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        m_window.reset();
    };
    // The shell icon and the window must be removed on the UI thread; from another thread this
    // waits for the loop to do it.
    if (m_owner.loop().is_ui_thread()) {
        remove();
    } else {
        m_owner.loop().invoke(remove);
    }
}

status win_tray_icon::create_on_ui(const tray_image& image)
{
    // Runs on the UI thread; icon_for takes the tray system's mutex, not this icon's.
    auto icon = m_owner.icon_for(image);
    if (!icon) {
        return icon.failure();
    }
    m_icon = *icon;
    // Explorer broadcasts this after it restarts; the icon must then be added again.
    m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    auto window = message_window::create(
        window_kind::hidden_top_level, L"QuilletTimeTray", L"Quillet Time tray",
        [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) { return on_message(message, wparam, lparam); });
    if (!window) {
        return window.failure();
    }
    m_window.emplace(std::move(window).value());
    return add_to_notification_area();
}

// Requires m_window; the window handle and icon_uid together identify this icon to the shell.
NOTIFYICONDATAW win_tray_icon::notify_data(UINT flags) const
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_window->handle();
    data.uID = icon_uid;
    data.uFlags = flags;
    return data;
}

status win_tray_icon::add_to_notification_area()
{
    // NIF_SHOWTIP keeps the standard tooltip visible, which version 4 otherwise leaves to the
    // application.
    auto data = notify_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = tray_callback_message;
    data.hIcon = m_icon;
    {
        std::lock_guard lock(m_mutex);
        // data starts zeroed and at most size minus one units are copied, so the tooltip always
        // ends with a terminator.
        wcsncpy(data.szTip, m_tooltip.c_str(), sizeof data.szTip / sizeof(wchar_t) - 1);
    }
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        return last_system_error("Shell_NotifyIconW could not add the tray icon");
    }
    // Version 4 is what on_message expects: the event in the low word of lparam and the anchor
    // point in wparam. The result is not checked.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    std::lock_guard lock(m_mutex);
    m_shown = true;
    return ok();
}

status win_tray_icon::set_menu_impl(const std::vector<tray_menu_item>& items)
{
    // The menu is built from these items each time it opens.
    std::lock_guard lock(m_mutex);
    // No UI-thread call is needed: show_menu copies these items under the same mutex when the menu
    // opens.
    m_menu = items;
    return ok();
}

status win_tray_icon::set_tooltip_impl(std::string text)
{
    // Converted and truncated before switching threads, so the UI thread only does the shell call.
    auto tip = tooltip_text(text);
    return m_owner.loop().invoke([&]() -> status {
        {
            std::lock_guard lock(m_mutex);
            // Stored even while hidden, so the next add_to_notification_area shows the latest
            // text.
            m_tooltip = tip;
            if (!m_shown) {
                return ok();
            }
        }
        auto data = notify_data(NIF_TIP | NIF_SHOWTIP);
        wcsncpy(data.szTip, tip.c_str(), sizeof data.szTip / sizeof(wchar_t) - 1);
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return last_system_error("Shell_NotifyIconW could not set the tooltip");
        }
        return ok();
    });
}

status win_tray_icon::set_icon_impl(const tray_image& image)
{
    return m_owner.loop().invoke([&]() -> status {
        auto icon = m_owner.icon_for(image);
        if (!icon) {
            return icon.failure();
        }
        // The icon is kept even while hidden and is used by the next add.
        m_icon = *icon;
        if (!is_shown()) {
            return ok();
        }
        auto data = notify_data(NIF_ICON);
        data.hIcon = m_icon;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return last_system_error("Shell_NotifyIconW could not set the icon");
        }
        return ok();
    });
}

status win_tray_icon::set_visible_impl(visibility mode)
{
    return m_owner.loop().invoke([&]() -> status {
        // Asking for the state the icon is already in changes nothing.
        if ((mode == visibility::shown) == is_shown()) {
            return ok();
        }
        if (mode == visibility::shown) {
            return add_to_notification_area();
        }
        auto data = notify_data(0);
        if (!Shell_NotifyIconW(NIM_DELETE, &data)) {
            return last_system_error("Shell_NotifyIconW could not remove the tray icon");
        }
        std::lock_guard lock(m_mutex);
        m_shown = false;
        return ok();
    });
}

std::vector<tray_menu_item> win_tray_icon::menu() const
{
    std::lock_guard lock(m_mutex);
    return m_menu;
}

std::wstring win_tray_icon::tooltip() const
{
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}

bool win_tray_icon::is_shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

HWND win_tray_icon::window_handle() const
{
    return m_window ? m_window->handle() : nullptr;
}

std::optional<LRESULT> win_tray_icon::on_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    // After Explorer restarts, only icons that were shown are added again; m_shown is cleared
    // first so the add sets it anew, and if the add fails the icon stays marked hidden.
    if (message == m_taskbar_created && m_taskbar_created != 0) {
        bool was_shown = false;
        {
            std::lock_guard lock(m_mutex);
            was_shown = m_shown;
            m_shown = false;
        }
        if (was_shown) {
            (void)add_to_notification_area();
        }
        return 0;
    }
    if (message != tray_callback_message) {
        // Other messages are left to the message window's own handling.
        return std::nullopt;
    }
    // Version 4: the event in the low word of lparam, the anchor point in wparam.
    switch (LOWORD(lparam)) {
    case WM_MOUSEMOVE:
        // The first move after a leave reports enter and then move; NIN_POPUPCLOSE resets the
        // flag.
        if (!m_pointer_inside) {
            m_pointer_inside = true;
            report(tray_event_kind::enter, mouse_button::left, button_state::up, wparam);
        }
        report(tray_event_kind::move, mouse_button::left, button_state::up, wparam);
        break;
    case NIN_POPUPCLOSE:
        m_pointer_inside = false;
        report(tray_event_kind::leave, mouse_button::left, button_state::up, wparam);
        break;
    case WM_LBUTTONDOWN:
        report(tray_event_kind::click, mouse_button::left, button_state::down, wparam);
        break;
    case WM_LBUTTONUP:
    // Enter or Space on the focused icon: the keyboard's way of clicking it.
    case NIN_KEYSELECT:
        report(tray_event_kind::click, mouse_button::left, button_state::up, wparam);
        break;
    case WM_LBUTTONDBLCLK:
        report(tray_event_kind::double_click, mouse_button::left, button_state::up, wparam);
        break;
    case WM_RBUTTONDOWN:
        report(tray_event_kind::click, mouse_button::right, button_state::down, wparam);
        break;
    case WM_RBUTTONUP:
        report(tray_event_kind::click, mouse_button::right, button_state::up, wparam);
        break;
    case WM_MBUTTONDOWN:
        report(tray_event_kind::click, mouse_button::middle, button_state::down, wparam);
        break;
    case WM_MBUTTONUP:
        report(tray_event_kind::click, mouse_button::middle, button_state::up, wparam);
        break;
    // Right-button release, Shift+F10 or the menu key.
    case WM_CONTEXTMENU:
        show_menu(wparam);
        break;
    default:
        break;
    }
    // Every tray callback counts as handled, including events not listed.
    return 0;
}

void win_tray_icon::report(tray_event_kind kind, mouse_button button, button_state state, WPARAM anchor)
{
    // With no event callback the icon rectangle is not even queried.
    if (!m_on_event) {
        return;
    }
    tray_event event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    // The anchor point in wparam is packed like an lparam, so the same macros unpack it, including
    // negative coordinates on monitors left of or above the primary one.
    event.pointer = position{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof identifier;
    identifier.hWnd = m_window->handle();
    identifier.uID = icon_uid;
    RECT area{};
    if (SUCCEEDED(Shell_NotifyIconGetRect(&identifier, &area))) {
        // RECT holds edges; the event takes width and height, so {10, 20, 34, 44} becomes {10, 20,
        // 24, 24}.
        event.icon_rect = rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
    } else {
        // Without the icon's rectangle the anchor point is the best estimate of where it is.
        event.icon_rect = rect{event.pointer.x, event.pointer.y, 1, 1};
    }
    m_on_event(event);
}

void win_tray_icon::show_menu(WPARAM anchor)
{
    // A copy taken under the lock, so the items built and the items mapped back are the same even
    // if set_menu runs meanwhile.
    const auto items = menu();
    auto popup = build_popup_menu(items);
    if (!popup) {
        // When the menu cannot be built, the request is dropped silently.
        return;
    }
    // The menu only closes on an outside click when its window is in the foreground.
    SetForegroundWindow(m_window->handle());
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenuEx(popup->get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                           GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor), m_window->handle(), nullptr));
    // The posted message makes the window process one more message after the menu closes, so the
    // next menu from this icon opens and dismisses normally.
    PostMessageW(m_window->handle(), WM_NULL, 0, 0);
    // This rejects 0 (dismissed) and any id past the end; the choice callback then runs on the UI
    // thread.
    if (chosen >= first_command && chosen - first_command < items.size() && m_on_menu_choice) {
        m_on_menu_choice(items[chosen - first_command].id);
    }
}

} // namespace quillet::platform::windows
