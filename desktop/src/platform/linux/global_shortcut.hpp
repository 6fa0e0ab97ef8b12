#pragma once

#include <memory>

#include "platform/global_shortcut.hpp"

namespace quillet::shortcut {

// System-wide hot keys on X11: a passive key grab on the root window through a display
// connection of its own, read from the GLib main loop (the UI thread). Caps Lock and Num
// Lock do not change what matches. A combination another client has grabbed is reported
// as an error at once. Nothing when no X display can be opened (e.g. pure Wayland).
std::unique_ptr<platform::global_shortcut> make_x11_global_shortcut();

// The X keysym of a canonical key name (see platform::accelerator); 0 when unknown.
unsigned long keysym_for_key(const std::string& key);

} // namespace quillet::shortcut
