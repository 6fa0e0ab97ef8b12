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

// The status icon's tray window: a toplevel of GTK's private type GtkTrayIcon.
GtkWidget* tray_window()
{
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(item->data), "GtkTrayIcon") == 0) {
            found = GTK_WIDGET(item->data);
        }
    }
    g_list_free(toplevels);
    return found;
}

// The tooltip GTK holds for the status icon; nothing when GTK was never given one.
std::optional<std::string> tooltip_in_gtk()
{
    std::optional<std::string> found;
    if (GtkWidget* window = tray_window()) {
        if (gchar* text = gtk_widget_get_tooltip_text(window)) {
            found = text;
            g_free(text);
        }
    }
    return found;
}

bool embedded()
{
    GtkWidget* window = tray_window();
    return window && gtk_plug_get_embedded(GTK_PLUG(window));
}

// Runs the main loop until it has nothing left to do, the X server's answers and events
// included.
void settle()
{
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Moves the pointer, as the user would, onto the tray window or to a point of the screen.
void move_pointer_to(int x, int y)
{
    GdkDisplay* display = gdk_display_get_default();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                    gdk_display_get_default_screen(display), x, y);
    settle();
}

void move_pointer_onto_the_icon()
{
    GtkWidget* window = tray_window();
    ASSERT_NE(window, nullptr);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    move_pointer_to(x + gtk_widget_get_allocated_width(window) / 2, y + gtk_widget_get_allocated_height(window) / 2);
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
// timer runs: the text reaches GTK only while it can be seen (a tray shows the icon and the
// pointer rests on it), the latest one as the pointer arrives.
TEST(StatusIconTray, TooltipsReachGtkOnlyWhileThePointerRestsOnTheShownIcon)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ui_thread_id() = std::this_thread::get_id();
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    // The tray sits at the top edge; the bottom of the screen is away from it.
    const int far_x = screen.x + screen.width / 2;
    const int far_y = screen.y + screen.height - 10;
    move_pointer_to(far_x, far_y);

    status_icon_tray_system trays;
    tray_options options;
    options.id = "main";
    options.image = tray::idle_tray_image();
    options.menu = tray::build_menu({});
    auto created = trays.create(std::move(options));
    ASSERT_TRUE(created) << created.error_text();
    auto icon = *created;

    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:01"));
    settle();
    ASSERT_FALSE(embedded());
    ASSERT_EQ(tooltip_in_gtk(), std::nullopt) << "no tray shows the icon";

    tray_host host;
    ASSERT_TRUE(host.started()) << "trayer is needed (apt-get install trayer)";
    // Embedded and given its place in the panel, so the pointer can be put on it.
    ASSERT_TRUE(iterate_until([] { return embedded() && gtk_widget_get_allocated_width(tray_window()) > 1; }))
        << "the tray did not take the icon in";
    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:02"));
    settle();
    ASSERT_EQ(tooltip_in_gtk(), std::nullopt) << "the pointer is elsewhere";

    move_pointer_onto_the_icon();
    EXPECT_TRUE(iterate_until([] { return tooltip_in_gtk() == "Quillet Time \u2014 0:02"; }))
        << tooltip_in_gtk().value_or("no tooltip");

    // While the pointer rests on the icon, every text is shown; set from another thread, as
    // the ticker does, without waiting for this one.
    std::thread ticker([&] { EXPECT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:03")); });
    ticker.join();
    EXPECT_TRUE(iterate_until([] { return tooltip_in_gtk() == "Quillet Time \u2014 0:03"; }))
        << tooltip_in_gtk().value_or("no tooltip");

    move_pointer_to(far_x, far_y);
    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 0:04"));
    settle();
    EXPECT_EQ(tooltip_in_gtk(), "Quillet Time \u2014 0:03");
    move_pointer_onto_the_icon();
    EXPECT_TRUE(iterate_until([] { return tooltip_in_gtk() == "Quillet Time \u2014 0:04"; }))
        << tooltip_in_gtk().value_or("no tooltip");
}

} // namespace
} // namespace quillet::platform::linux_backend
