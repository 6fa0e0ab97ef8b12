/*
 * RAII deleters and unique_ptr aliases for Win32 handles, registry keys, icons, menus and windows.
 * Each deleter ignores a null value and calls the one release function that matches its handle
 * kind.
 */
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// Owners for the OS handles the backend opens, so every exit path closes them.
namespace quillet::platform::windows {

struct handle_closer {
    void operator()(HANDLE handle) const
    {
        // Both null and INVALID_HANDLE_VALUE mean no handle was opened, so neither is passed to
        // CloseHandle.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

// CreateFile and friends report failure as INVALID_HANDLE_VALUE, others as null.
inline bool is_valid(const unique_handle& handle)
{
    // A unique_handle holding INVALID_HANDLE_VALUE is non-null, so testing it as a bool alone
    // would count a failed CreateFile as success.
    return handle && handle.get() != INVALID_HANDLE_VALUE;
}

struct key_closer {
    void operator()(HKEY key) const
    {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
};
using unique_key = std::unique_ptr<std::remove_pointer_t<HKEY>, key_closer>;

struct icon_destroyer {
    void operator()(HICON icon) const
    {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
};
using unique_icon = std::unique_ptr<std::remove_pointer_t<HICON>, icon_destroyer>;

struct menu_destroyer {
    void operator()(HMENU menu) const
    {
        if (menu != nullptr) {
            DestroyMenu(menu);
        }
    }
};
using unique_menu = std::unique_ptr<std::remove_pointer_t<HMENU>, menu_destroyer>;

// DestroyWindow must be called from the thread that created the window.
struct window_destroyer {
    void operator()(HWND window) const
    {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
};
using unique_window = std::unique_ptr<std::remove_pointer_t<HWND>, window_destroyer>;

} // namespace quillet::platform::windows
