// The Linux entry point: builds the GTK/WebKitGTK backend with the Linux facilities
// (StatusNotifierItem tray, XScreenSaver idle clock, X11 key grab, Secret Service
// keychain, XDG autostart, curl downloads) and runs the shared composition root.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/shell_app.hpp"
#include "app/signed_updates.hpp"
#include "app/test_hooks.hpp"
#include "auth_deeplink/loopback_listener.hpp"
#include "core/build_config.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/credential_store.hpp"
#include "platform/linux/device_info.hpp"
#include "platform/linux/global_shortcut.hpp"
#include "platform/linux/idle_clock.hpp"
#include "platform/linux/tray.hpp"
#include "platform/linux/update_transport.hpp"

namespace quillet::assets {
asset_table web_client_assets();
}

namespace {

std::string working_directory()
{
    char path[PATH_MAX] = {};
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace quillet;
    // WebKit's memory pressure monitor reads /proc/meminfo in the UI process every few
    // seconds for the life of the process, which alone wakes an idle shell more often than
    // everything else together. Two small pages gain little from its cache trimming; each
    // web process still bounds its own memory. It must be set before the first web view.
    setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", /*overwrite=*/0);
    shell_app_options options;
    options.platform_name = "linux";
    options.embedded_origin = "quillet://localhost";
    options.bridge_post_expression = "(text) => window.webkit.messageHandlers.quillet.postMessage(text)";
    options.update_target = "linux-x86_64";
    options.arguments.assign(argv, argv + argc);
    options.working_directory = working_directory();
    options.web_assets = assets::web_client_assets();
    options.asset_override = test_hooks::asset_table_override();

    options.make_facilities = [](platform::backend_options backend) {
        backend.idle = idle::make_xss_idle_clock();
        backend.credentials = auth::make_secret_service_store();
        backend.shortcut = shortcut::make_x11_global_shortcut();
        // A StatusNotifierItem where the desktop has a watcher, the XEmbed tray otherwise.
        backend.preferred_trays = tray::make_sni_tray_system(config::product_name);
        if (auto autostart = shortcut::xdg_autostart::for_current_user()) {
            backend.start_at_login = std::move(*autostart);
        }
        self_heal::transport_options transport;
        transport.policy = self_heal::http_policy_for_this_build();
        transport.executable = self_heal::posix_update_transport::current_executable();
        backend.updates = std::make_unique<self_heal::posix_update_transport>(transport);
        return platform::make_facilities(std::move(backend));
    };
    options.read_device_info = [](platform::facilities&) { return to_json(read_linux_device_info()); };
    options.make_sign_in = [](event_sink& events) { return std::make_shared<auth::loopback_service>(events); };
    options.make_updates = [](const update_settings& settings, platform::updater_transport& transport) {
        auto parts = make_signed_updates(test_hooks::update_settings_override(settings), transport);
        // The transport keeps the program an update replaces; this puts it back when the
        // update never came up.
        auto journal =
            std::make_shared<self_heal::install_journal>(self_heal::posix_update_transport::current_executable());
        parts.roll_back_unready_update = [journal]() -> result<bool> {
            auto found = journal->on_start();
            if (!found) {
                return found.failure();
            }
            return *found == self_heal::after_update::rolled_back;
        };
        parts.keep_installed_update = [journal] { journal->confirm(); };
        return parts;
    };
    options.add_commands = [](shell& app) { test_hooks::install(app); };
    return run_shell_app(std::move(options));
}
