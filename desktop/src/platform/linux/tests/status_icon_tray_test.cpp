#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/status_icon_tray.hpp"
#include "platform/linux/ui_thread.hpp"
#include "tray/tray_images.hpp"
#include "tray/tray_model.hpp"

extern char** environ;

namespace quillet::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

// The tooltip GTK holds for the status icon: that of its tray window, a toplevel of the
// private type GtkTrayIcon. Nothing when GTK was never given one.
std::optional<std::string> tooltip_in_gtk(bool* embedded = nullptr)
{
    std::optional<std::string> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkTrayIcon") != 0) {
            continue;
        }
        if (embedded) {
            *embedded = gtk_plug_get_embedded(GTK_PLUG(widget));
        }
        if (gchar* text = gtk_widget_get_tooltip_text(widget)) {
            found = text;
            g_free(text);
        }
    }
    g_list_free(toplevels);
    return found;
}

// Runs the main loop until `done` holds; false if it did not within the limit.
template <typename Condition>
bool iterate_until(Condition done, std::chrono::seconds limit = 20s)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return true;
}

// An XEmbed tray host on the test's display, ended with the test.
class tray_host {
public:
    tray_host()
    {
        const char* arguments[] = {"trayer", "--edge", "top", "--widthtype", "request", "--height", "32", nullptr};
        if (posix_spawnp(&m_pid, "trayer", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
            m_pid = -1;
        }
    }
    ~tray_host()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    tray_host(const tray_host&) = delete;
    tray_host& operator=(const tray_host&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Setting a GTK tooltip costs X round trips, and the ticker sets one every second while a
// timer runs: the text reaches GTK only while a tray shows the icon, the latest one as
// soon as a tray takes it in.
TEST(StatusIconTray, TooltipsReachGtkOnlyWhileATrayShowsTheIcon)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ui_thread_id() = std::this_thread::get_id();

    status_icon_tray_system trays;
    tray_options options;
    options.id = "main";
    options.image = tray::idle_tray_image();
    options.menu = tray::build_menu({});
    auto created = trays.create(std::move(options));
    ASSERT_TRUE(created) << created.error_text();
    auto icon = *created;

    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:01"));
    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:02"));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    bool embedded = true;
    ASSERT_EQ(tooltip_in_gtk(&embedded), std::nullopt);
    ASSERT_FALSE(embedded);

    tray_host host;
    ASSERT_TRUE(host.started()) << "trayer is needed (apt-get install trayer)";
    EXPECT_TRUE(iterate_until([] {
        bool shown = false;
        return tooltip_in_gtk(&shown) == "Quillet Time \u2014 0:02" && shown;
    })) << "the tray took the icon in, but it shows " << tooltip_in_gtk().value_or("no tooltip");

    // Set from another thread, as the ticker does, without waiting for this one.
    std::thread ticker([&] { EXPECT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:03")); });
    ticker.join();
    EXPECT_TRUE(iterate_until([] { return tooltip_in_gtk() == "Quillet Time \u2014 0:03"; }))
        << tooltip_in_gtk().value_or("no tooltip");
}

} // namespace
} // namespace quillet::platform::linux_backend
