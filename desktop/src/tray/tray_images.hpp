#pragma once

#include "platform/tray.hpp"

namespace quillet::tray {

// The two 32 x 32 RGBA tray images compiled into the program (drawn by
// scripts/draw-icons.py into desktop/icons/).
platform::tray_image idle_tray_image();
platform::tray_image recording_tray_image();

} // namespace quillet::tray
