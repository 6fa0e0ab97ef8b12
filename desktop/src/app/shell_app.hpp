#pragma once

// The composition root every platform shares. A platform entry point (main on Linux,
// wWinMain on Windows) does three things:
//   1. fills a `shell_app_options` with what only it knows: the name and embedded origin
//      of its backend, the JavaScript that posts a bridge message to the shell, its update
//      target, and factories for the facilities it builds itself (the backend, the sign-in
//      listener, the update engine, the device-information reader);
//   2. calls `run_shell_app(options)`;
//   3. returns its result as the process's exit code.
// Everything else (the application context on a large stack, managed state, the command
// dispatcher, start-up steps, second launches, watchdog, tray and idle wiring) is here.
// A factory left empty means the platform has no such facility; the commands that need it
// then reject with their "not available" error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/shell_services.hpp"
#include "platform/platform.hpp"

namespace quillet {

class shell;

// What the watchdog and the updater commands need from one update engine.
struct update_parts {
    std::shared_ptr<updater_service> service;
    // The version on offer, or nothing.
    std::function<result<std::optional<std::string>>()> find_version;
    // Installs what find_version found.
    std::function<status()> install_found;
    // Start-up step 1: checks the built-in public key; an error stops the start.
    std::function<status()> install;
    // At start, in the primary instance: true when an installed update never reported
    // ready and the program it replaced has been put back, so the process restarts.
    std::function<result<bool>()> roll_back_unready_update;
    // The web client reported ready in time: an update that started this run stays.
    std::function<void()> keep_installed_update;
};

struct update_settings {
    std::string endpoint;
    std::string public_key;
    std::string current_version;
    std::string target;
};

struct shell_app_options {
    // "linux" or "windows".
    std::string platform_name;
    // "quillet://localhost" (WebKitGTK) or "https://quillet.localhost" (WebView2).
    std::string embedded_origin;
    // A JavaScript function of one string that posts it to the shell, e.g.
    // "(text) => window.chrome.webview.postMessage(text)".
    std::string bridge_post_expression;
    // The manifest key of this build: "linux-x86_64" or "windows-x86_64".
    std::string update_target;
    std::vector<std::string> arguments;
    std::string working_directory;

    // The embedded web client; `asset_override` replaces it (test builds only).
    assets::asset_table web_assets;
    std::optional<assets::asset_table> asset_override;

    // Builds the backend from the options the shared root filled in (assets, bridge
    // script, frame token, development origin); an error ends start-up with exit status 1.
    std::function<result<std::unique_ptr<platform::facilities>>(platform::backend_options)> make_facilities;
    std::function<json(platform::facilities&)> read_device_info;
    std::function<std::shared_ptr<sign_in_listener>(event_sink&)> make_sign_in;
    std::function<update_parts(const update_settings&, platform::updater_transport&)> make_updates;
    // Extra bridge commands (test builds only), added before any window exists.
    std::function<void(shell&)> add_commands;
};

// Runs the shell to the end of its event loop and returns the process exit code. A second
// launch hands its arguments to the running instance and returns 0.
int run_shell_app(shell_app_options options);

} // namespace quillet
