/*
 * Runs the desktop shell from options that a platform entry point fills in. It builds the asset,
 * token and bridge-script context on an 8 MiB-stack thread, asks the options for the platform
 * facilities, and refuses a backend whose name or origin differs from what the bridge script was
 * built for. It then claims the single instance, builds the optional updater parts, may roll back
 * an update that never reported ready, and wires tray, idle monitor, shortcuts, sign-in and
 * watchdog into the shell through hooks that capture locals of run_shell_app by reference. Those
 * locals stay valid because the function returns only after the event loop ends; most start-up
 * failures print one line and return 1.
 */
#include "app/shell_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <sstream>
#include <stdexcept>

#include "assets/lookup.hpp"
#include "auth_deeplink/auth_callback.hpp"
#include "core/build_config.hpp"
#include "core/system_clock.hpp"
#include "idle/idle_monitor.hpp"
#include "lib/bridge_protocol.hpp"
#include "lib/shell.hpp"
#include "self_heal/watchdog.hpp"
#include "shortcut/shortcut_service.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_images.hpp"

namespace quillet {
namespace {

// Stack size for the context-building helper thread: 8 × 1024 × 1024 = 8388608 bytes.
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// What the build fixed: the embedded assets and the page-side bridge object.
struct application_context {
    // Serves the chosen asset table to the backend.
    std::shared_ptr<const platform::asset_source> assets;
    // Random per launch; the backend and the bridge script get this same value.
    std::string frame_token;
    std::string bridge_script;
};

// Concatenates eight std::random_device draws in hex with no separators; with a 32-bit unsigned
// int each draw adds 1 to 8 digits, so the token is 8 to 64 characters long.
std::string random_token()
{
    std::random_device entropy;
    std::ostringstream text;
    for (int i = 0; i < 8; ++i) {
        text << std::hex << entropy();
    }
    return text.str();
}

// Throws unless /app.html exists and decompresses, so a build without a readable page stops before
// facilities are made. The bridge script uses the options' platform name and post expression, the
// same values run_shell_app later checks against the backend.
application_context build_context(const shell_app_options& options)
{
    application_context context;
    // An asset_override, when set, takes the place of web_assets entirely.
    const auto& table = options.asset_override ? *options.asset_override : options.web_assets;
    const auto* page = assets::find_asset(table, "/app.html");
    if (!page || !assets::decompress(*page)) {
        throw std::runtime_error("the embedded web client has no readable app.html");
    }
    context.assets = std::make_shared<assets::embedded_asset_source>(table);
    context.frame_token = random_token();
    context.bridge_script = bridge_script(options.platform_name, options.bridge_post_expression, context.frame_token);
    return context;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
application_context build_context_on_large_stack(const shell_app_options& options)
{
    // The thread function captures nothing, so the options travel as a pointer inside the job;
    // options and work outlive the helper because it is joined before this function returns.
    struct job {
        const shell_app_options* options;
        std::optional<application_context> context;
        std::string failure;
    } work{&options, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t helper;
    const int created = pthread_create(
        &helper, &attributes,
        [](void* data) -> void* {
            auto* task = static_cast<job*>(data);
            try {
                task->context = build_context(*task->options);
            } catch (const std::exception& failure) {
                task->failure = failure.what();
            }
            return nullptr;
        },
        &work);
    // The attributes are only needed to create the thread and can be released once it exists.
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    // Waiting here makes the helper's writes to work visible before they are read.
    pthread_join(helper, nullptr);
    if (!work.context) {
        std::fprintf(stderr, "failed to build the application context: %s\n", work.failure.c_str());
        std::fflush(stderr);
        // Status 101, not 1, marks a context that could not be built; stderr is flushed first
        // because _Exit need not flush streams.
        std::_Exit(101);
    }
    return std::move(*work.context);
}

// Copies the shell timer's snapshot into the tray's own type, keeping only id and label of each
// recent item.
tray::timer_snapshot tray_view(const timer_snapshot& state)
{
    tray::timer_snapshot view;
    view.recording = state.recording;
    view.label = state.label;
    view.elapsed_seconds = state.elapsed_seconds;
    for (const auto& item : state.recents) {
        view.recents.push_back({item.id, item.label});
    }
    return view;
}

// Prints the reason and returns 1, so each failure point can end with return fail_start(...).
int fail_start(const std::string& reason)
{
    std::fprintf(stderr, "failed to run the application: %s\n", reason.c_str());
    return 1;
}

} // namespace

int run_shell_app(shell_app_options options)
{
    auto context = build_context_on_large_stack(options);

    platform::backend_options backend;
    backend.assets = context.assets;
    backend.bridge_script = context.bridge_script;
    backend.frame_token = context.frame_token;
    if (config::is_development_build) {
        backend.dev_server_origin = config::dev_server_origin;
    }
    // make_facilities reports failure as a result rather than an exception; its error text becomes
    // the start-up failure.
    auto made = options.make_facilities(std::move(backend));
    if (!made) {
        return fail_start(made.error_text());
    }
    std::unique_ptr<platform::facilities> facilities = std::move(made).value();
    // The page's bridge object and the origin checks must describe the same backend.
    if (facilities->name() != options.platform_name || facilities->embedded_origin() != options.embedded_origin) {
        return fail_start("the backend is " + facilities->name() + " at " + facilities->embedded_origin() + ", not " +
                          options.platform_name + " at " + options.embedded_origin);
    }

    steady_clock_source time;
    // facilities and time are declared before app, so they are destroyed after it.
    shell app(*facilities, time, options.arguments);

    // 1. Single instance: a second launch hands over and ends here. A launch that could
    // neither become the primary nor hand over ends too, so two primaries never run.
    auto role = app.claim_instance(options.working_directory);
    if (!role) {
        return fail_start("[single-instance] " + role.error_text());
    }
    if (*role == platform::instance_role::secondary) {
        return 0;
    }

    // One scheduler shared by the tray ticker, the idle monitor and the watchdog.
    thread_scheduler tasks;
    update_parts updates;
    // Without make_updates every updater hook stays empty; each later use checks its hook before
    // calling it.
    if (options.make_updates) {
        updates = options.make_updates(
            {config::updater_endpoint, config::updater_public_key, config::version, options.update_target},
            facilities->updates());
    }
    // An update that never came up is replaced by the program it replaced before anything
    // else starts.
    if (updates.roll_back_unready_update) {
        // An error here is only logged and start-up continues; true requests a restart and ends
        // this launch.
        auto rolled_back = updates.roll_back_unready_update();
        if (!rolled_back) {
            std::fprintf(stderr, "[updater] %s\n", rolled_back.error_text().c_str());
        } else if (*rolled_back) {
            std::fprintf(stderr,
                         "[updater] the installed update never reported ready; starting the previous version\n");
            return fail_start(facilities->processes().restart().error_text());
        }
    }
    // Null when the platform gives no sign-in factory, and passed on to the shell as null.
    auto sign_in = options.make_sign_in ? options.make_sign_in(app) : nullptr;
    // The shortcut's action toggles the popover, the same action as the tray's toggle hook.
    auto shortcuts =
        std::make_shared<shortcut::shortcut_service>(facilities->shortcut(), [&app] { app.toggle_popover(); });

    // These hooks capture app and facilities by reference; both live until run_shell_app returns
    // after the event loop.
    tray::tray_hooks hooks;
    hooks.find_tray = [&facilities] { return facilities->trays().find(tray_icon_id); };
    hooks.snapshot = [&app]() -> result<tray::timer_snapshot> {
        auto state = app.state().timer.snapshot();
        if (!state) {
            return state.failure();
        }
        return tray_view(*state);
    };
    hooks.is_recording = [&app] { return app.state().timer.is_recording(); };
    hooks.toggle_popover = [&app] { app.toggle_popover(); };
    hooks.hide_popover = [&app] { app.hide_popover(); };
    hooks.open_url = [&facilities](const std::string& url) { return facilities->urls().open_url(url); };
    hooks.quit = [&facilities](int code) { facilities->processes().exit(code); };
    hooks.remember_icon_rect = [&app](const platform::rect& icon) { app.remember_tray_rect(icon); };
    hooks.web_app_url = config::production_origin;
    hooks.idle_image = tray::idle_tray_image();
    hooks.recording_image = tray::recording_tray_image();
    // Shares time and tasks with the rest of the shell, so its ticker runs on the same scheduler
    // as the idle monitor and watchdog.
    auto tray_logic = std::make_shared<tray::tray_controller>(hooks, app, time, tasks);

    idle::idle_monitor idle_watch(
        facilities->idle(),
        {[&app] { return app.state().timer.is_recording(); }, [&app] { return app.state().idle.threshold_secs(); }},
        app, tasks);

    self_heal::repair_hooks repair;
    repair.is_ready = [&app] { return app.state().health.is_ready(); };
    // When the shell reports ready, an installed update is kept through keep_installed_update, if
    // the platform supplied one.
    repair.on_ready = [&updates] {
        if (updates.keep_installed_update) {
            updates.keep_installed_update();
        }
    };
    // Builds with no updater answer an error rather than calling an empty function.
    repair.check_for_update = [&updates]() -> result<std::optional<std::string>> {
        if (!updates.find_version) {
            return make_error("this build has no updater");
        }
        return updates.find_version();
    };
    // A failed install returns its error with no restart; only a successful one goes on to
    // restart.
    repair.install_update = [&updates, &facilities]() -> status {
        if (!updates.install_found) {
            return make_error("this build has no updater");
        }
        if (auto installed = updates.install_found(); !installed) {
            return installed;
        }
        return facilities->processes().restart();
    };
    repair.diagnostic = [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    self_heal::watchdog watchdog(repair, tasks);

    shell_parts parts;
    // With no install step, installing the updater counts as done.
    parts.install_updater = [&updates]() -> status { return updates.install ? updates.install() : ok(); };
    parts.services.tray = tray_logic;
    parts.services.sign_in = sign_in;
    parts.services.shortcut = shortcuts;
    parts.services.updater = updates.service;
    parts.start_watchdog = [&watchdog] { watchdog.start(); };
    // Builds the menu from the current snapshot, or from an empty one when reading it fails, so
    // the tray can still be created; the menu is refreshed once the icon exists.
    parts.build_tray = [&]() -> status {
        auto snapshot = hooks.snapshot();
        platform::tray_options tray_options;
        tray_options.id = tray_icon_id;
        tray_options.image = tray::idle_tray_image();
        tray_options.menu = tray::build_menu(snapshot ? *snapshot : tray::timer_snapshot{});
        tray_options.on_menu_choice = [tray_logic](const std::string& id) { tray_logic->on_menu_choice(id); };
        tray_options.on_event = [tray_logic](const platform::tray_event& event) { tray_logic->on_icon_event(event); };
        auto created = facilities->trays().create(std::move(tray_options));
        if (!created) {
            return created.failure();
        }
        tray_logic->refresh_menu();
        return ok();
    };
    parts.start_tray_ticker = [&tray_logic] { tray_logic->start_ticker(); };
    parts.start_idle_monitor = [&idle_watch] { idle_watch.start(); };
    parts.handle_deep_links = [&app](const std::vector<std::string>& urls) { auth::forward_deep_links(urls, app); };
    parts.register_default_shortcut = [&shortcuts] { (void)shortcuts->register_default(); };
    // The reader is copied into the lambda, while facilities is captured by reference.
    if (options.read_device_info) {
        parts.read_device_info = [&facilities, read = options.read_device_info] { return read(*facilities); };
    }
    app.attach(std::move(parts));
    // Platform commands are added after the parts are attached and before the window is made.
    if (options.add_commands) {
        options.add_commands(app);
    }

    // A window that cannot be made, or a failed setup, ends start-up with status 1.
    if (auto created = app.create_main_window(); !created) {
        return fail_start(created.error_text());
    }
    if (auto started = app.setup(); !started) {
        return fail_start(started.error_text());
    }
    // The loop's result is the exit status; the watchdog, idle monitor and updater parts live on
    // this frame until it returns.
    return facilities->loop().run();
}

} // namespace quillet
