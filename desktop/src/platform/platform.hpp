#pragma once

#include <memory>
#include <string>

#include "platform/asset_source.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/event_loop.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/idle_clock.hpp"
#include "platform/opener.hpp"
#include "platform/process_runner.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray.hpp"
#include "platform/updater_transport.hpp"
#include "platform/window.hpp"

namespace quillet::platform {

// Every facility of one backend. The backend is chosen by CMake; the shell core only
// sees these interfaces.
class facilities {
public:
    virtual ~facilities() = default;

    // "linux" or "windows": the value of `platform` in the page's native object.
    virtual std::string name() const = 0;
    // The origin pages from the embedded assets are served under: "quillet://localhost"
    // (WebKitGTK) or "https://quillet.localhost" (WebView2).
    virtual std::string embedded_origin() const = 0;

    virtual event_loop& loop() = 0;
    virtual window_system& windows() = 0;
    virtual tray_system& trays() = 0;
    virtual global_shortcut& shortcut() = 0;
    virtual idle_clock& idle() = 0;
    virtual credential_store& credentials() = 0;
    virtual autostart& start_at_login() = 0;
    virtual opener& urls() = 0;
    virtual single_instance& instance() = 0;
    virtual process_runner& processes() = 0;
    virtual updater_transport& updates() = 0;
};

struct backend_options {
    // Serves the pages of the shell's windows.
    std::shared_ptr<const asset_source> assets;
    // Script injected at document start into every main frame served from the assets.
    std::string bridge_script;
    // A random secret the bridge script puts before every message, so the backend can
    // tell the main frame's posts from a sub-frame's (which cannot read the script).
    std::string frame_token;
    // Extra page origin the windows may navigate to besides the embedded one
    // (development builds only).
    std::string dev_server_origin;
    // Facilities implemented outside the backend (feature libraries); a backend uses
    // each one given instead of its own.
    std::unique_ptr<idle_clock> idle;
    std::unique_ptr<credential_store> credentials;
    std::unique_ptr<autostart> start_at_login;
    std::unique_ptr<global_shortcut> shortcut;
    std::unique_ptr<updater_transport> updates;
    // A tray tried before the backend's own; the backend's is used when this one cannot
    // create an icon (e.g. no StatusNotifierWatcher on the session bus).
    std::unique_ptr<tray_system> preferred_trays;
};

// Implemented once per backend (linux, windows); the simulated backend has its own
// constructor in platform/sim. An error when the window system cannot be reached at all.
result<std::unique_ptr<facilities>> make_facilities(backend_options options);

} // namespace quillet::platform
