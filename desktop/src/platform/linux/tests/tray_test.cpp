/*
 * Tests the StatusNotifierItem tray against a fake StatusNotifierWatcher on the session bus. Two
 * loop_thread objects keep the sides apart: watcher_loop runs the fake watcher, and item_loop
 * creates, uses and destroys the tray system and its icon, so each side's bus callbacks are
 * dispatched on its own thread. SetUp starts the watcher, creates the icon, waits until the item
 * registers to learn its bus name, and opens a separate client connection through which each test
 * reads properties and calls methods as a tray host would. Menu choices and events coming back
 * from the item are stored in a recorded object under its mutex for the tests to wait on. A final
 * test with no watcher checks that creation fails.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/linux/tray.hpp"
#include "tray/tray_images.hpp"
#include "tray/tray_model.hpp"

namespace quillet::tray {
namespace {

using namespace std::chrono_literals;

// Runs a GLib main loop on a thread of its own; work handed to run() executes there.
class loop_thread {
public:
    // A new context, not the global default, keeps each loop's sources apart from the other loop
    // and from the test thread.
    loop_thread()
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] {
            // Making the context thread-default means bus objects, calls and subscriptions created
            // inside run() attach their callbacks to this loop.
            g_main_context_push_thread_default(m_context);
            // Blocks until the destructor calls g_main_loop_quit.
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
    }
    ~loop_thread()
    {
        // Quitting from another thread is allowed; the join waits until the loop has returned and
        // popped its context before both are released.
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    // Runs `work` on the loop's thread and waits for it.
    void run(std::function<void()> work)
    {
        // The synchronisation objects live on this stack frame and the callback reaches them
        // through pointers; that is valid only because run() does not return before done is set.
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        struct call {
            std::function<void()>* work;
            std::mutex* mutex;
            std::condition_variable* cv;
            bool* done;
        } c{&work, &mutex, &done_changed, &done};
        // The work is queued on the loop's context and runs on the loop's thread, which is what
        // makes objects created there belong to that loop.
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                // A lambda without captures converts to GSourceFunc; everything it needs comes
                // through the call struct.
                auto* c = static_cast<call*>(data);
                (*c->work)();
                // done is set under the same mutex the waiter holds, so the notification cannot be
                // missed between the waiter's check and its wait.
                std::lock_guard lock(*c->mutex);
                *c->done = true;
                c->cv->notify_all();
                // Removing the source makes the work run once.
                return G_SOURCE_REMOVE;
            },
            &c);
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a notification that arrived before the wait
        // began.
        done_changed.wait(lock, [&] { return done; });
    }

private:
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
};

// Opens a new, unshared connection instead of the shared session-bus object, so the watcher, the
// client and the test each appear on the bus as separate peers with their own unique names.
GDBusConnection* private_connection()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // MESSAGE_BUS_CONNECTION makes the connection register with the bus daemon, which gives it a
    // unique name; errors are not reported and leave a null connection.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return connection;
}

// A StatusNotifierWatcher that records who registered.
struct fake_watcher {
    // Guards items; the registration callback runs on the watcher loop while the test thread reads
    // the list.
    std::mutex mutex;
    std::condition_variable changed;
    // The service string of each RegisterStatusNotifierItem call, in arrival order; SetUp takes
    // the first one as the item's bus name.
    std::vector<std::string> items;
    GDBusConnection* connection = nullptr;
    guint registration = 0;

    // Called through watcher_loop.run, so the registered object's method callback is dispatched on
    // that loop's thread.
    void start()
    {
        connection = private_connection();
        // Claims the watcher's well-known name so the tray can find it; only a failed call is
        // checked, not whether the bus granted the name.
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // An ASSERT here returns only from start(); SetUp then fails later when no item registers.
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
        // Static, so the XML is parsed once and shared by every test's watcher.
        static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
            "<arg name='service' type='s' direction='in'/></method></interface></node>",
            nullptr);
        // Only the method-call handler is set; the property getter and setter are null.
        static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                       const gchar*, GVariant* parameters,
                                                       GDBusMethodInvocation* invocation, gpointer user) {
                                                        // user_data is the fake_watcher passed at
                                                        // registration, so the watcher must outlive the
                                                        // registration, which stop() ends.
                                                        auto& self = *static_cast<fake_watcher*>(user);
                                                        const gchar* service = nullptr;
                                                        // "&s" borrows the string from parameters;
                                                        // emplace_back copies it before the call returns.
                                                        g_variant_get(parameters, "(&s)", &service);
                                                        {
                                                            std::lock_guard lock(self.mutex);
                                                            self.items.emplace_back(service);
                                                        }
                                                        self.changed.notify_all();
                                                        // An empty reply completes the call, so the caller
                                                        // is not left waiting for its timeout.
                                                        g_dbus_method_invocation_return_value(invocation, nullptr);
                                                    },
                                                    nullptr,
                                                    nullptr,
                                                    {}};
        registration = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
        ASSERT_NE(registration, 0u);
    }
    // The object is unregistered before the connection is dropped; TearDown calls this on the
    // watcher loop.
    void stop()
    {
        g_dbus_connection_unregister_object(connection, registration);
        g_object_unref(connection);
    }
};

// Collects what the item reports back through its callbacks, which run on the item loop, for the
// test thread to wait on.
struct recorded {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> choices;
    std::vector<platform::tray_event> events;

    template <typename Predicate>
    bool wait(Predicate ready)
    {
        std::unique_lock lock(mutex);
        // Waits at most five seconds; false means the predicate still did not hold at the limit.
        // The predicate runs with the mutex held.
        return changed.wait_for(lock, 5s, [&] { return ready(); });
    }
};

// The loop threads are declared first, so they are destroyed last, after TearDown has already
// released everything created on them.
struct SniTrayTest : ::testing::Test {
    loop_thread watcher_loop;
    loop_thread item_loop;
    fake_watcher watcher;
    recorded seen;
    std::unique_ptr<platform::tray_system> trays;
    std::shared_ptr<platform::tray_icon> icon;
    GDBusConnection* client = nullptr;
    std::string item_name;

    void SetUp() override
    {
        // The watcher has to be on the bus before the item is created; SniTrayWithoutWatcher shows
        // that creation fails without one.
        watcher_loop.run([&] { watcher.start(); });
        // The tray system and icon are created on item_loop, so their bus objects answer on that
        // thread and not on the test thread.
        item_loop.run([&] {
            trays = make_sni_tray_system("Quillet Time");
            platform::tray_options options;
            options.id = "main";
            options.image = idle_tray_image();
            options.menu = build_menu({false, std::nullopt, 0, {{"f1", "Design"}}});
            // Runs on the item's thread, hence the lock before touching seen.
            options.on_menu_choice = [&](const std::string& id) {
                std::lock_guard lock(seen.mutex);
                seen.choices.push_back(id);
                seen.changed.notify_all();
            };
            options.on_event = [&](const platform::tray_event& event) {
                std::lock_guard lock(seen.mutex);
                seen.events.push_back(event);
                seen.changed.notify_all();
            };
            auto created = trays->create(std::move(options));
            // An ASSERT inside the lambda only returns from the lambda, so SetUp checks icon again
            // on the test thread.
            ASSERT_TRUE(created) << created.error_text();
            icon = *created;
        });
        ASSERT_TRUE(icon);
        {
            std::unique_lock lock(watcher.mutex);
            // Registration arrives asynchronously on the watcher loop; the first registered
            // service is the destination of every call the tests make.
            ASSERT_TRUE(watcher.changed.wait_for(lock, 5s, [&] { return !watcher.items.empty(); }));
            item_name = watcher.items.front();
        }
        // Synchronous calls on this connection need no main loop on the test thread.
        client = private_connection();
    }

    // The client goes first, then the icon and tray system on the thread that created them, and
    // the watcher last.
    void TearDown() override
    {
        if (client) {
            g_object_unref(client);
        }
        item_loop.run([&] {
            icon.reset();
            trays.reset();
        });
        watcher_loop.run([&] { watcher.stop(); });
    }

    // A synchronous call to the item with a five-second timeout; an error is recorded as a
    // non-fatal test failure and freed, and the reply is then null, which callers must allow for.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(client, item_name.c_str(), path, interface, method, arguments,
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error) {
            g_error_free(error);
        }
        return reply;
    }

    // Properties.Get returns its value boxed as "(v)"; this unwraps it and gives the caller a
    // reference to release.
    GVariant* property(const char* interface, const char* name)
    {
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, name));
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    // g_variant_get_string borrows from the value, so the text is copied before the value is
    // released.
    std::string string_property(const char* name)
    {
        GVariant* value = property("org.kde.StatusNotifierItem", name);
        std::string text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return text;
    }
};

TEST_F(SniTrayTest, RegistersWithTheWatcherAndDescribesItself)
{
    // rfind with a start position of 0 can only match at the beginning, so this checks the prefix.
    EXPECT_EQ(item_name.rfind("org.kde.StatusNotifierItem-", 0), 0u);
    EXPECT_EQ(string_property("Title"), "Quillet Time");
    EXPECT_EQ(string_property("Id"), "main");
    EXPECT_EQ(string_property("Status"), "Active");

    // The property is an object path, which g_variant_get_string also reads.
    GVariant* menu = property("org.kde.StatusNotifierItem", "Menu");
    EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
    g_variant_unref(menu);
}

// The pixmap list has type "a(iiay)"; the test expects exactly one 32 by 32 entry of four bytes
// per pixel.
TEST_F(SniTrayTest, IconIsA32By32ArgbPixmapThatFollowsChanges)
{
    auto centre_pixel = [&] {
        GVariant* pixmaps = property("org.kde.StatusNotifierItem", "IconPixmap");
        EXPECT_EQ(g_variant_n_children(pixmaps), 1u);
        gint32 width = 0;
        gint32 height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 32);
        gsize size = 0;
        // An element size of 1 reads the "ay" as raw bytes; size must come to 32 * 32 * 4 = 4096.
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        EXPECT_EQ(size, 32u * 32u * 4u);
        // Row 16, column 16 of a 32-pixel row: (16 * 32 + 16) * 4 = 528 * 4 = 2112, the first byte
        // of the centre pixel.
        const std::size_t at = (16 * 32 + 16) * 4;
        // Bytes in order A, R, G, B, so a leading 0xFF means fully opaque.
        std::array<std::uint8_t, 4> argb{data[at], data[at + 1], data[at + 2], data[at + 3]};
        g_variant_unref(bytes);
        g_variant_unref(pixmaps);
        return argb;
    };
    EXPECT_EQ(centre_pixel(), (std::array<std::uint8_t, 4>{0xFF, 0x7C, 0x4D, 0xFF})); // opaque violet
    // Changing the icon must be visible in the next property read, with no new registration.
    ASSERT_TRUE(icon->set_icon(recording_tray_image()));
    EXPECT_EQ(centre_pixel(), (std::array<std::uint8_t, 4>{0xFF, 0x22, 0xC5, 0x5E})); // opaque green

    const std::array<std::uint8_t, 4> not_png{1, 2, 3, 4};
    // Four bytes that are not an image make set_icon report failure.
    EXPECT_FALSE(icon->set_icon({"broken", not_png}));
}

TEST_F(SniTrayTest, TooltipAndVisibility)
{
    // The tooltip is the tuple "(sa(iiay)ss)"; the first two fields are skipped by passing null,
    // and the last two are the title and the text.
    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 1:15"));
    GVariant* tooltip = property("org.kde.StatusNotifierItem", "ToolTip");
    const gchar* title = nullptr;
    const gchar* text = nullptr;
    g_variant_get(tooltip, "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &text);
    EXPECT_STREQ(title, "Quillet Time");
    EXPECT_STREQ(text, "Quillet Time \u2014 1:15");
    g_variant_unref(tooltip);

    // Hidden maps to the "Passive" status and shown back to "Active".
    ASSERT_TRUE(icon->set_visible(platform::visibility::hidden));
    EXPECT_EQ(string_property("Status"), "Passive");
    ASSERT_TRUE(icon->set_visible(platform::visibility::shown));
    EXPECT_EQ(string_property("Status"), "Active");
}

// Each NewToolTip wakes the bus connection's worker thread and every host, so a text the
// hosts already have is not announced again.
TEST_F(SniTrayTest, AnUnchangedTooltipIsNotAnnouncedAgain)
{
    // Counts NewToolTip signals; the callback runs on the watcher loop while the test thread reads
    // the count.
    struct counter {
        std::mutex mutex;
        int signals = 0;
    } seen_signals;
    guint subscription = 0;
    // Subscribing on watcher_loop makes the callback run on that loop's thread, since the client
    // connection belongs to no loop of its own.
    watcher_loop.run([&] {
        subscription = g_dbus_connection_signal_subscribe(
            client, nullptr, "org.kde.StatusNotifierItem", "NewToolTip", "/StatusNotifierItem", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer user) {
                auto& self = *static_cast<counter*>(user);
                std::lock_guard lock(self.mutex);
                ++self.signals;
            },
            &seen_signals, nullptr);
    });
    // The subscription takes effect at the bus once this round trip has been answered.
    g_variant_unref(property("org.kde.StatusNotifierItem", "Title"));

    // Five sets but only two distinct texts in a row, so two signals are expected: 0:01, then
    // 0:02.
    for (const char* text : {"Quillet Time \u2014 0:01", "Quillet Time \u2014 0:01", "Quillet Time \u2014 0:02",
                             "Quillet Time \u2014 0:02", "Quillet Time \u2014 0:02"}) {
        ASSERT_TRUE(icon->set_tooltip(text));
    }
    // A reply leaves the item after every signal it sent before, and the signals are queued
    // on the watcher loop before the reply returns; a call on that loop runs after them.
    EXPECT_EQ(string_property("Title"), "Quillet Time");
    // Unsubscribed on the same loop it was subscribed on, after which the counter is no longer
    // touched.
    watcher_loop.run([&] { g_dbus_connection_signal_unsubscribe(client, subscription); });
    std::lock_guard lock(seen_signals.mutex);
    EXPECT_EQ(seen_signals.signals, 2);
}

// GetLayout with parent 0, depth -1 for the whole tree, and an empty list asking for every
// property.
TEST_F(SniTrayTest, MenuLayoutMirrorsTheItems)
{
    ASSERT_TRUE(icon->set_menu(build_menu({true, std::string("Write report"), 75, {{"f1", "Design"}}})));
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    guint32 revision = 0;
    GVariant* layout = nullptr;
    // The reply is "(u(ia{sv}av))": the revision, then the root with its id, its properties and
    // its children.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    // set_menu has changed the menu since creation, so the revision must have moved past 1.
    EXPECT_GT(revision, 1u);
    GVariant* children = g_variant_get_child_value(layout, 2);
    // Five children: the stop line, the favourite, a separator, Open and Quit.
    ASSERT_EQ(g_variant_n_children(children), 5u);

    struct line {
        std::string label;
        bool enabled;
        bool separator;
    };
    std::vector<line> lines;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Each child is a variant boxing an "(ia{sv}av)" node, whose second field holds the
        // properties.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(child, 1);
        line l{"", false, false};
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        gboolean enabled = FALSE;
        // A missing property leaves the default of empty, false or not-a-separator.
        if (g_variant_lookup(props, "label", "&s", &label))
            l.label = label;
        if (g_variant_lookup(props, "enabled", "b", &enabled))
            l.enabled = enabled;
        if (g_variant_lookup(props, "type", "&s", &type))
            l.separator = g_strcmp0(type, "separator") == 0;
        lines.push_back(l);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);

    EXPECT_EQ(lines[0].label, "Stop \u201CWrite report\u201D");
    EXPECT_TRUE(lines[0].enabled);
    EXPECT_EQ(lines[1].label, "Start \u201CDesign\u201D");
    EXPECT_FALSE(lines[1].enabled);
    EXPECT_TRUE(lines[2].separator);
    EXPECT_EQ(lines[3].label, "Open Quillet Time");
    EXPECT_EQ(lines[4].label, "Quit");
}

// Each Event call is synchronous, so the clicks reach the item in order; only ids 2 and 5 lead to
// choices.
TEST_F(SniTrayTest, ClicksOnEnabledItemsBecomeChoices)
{
    // Menu at start: "Start a favourite:" (disabled), "Start “Design”", separator, Open, Quit.
    auto click = [&](int id) {
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply)
            g_variant_unref(reply);
    };
    // Id 1 is the disabled heading, 3 the separator and 99 no item, so none of these may record a
    // choice.
    click(1);
    click(3);
    click(99);
    click(2);
    // Waiting after id 2 ensures its choice is recorded before Quit is clicked, which fixes the
    // expected order.
    ASSERT_TRUE(seen.wait([&] { return !seen.choices.empty(); }));
    click(5);
    ASSERT_TRUE(seen.wait([&] { return seen.choices.size() >= 2; }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.choices, (std::vector<std::string>{"recent:f1", "quit"}));
}

TEST_F(SniTrayTest, ActivateIsALeftClickAtThePointer)
{
    // Activate carries the screen position, 640 and 12 here, which must reach on_event unchanged.
    GVariant* reply =
        call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 640, 12));
    if (reply)
        g_variant_unref(reply);
    ASSERT_TRUE(seen.wait([&] { return !seen.events.empty(); }));
    std::lock_guard lock(seen.mutex);
    const auto& event = seen.events.front();
    EXPECT_EQ(event.kind, platform::tray_event_kind::click);
    EXPECT_EQ(event.button, platform::mouse_button::left);
    EXPECT_EQ(event.state, platform::button_state::up);
    EXPECT_EQ(event.pointer, (platform::position{640, 12}));
}

// No watcher is started, so creation must fail with an error the caller can recognise by its
// prefix; it still runs on a loop thread, as the fixture's creation does.
TEST(SniTrayWithoutWatcher, CreationFailsSoTheCallerCanFallBack)
{
    loop_thread item_loop;
    item_loop.run([&] {
        auto trays = make_sni_tray_system("Quillet Time");
        platform::tray_options options;
        options.id = "main";
        options.image = idle_tray_image();
        auto created = trays->create(std::move(options));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error_text().rfind("no StatusNotifierWatcher on the session bus", 0), 0u)
            << created.error_text();
    });
}

} // namespace
} // namespace quillet::tray
