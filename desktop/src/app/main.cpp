// The desktop shell's entry point and composition root: builds the application context on
// a large-stack helper thread, installs the facilities in order, wires the feature
// libraries into the shell's start-up, and runs the event loop.
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <sstream>

#include "app/test_hooks.hpp"
#include "assets/lookup.hpp"
#include "auth_deeplink/auth_callback.hpp"
#include "auth_deeplink/linux_secret_store.hpp"
#include "auth_deeplink/loopback_listener.hpp"
#include "core/system_clock.hpp"
#include "idle/idle_monitor.hpp"
#include "idle/linux_xss_idle_source.hpp"
#include "lib/bridge_protocol.hpp"
#include "lib/build_config.hpp"
#include "lib/shell.hpp"
#include "platform/platform.hpp"
#include "self_heal/posix_update_transport.hpp"
#include "self_heal/updater.hpp"
#include "self_heal/watchdog.hpp"
#include "shortcut/linux_autostart.hpp"
#include "shortcut/shortcut_service.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_images.hpp"

namespace quillet {
namespace {

// Stack size for the helper thread that builds the context: 8 × 1024 × 1024 = 8388608 bytes.
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// Passed to the updater with its endpoint, public key and version.
constexpr const char* update_target = "linux-x86_64";

// What the build fixed: the embedded assets and the page-side bridge object.
struct application_context {
    // Serves the chosen embedded asset table to the backend.
    std::shared_ptr<const platform::asset_source> assets;
    // Random per launch; the backend and the bridge script are given this same value.
    std::string frame_token;
    // Page-side bridge script built for "linux" around the WebKit message handler's post
    // expression, with the frame token baked in.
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

// Uses the test hook's asset table when one is set, otherwise the embedded web client. Start-up
// stops here with an exception unless /app.html is present and decompresses, before any facility
// is made.
application_context build_context()
{
    application_context context;
    auto table = test_hooks::asset_table_override().value_or(assets::web_client_assets());
    if (!assets::find_asset(table, "/app.html") || !assets::decompress(*assets::find_asset(table, "/app.html"))) {
        throw std::runtime_error("the embedded web client has no readable app.html");
    }
    context.assets = std::make_shared<assets::embedded_asset_source>(table);
    context.frame_token = random_token();
    context.bridge_script = bridge_script("linux", "(text) => window.webkit.messageHandlers.quillet.postMessage(text)",
                                          context.frame_token);
    return context;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
application_context build_context_on_large_stack()
{
    // Shared with the helper thread, which fills in either the context or the exception's message.
    struct job {
        std::optional<application_context> context;
        std::string failure;
    } work;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t helper;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // needs; work lives on this stack and stays valid because the thread is joined before anything
    // reads it.
    const int created = pthread_create(
        &helper, &attributes,
        [](void* data) -> void* {
            auto* task = static_cast<job*>(data);
            try {
                task->context = build_context();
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
        // Exit status 101 marks a context that could not be built; the flush comes first because
        // _Exit need not flush streams.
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

// The current directory, or an empty string when getcwd fails, e.g. for a path longer than
// PATH_MAX.
std::string working_directory()
{
    char path[PATH_MAX] = {};
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

int run(int argc, char** argv)
{
    // Everything below depends on the assets, token and script, so the context comes first.
    auto context = build_context_on_large_stack();

    platform::backend_options options;
    options.assets = context.assets;
    options.bridge_script = context.bridge_script;
    options.frame_token = context.frame_token;
    // Only development builds point the backend at the dev server.
    if (config::is_development_build) {
        options.dev_server_origin = config::dev_server_origin;
    }
    options.idle = idle::make_xss_idle_clock();
    options.credentials = auth::make_secret_service_store();
    if (auto autostart = shortcut::xdg_autostart::for_current_user()) {
        options.start_at_login = std::move(*autostart);
    }
    self_heal::transport_options transport;
    // Development builds may fetch updates over loopback HTTP; every other build is HTTPS only.
    transport.policy = config::is_development_build ? self_heal::http_policy::allow_loopback_http
                                                    : self_heal::http_policy::https_only;
    transport.executable = self_heal::posix_update_transport::current_executable();
    options.updates = std::make_unique<self_heal::posix_update_transport>(transport);
    std::unique_ptr<platform::facilities> facilities;
    try {
        // A backend that throws while being built ends start-up with status 1.
        facilities = platform::make_facilities(std::move(options));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed to run the application: %s\n", failure.what());
        return 1;
    }

    steady_clock_source time;
    std::vector<std::string> arguments(argv, argv + argc);
    // facilities and time are declared before app, so they are destroyed after it.
    shell app(*facilities, time, arguments);

    // 1. Single instance: a second launch hands over and ends here.
    auto role = app.claim_instance(working_directory());
    // Only a secondary launch stops here; a failed claim is logged and this launch carries on as a
    // primary.
    if (role && *role == platform::instance_role::secondary) {
        return 0;
    }
    if (!role) {
        std::fprintf(stderr, "[single-instance] %s; running without it\n", role.error_text().c_str());
    }

    // One scheduler shared by the tray ticker, the idle monitor and the watchdog.
    thread_scheduler tasks;
    self_heal::updater engine({config::updater_endpoint, config::updater_public_key, config::version, update_target},
                              facilities->updates());
    auto updates = std::make_shared<self_heal::update_service>(engine);
    auto loopback = std::make_shared<auth::loopback_service>(app);
    auto shortcuts = std::make_shared<shortcut::shortcut_service>(facilities->shortcut(), [&app] { app.toggle_popover(); });

    // Every hook captures app or facilities by reference; both are locals of run, which only
    // returns after the event loop, so the hooks stay valid while they can be called.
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
    auto tray_logic = std::make_shared<tray::tray_controller>(hooks, app, time, tasks);

    idle::idle_monitor idle_watch(facilities->idle(),
                                  {[&app] { return app.state().timer.is_recording(); },
                                   [&app] { return app.state().idle.threshold_secs(); }},
                                  app, tasks);

    self_heal::repair_hooks repair;
    repair.is_ready = [&app] { return app.state().health.is_ready(); };
    repair.check_for_update = [&updates] { return updates->find_version(); };
    // A failed install returns its error and no restart is made; only a successful one goes on to
    // restart.
    repair.install_update = [&updates, &facilities]() -> status {
        if (auto installed = updates->install_found(); !installed) {
            return installed;
        }
        return facilities->processes().restart();
    };
    repair.diagnostic = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
    self_heal::watchdog watchdog(repair, tasks);

    shell_parts parts;
    parts.services.tray = tray_logic;
    parts.services.sign_in = loopback;
    parts.services.shortcut = shortcuts;
    parts.services.updater = updates;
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
    // Parts are attached before test hooks are installed and before the window and setup, which
    // are the steps that can use them.
    app.attach(std::move(parts));
    test_hooks::install(app);

    // A window that cannot be made, or a failed setup, ends start-up with status 1.
    if (auto created = app.create_main_window(); !created) {
        std::fprintf(stderr, "failed to run the application: %s\n", created.error_text().c_str());
        return 1;
    }
    if (auto started = app.setup(); !started) {
        std::fprintf(stderr, "failed to run the application: %s\n", started.error_text().c_str());
        return 1;
    }
    // The loop's result is the exit status; the watchdog, idle monitor and tray logic live on this
    // frame until it returns.
    return facilities->loop().run();
}

} // namespace
} // namespace quillet

// All work happens in quillet::run; its result is the process exit status.
int main(int argc, char** argv) { return quillet::run(argc, argv); }
