#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

// Seams for the shell's features whose logic lives beside the spine (tray texts, sign-in
// listener, shortcut parsing, updater). The commands call these; a build wires each one
// in the composition root, and a missing one makes its command reject cleanly.
namespace quillet {

// Rebuilds the tray from TimerShared. Failures are the presenter's to swallow.
class tray_presenter {
public:
    virtual ~tray_presenter() = default;
    virtual void refresh_status() = 0;
    virtual void refresh_menu() = 0;
};

// Opens a one-request sign-in listener on 127.0.0.1 and returns its port.
class sign_in_listener {
public:
    virtual ~sign_in_listener() = default;
    virtual result<std::uint16_t> start() = 0;
};

// Replaces the show/hide shortcut, keeping the previous one when the new one fails.
class shortcut_service {
public:
    virtual ~shortcut_service() = default;
    virtual status set_shortcut(std::string_view accelerator_text) = 0;
};

struct update_info {
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};

class updater_service {
public:
    virtual ~updater_service() = default;
    virtual result<std::optional<update_info>> check(const std::optional<std::string>& target) = 0;
    // Reports progress as the payloads of the "updater:progress" event.
    virtual status download_and_install(const std::function<void(const json& progress)>& report) = 0;
};

// The seams one shell has wired; any may be null.
struct shell_services_ref {
    std::shared_ptr<tray_presenter> tray;
    std::shared_ptr<sign_in_listener> sign_in;
    std::shared_ptr<shortcut_service> shortcut;
    std::shared_ptr<updater_service> updater;
};

} // namespace quillet
