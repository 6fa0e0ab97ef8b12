#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/message_window.hpp"

namespace quillet::platform::windows {

// Menu text with '&' doubled, so labels show literally instead of marking a mnemonic.
std::wstring menu_text(const std::string& text);
// The tooltip as the notification area takes it: at most 127 UTF-16 units, never
// splitting a surrogate pair.
std::wstring tooltip_text(const std::string& text);

// The context menu for `items`: command ids count from 1 in item order (separators
// included), disabled items greyed.
result<unique_menu> build_popup_menu(const std::vector<tray_menu_item>& items);

class win_tray_system;

// One notification-area icon (Shell_NotifyIconW, version 4 events) with its own hidden
// window, which receives the icon's messages and owns the context menu.
class win_tray_icon final : public tray_icon {
public:
    ~win_tray_icon() override;

    // The menu as last set (what a right click shows), for tests and diagnostics.
    std::vector<tray_menu_item> menu() const;
    std::wstring tooltip() const;
    bool is_shown() const;
    HWND window_handle() const;

private:
    friend class win_tray_system;
    win_tray_icon(win_tray_system& owner, tray_options options);
    status create_on_ui(const tray_image& image);

    status set_menu_impl(const std::vector<tray_menu_item>& items) override;
    status set_tooltip_impl(std::string text) override;
    status set_icon_impl(const tray_image& image) override;
    status set_visible_impl(visibility mode) override;

    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
    NOTIFYICONDATAW notify_data(UINT flags) const;
    status add_to_notification_area();
    void report(tray_event_kind kind, mouse_button button, button_state state, WPARAM anchor);
    void show_menu(WPARAM anchor);

    win_tray_system& m_owner;
    std::function<void(const std::string&)> m_on_menu_choice;
    std::function<void(const tray_event&)> m_on_event;
    std::optional<message_window> m_window;
    UINT m_taskbar_created = 0;

    mutable std::mutex m_mutex;
    std::vector<tray_menu_item> m_menu;
    std::wstring m_tooltip;
    HICON m_icon = nullptr;
    bool m_shown = false;
    bool m_pointer_inside = false;
};

class win_tray_system final : public tray_system {
public:
    explicit win_tray_system(win_event_loop& loop);
    ~win_tray_system() override;

    win_event_loop& loop() { return m_loop; }
    // Takes every icon out of the notification area (before the process ends, so no
    // stale icon stays behind until the pointer passes over it).
    void remove_all();
    // Decodes a PNG into an icon once per image name; the icon lives as long as the tray system.
    result<HICON> icon_for(const tray_image& image);

private:
    result<std::shared_ptr<tray_icon>> create_impl(tray_options options) override;
    std::shared_ptr<tray_icon> find_impl(const std::string& id) const override;

    win_event_loop& m_loop;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<win_tray_icon>> m_icons;
    std::map<std::string, unique_icon, std::less<>> m_images;
};

} // namespace quillet::platform::windows
