#pragma once

#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/tray.hpp"

namespace quillet::tray {

// Tray icons as StatusNotifierItems on the session bus, with their menus exported over
// DBusMenu, for desktops without an XEmbed system tray. Create icons on the thread whose
// GLib main context dispatches their D-Bus calls (the UI thread in the shell); the menu
// and icon handlers run there.
//
// Creating an icon fails when no StatusNotifierWatcher runs on the session bus, so the
// caller can fall back to another tray backend.
std::unique_ptr<platform::tray_system> make_sni_tray_system(std::string title);

} // namespace quillet::tray
