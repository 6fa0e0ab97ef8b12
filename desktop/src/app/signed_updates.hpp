#pragma once

#include "app/shell_app.hpp"

namespace quillet {

// The update engine that installs only releases signed with the build's key, as the
// parts the shared root wires. Built where libsodium is available.
update_parts make_signed_updates(const update_settings& settings, platform::updater_transport& transport);

} // namespace quillet
