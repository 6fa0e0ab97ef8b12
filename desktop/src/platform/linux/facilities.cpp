// The Linux backend: GTK 3 and WebKitGTK 4.1 for windows and the tray, a Unix socket for
// the single instance. Credentials, idle time, autostart and update downloads come from
// the feature libraries through backend_options.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/handles.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/status_icon_tray.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/linux/window.hpp"
#include "platform/platform.hpp"

namespace quillet::platform {

namespace linux_backend {

namespace {

// Adapts GTK's main loop to event_loop. run blocks in gtk_main, and quit records the code and asks
// the UI thread to leave the loop.
class gtk_event_loop final : public event_loop {
private:
    int run_impl() override
    {
        gtk_main();
        return m_exit_code;
    }
    void quit_impl(int exit_code) override
    {
        // The code is stored before posting, so run returns it once gtk_main exits. Posting lets
        // quit be called from a thread other than the UI thread.
        m_exit_code = exit_code;
        post_to_ui([] { gtk_main_quit(); });
    }
    void post_impl(std::function<void()> work) override { post_to_ui(std::move(work)); }
    bool is_ui_thread_impl() const override { return on_ui_thread(); }

    int m_exit_code = 0;
};

std::vector<std::string> own_command_line()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    // /proc/self/cmdline separates arguments with NUL bytes; e.g. "app\0--flag\0" splits into
    // {"app", "--flag"}, with argv[0] included.
    while (std::getline(file, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

// This program's file, as named when the process started.
std::string own_executable()
{
    char path[PATH_MAX] = {};
    // readlink does not add a terminator, so the returned length sets the size. A failure gives
    // "", which restart_impl replaces with /proc/self/exe.
    const auto length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

class spawn_process_runner final : public process_runner {
public:
    // Read at start: once an update has been renamed over the file, /proc/self/exe names
    // the replaced (deleted) file, and a restart through it would start the old version.
    spawn_process_runner() : m_executable(own_executable()) {}

private:
    result<process_output> run_impl(const std::string& program, const std::vector<std::string>& arguments) override
    {
        std::vector<gchar*> argv;
        // argv[0] is the program name, which is searched in PATH, followed by the arguments and a
        // closing nullptr.
        argv.push_back(const_cast<gchar*>(program.c_str()));
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<gchar*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        gchar* raw_out = nullptr;
        gint wait_status = 0;
        GError* raw_failure = nullptr;
        // The call blocks until the child exits. Standard output is captured, and standard error
        // is discarded to /dev/null.
        const bool spawned = g_spawn_sync(nullptr, argv.data(), nullptr,
                                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                          nullptr, nullptr, &raw_out, nullptr, &wait_status, &raw_failure);
        const gchar_ptr out(raw_out);
        const gerror_ptr failure(raw_failure);
        if (!spawned) {
            return make_error(failure ? std::string(failure->message) : "cannot start " + program);
        }
        process_output output;
        // A null output buffer is treated as empty output.
        output.standard_output = out ? out.get() : "";
        // A child that did not exit normally, such as one killed by a signal, is reported as -1,
        // so callers that require 0 treat it as a failure.
        output.exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        return output;
    }

    status restart_impl() override
    {
        // The new image gets the same arguments, argv[0] included, so it starts the way this
        // process did.
        auto arguments = own_command_line();
        if (arguments.empty()) {
            return make_error("cannot read this program's command line");
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // Flushes all C stdio streams first, because execv replaces the process without flushing
        // buffered output.
        std::fflush(nullptr);
        // A successful execv never returns, so the line after it runs only on failure, with errno
        // set.
        execv(m_executable.empty() ? "/proc/self/exe" : m_executable.c_str(), argv.data());
        return make_error(std::string("restart failed: ") + std::strerror(errno));
    }

    void exit_impl(int exit_code) override
    {
        std::fflush(nullptr);
        std::exit(exit_code);
    }

    std::string m_executable;
};

// Facilities this backend does not implement itself: each call fails with a clear text
// until a feature library supplies the real one through backend_options.
class unavailable_idle_clock final : public idle_clock {
    // Every idle reading fails, so each idle round is skipped.
    result<input_ticks> read_impl() const override { return make_error("idle time is not available on this desktop"); }
};

class unavailable_shortcut final : public global_shortcut {
    status register_impl(const accelerator&, std::function<void(key_state)>) override
    {
        return make_error("global shortcuts are not available on this desktop");
    }
    // Nothing can have been registered, so clearing reports success.
    status unregister_all_impl() override { return ok(); }
};

class unavailable_credentials final : public credential_store {
    static error failure()
    {
        return make_error("Couldn't access platform secure storage: no credential store in this build");
    }
    // Every operation fails with the same text, so callers can tell that no store exists apart
    // from an entry that is missing.
    result<std::optional<std::string>> get_impl(const std::string&, const std::string&) override { return failure(); }
    status set_impl(const std::string&, const std::string&, const std::string&) override { return failure(); }
    status remove_impl(const std::string&, const std::string&) override { return failure(); }
};

class unavailable_updates final : public updater_transport {
    static error failure() { return make_error("updates are not available in this build"); }
    result<http_response> fetch_impl(const std::string&) override { return failure(); }
    result<http_response> download_impl(const std::string&, const download_progress&) override { return failure(); }
    status install_impl(std::span<const std::uint8_t>) override { return failure(); }
};

class unavailable_autostart final : public autostart {
    status enable_impl() override { return make_error("start at login is not available on this desktop"); }
    status disable_impl() override { return make_error("start at login is not available on this desktop"); }
    // Start at login reads as off rather than failing, while enabling or disabling it reports an
    // error.
    result<bool> is_enabled_impl() const override { return false; }
};

// The preferred tray when it can show an icon, the backend's own tray otherwise.
class fallback_tray_system final : public tray_system {
public:
    fallback_tray_system(std::unique_ptr<tray_system> preferred, tray_system& fallback)
        : m_preferred(std::move(preferred)), m_fallback(fallback)
    {
    }

private:
    // Each create tries the preferred system first. If that fails, the failure is logged to stderr
    // and the backend's status-icon tray gets the same options.
    result<std::shared_ptr<tray_icon>> create_impl(tray_options options) override
    {
        if (m_preferred) {
            auto created = m_preferred->create(options);
            if (created) {
                return created;
            }
            std::fprintf(stderr, "[tray] %s; using the XEmbed tray\n", created.error_text().c_str());
        }
        return m_fallback.create(std::move(options));
    }
    // Lookups search the preferred system first, so an icon created by either system is found by
    // its id.
    std::shared_ptr<tray_icon> find_impl(const std::string& id) const override
    {
        if (m_preferred) {
            if (auto icon = m_preferred->find(id)) {
                return icon;
            }
        }
        return m_fallback.find(id);
    }

    std::unique_ptr<tray_system> m_preferred;
    tray_system& m_fallback;
};

class linux_facilities final : public facilities {
public:
    // GTK must have been initialised on this thread (see make_facilities).
    explicit linux_facilities(backend_options options)
    {
        // Records the constructing thread as the UI thread, the one on which make_facilities has
        // just initialised GTK.
        ui_thread_id() = std::this_thread::get_id();
        // Each optional facility is taken from backend_options when given, and otherwise an
        // unavailable_ class that fails with readable text is used. That way every accessor can
        // dereference its pointer without a null check.
        m_idle = options.idle ? std::move(options.idle) : std::make_unique<unavailable_idle_clock>();
        m_credentials =
            options.credentials ? std::move(options.credentials) : std::make_unique<unavailable_credentials>();
        m_autostart =
            options.start_at_login ? std::move(options.start_at_login) : std::make_unique<unavailable_autostart>();
        m_shortcut = options.shortcut ? std::move(options.shortcut) : std::make_unique<unavailable_shortcut>();
        m_updates = options.updates ? std::move(options.updates) : std::make_unique<unavailable_updates>();
        // The fallback is m_status_icons held by reference, so it must outlive m_trays. Members
        // are destroyed in reverse order, and m_status_icons is declared before m_trays.
        m_trays = std::make_unique<fallback_tray_system>(std::move(options.preferred_trays), m_status_icons);
        m_frame_token = options.frame_token;
        // Built last because it takes m_frame_token, so that assignment must come first. It also
        // receives m_opener, which is declared before m_windows.
        m_windows = std::make_unique<gtk_window_system>(std::move(options.assets), std::move(options.bridge_script),
                                                        m_frame_token, std::move(options.dev_server_origin), m_opener);
    }

    std::string name() const override { return "linux"; }
    std::string embedded_origin() const override { return linux_backend::embedded_origin; }
    event_loop& loop() override { return m_loop; }
    window_system& windows() override { return *m_windows; }
    tray_system& trays() override { return *m_trays; }
    global_shortcut& shortcut() override { return *m_shortcut; }
    idle_clock& idle() override { return *m_idle; }
    credential_store& credentials() override { return *m_credentials; }
    autostart& start_at_login() override { return *m_autostart; }
    opener& urls() override { return m_opener; }
    single_instance& instance() override { return m_instance; }
    process_runner& processes() override { return m_processes; }
    updater_transport& updates() override { return *m_updates; }

private:
    gtk_event_loop m_loop;
    gio_opener m_opener;
    status_icon_tray_system m_status_icons;
    std::unique_ptr<tray_system> m_trays;
    unix_single_instance m_instance;
    spawn_process_runner m_processes;
    std::string m_frame_token;
    std::unique_ptr<idle_clock> m_idle;
    std::unique_ptr<credential_store> m_credentials;
    std::unique_ptr<autostart> m_autostart;
    std::unique_ptr<global_shortcut> m_shortcut;
    std::unique_ptr<updater_transport> m_updates;
    // Declared last, so it is destroyed first, before the opener, trays and event loop declared
    // above it.
    std::unique_ptr<gtk_window_system> m_windows;
};

} // namespace

} // namespace linux_backend

result<std::unique_ptr<facilities>> make_facilities(backend_options options)
{
    // gtk_init_check returns false instead of exiting when no display can be opened, so this
    // becomes an error result. It must run before linux_facilities is constructed.
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error("cannot open the display");
    }
    return std::unique_ptr<facilities>(std::make_unique<linux_backend::linux_facilities>(std::move(options)));
}

} // namespace quillet::platform
