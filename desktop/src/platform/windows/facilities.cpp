// The Windows backend: Win32 windows hosting WebView2, the notification area, RegisterHotKey,
// Credential Manager, the Run key, a named mutex for the single instance, WinHTTP and
// the Windows Installer for updates.
#include <windows.h>

#include <cstdio>

#include "core/build_config.hpp"
#include "platform/platform.hpp"
#include "platform/windows/autostart.hpp"
#include "platform/windows/credential_store.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/facilities.hpp"
#include "platform/windows/global_shortcut.hpp"
#include "platform/windows/idle_clock.hpp"
#include "platform/windows/opener.hpp"
#include "platform/windows/process_runner.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/startup.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/tray.hpp"
#include "platform/windows/update_transport.hpp"
#include "platform/windows/web_host.hpp"
#include "platform/windows/window.hpp"

namespace quillet::platform {

namespace windows {
namespace {

// The product name, a slash, the version and " (Windows)", built from the build configuration.
std::string user_agent()
{
    return std::string(config::product_name) + "/" + config::version + " (Windows)";
}

class win_facilities final : public facilities {
public:
    // m_loop is declared first, so it is constructed before m_trays, m_instance and m_processes,
    // which take *m_loop.
    win_facilities(backend_options options, std::unique_ptr<win_event_loop> loop, web_host_factory make_host)
        : m_loop(std::move(loop)),
          m_trays(*m_loop),
          m_instance(*m_loop),
          m_processes(
              [this] {
                  // Restarting hands over the single-instance lock handle when there is one, and
                  // an empty list otherwise. The second callback removes every tray icon.
                  HANDLE lock = m_instance.hand_over_for_restart();
                  return lock ? std::vector<HANDLE>{lock} : std::vector<HANDLE>{};
              },
              [this] { m_trays.remove_all(); })
    {
        web_host_context context;
        context.assets = std::move(options.assets);
        context.bridge_script = std::move(options.bridge_script);
        context.frame_token = std::move(options.frame_token);
        context.dev_server_origin = std::move(options.dev_server_origin);
        // A failed open is written to stderr only; the web view gets no error back.
        context.open_externally = [this](const std::string& url) {
            if (auto opened = m_opener.open_url(url); !opened) {
                std::fprintf(stderr, "failed to open %s: %s\n", url.c_str(), opened.error_text().c_str());
            }
        };
        // Built in the body rather than the initialiser list because the context captures `this`
        // and m_opener, which by now are fully constructed.
        m_windows = std::make_unique<win_window_system>(*m_loop, std::move(context), std::move(make_host));

        // Each option that is null is replaced by the Windows implementation; an option that is
        // set, such as a test double, is used as given.
        m_idle = options.idle ? std::move(options.idle) : std::make_unique<input_tick_clock>();
        m_credentials =
            options.credentials ? std::move(options.credentials) : std::make_unique<credential_manager_store>();
        m_autostart = options.start_at_login
                          ? std::move(options.start_at_login)
                          : std::make_unique<run_key_autostart>(config::product_name, executable_path());
        m_shortcut = options.shortcut ? std::move(options.shortcut) : std::make_unique<hot_key_shortcut>(*m_loop);
        m_updates = options.updates ? std::move(options.updates)
                                    : std::make_unique<winhttp_updater_transport>(user_agent(), [this] {
                                          m_instance.release();
                                          m_processes.exit(0);
                                      });
    }

    std::string name() const override { return "windows"; }
    std::string embedded_origin() const override { return windows::embedded_origin; }
    event_loop& loop() override { return *m_loop; }
    window_system& windows() override { return *m_windows; }
    tray_system& trays() override { return m_trays; }
    global_shortcut& shortcut() override { return *m_shortcut; }
    idle_clock& idle() override { return *m_idle; }
    credential_store& credentials() override { return *m_credentials; }
    autostart& start_at_login() override { return *m_autostart; }
    opener& urls() override { return m_opener; }
    single_instance& instance() override { return m_instance; }
    process_runner& processes() override { return m_processes; }
    updater_transport& updates() override { return *m_updates; }

private:
    std::unique_ptr<win_event_loop> m_loop;
    win_tray_system m_trays;
    shell_opener m_opener;
    mutex_single_instance m_instance;
    create_process_runner m_processes;
    std::unique_ptr<win_window_system> m_windows;
    std::unique_ptr<idle_clock> m_idle;
    std::unique_ptr<credential_store> m_credentials;
    std::unique_ptr<autostart> m_autostart;
    std::unique_ptr<global_shortcut> m_shortcut;
    std::unique_ptr<updater_transport> m_updates;
};

} // namespace

result<std::unique_ptr<facilities>> make_facilities_with_web_host(backend_options options, web_host_factory make_host)
{
    // prepare_process runs before the URL scheme is registered and before the event loop exists.
    windows::prepare_process();
    // Browsers hand sign-in results to the program through its URL scheme; register it
    // for this executable unless another working copy holds it.
    if (auto registered =
            windows::ensure_url_scheme(config::deep_link_scheme, config::product_name, windows::executable_path());
        !registered) {
        // A failed scheme registration is logged and startup continues; deep links then may not
        // reach this executable.
        std::fprintf(stderr, "[deep-link] %s\n", registered.error_text().c_str());
    }
    // The loop is created here, so the thread calling make_facilities becomes the UI thread.
    auto loop = windows::win_event_loop::create();
    if (!loop) {
        return loop.failure();
    }
    return std::unique_ptr<facilities>(
        std::make_unique<win_facilities>(std::move(options), std::move(loop).value(), std::move(make_host)));
}

} // namespace windows

// The production entry point, using the WebView2 host factory.
result<std::unique_ptr<facilities>> make_facilities(backend_options options)
{
    return windows::make_facilities_with_web_host(std::move(options), windows::make_web_host);
}

} // namespace quillet::platform
