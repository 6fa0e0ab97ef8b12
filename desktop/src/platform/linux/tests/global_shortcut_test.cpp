/*
 * Tests the X11 global shortcut against a live X server. A second connection, the typist, sends
 * fake keys through XTest and can hold grabs of its own as another client. A recording callback
 * appends each reported key state to m_reports, and pump_until runs the GLib main loop so reports
 * can arrive before the checks. The tests cover press and release pairs, lock keys, auto-repeat,
 * keys that must not match, grabs held by another client, replacement and unregistering, and the
 * mapping of key names to keysyms.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/global_shortcut.hpp"

namespace quillet::shortcut {
namespace {

using platform::key_state;
using platform::modifier;

// Most tests register this combination; the name "T" maps to XK_t, as the last test shows.
const platform::accelerator ctrl_shift_t{modifier::control | modifier::shift, "T"};

// A second client of the same server: types through XTest and can hold grabs of its own.
class x11_shortcut_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This connection is separate from the shortcut's, so its grabs count as another client's.
        m_typist = XOpenDisplay(nullptr);
        ASSERT_NE(m_typist, nullptr) << "needs an X server (run under with_session.sh --xvfb)";
        m_shortcut = make_x11_global_shortcut();
        ASSERT_NE(m_shortcut, nullptr);
    }
    void TearDown() override
    {
        m_shortcut.reset();
        if (m_typist) {
            XCloseDisplay(m_typist);
        }
    }

    void key(KeySym symbol, bool down)
    {
        // XSync waits until the server has handled the fake event, so events reach it in the order
        // the test sends them.
        XTestFakeKeyEvent(m_typist, XKeysymToKeycode(m_typist, symbol), down ? True : False, CurrentTime);
        XSync(m_typist, False);
    }
    void tap(KeySym symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    // The modifiers go down before T and come up after it, so Control and Shift are held for both
    // the press and the release of T.
    void type_ctrl_shift_t()
    {
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        tap(XK_t);
        key(XK_Shift_L, false);
        key(XK_Control_L, false);
    }
    // Runs the main loop until `count` reports arrived, or two seconds passed.
    void pump_until(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_reports.size() < count && std::chrono::steady_clock::now() < deadline) {
            // The non-blocking iteration returns at once when nothing is pending, so the deadline
            // is checked on every pass.
            g_main_context_iteration(nullptr, FALSE);
        }
        // Anything further already queued is drained too, so extra reports show.
        for (int i = 0; i < 20; ++i) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    status register_recording(const platform::accelerator& keys)
    {
        // Each report is appended in arrival order, and tests compare the whole sequence.
        return m_shortcut->register_shortcut(keys, [this](key_state state) { m_reports.push_back(state); });
    }

    Display* m_typist = nullptr;
    std::unique_ptr<platform::global_shortcut> m_shortcut;
    std::vector<key_state> m_reports;
};

TEST_F(x11_shortcut_test, reports_one_press_and_one_release_per_keystroke)
{
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    type_ctrl_shift_t();
    pump_until(2);
    EXPECT_EQ(m_reports, (std::vector<key_state>{key_state::pressed, key_state::released}));
}

TEST_F(x11_shortcut_test, matches_with_caps_lock_and_num_lock_on)
{
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    // Each lock key adds its own modifier bit to the key events, and the combination must match
    // anyway. The second tap turns the lock off again, so the next pass starts with the same
    // state.
    for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        SCOPED_TRACE(XKeysymToString(lock));
        m_reports.clear();
        tap(lock); // on
        type_ctrl_shift_t();
        pump_until(2);
        tap(lock); // off again
        EXPECT_EQ(m_reports, (std::vector<key_state>{key_state::pressed, key_state::released}));
    }
}

TEST_F(x11_shortcut_test, a_held_key_repeating_is_one_press)
{
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    key(XK_t, true);
    // A second press with no release in between, which must not be reported again.
    key(XK_t, true); // what auto-repeat sends while the key stays down
    key(XK_t, false);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    pump_until(2);
    EXPECT_EQ(m_reports, (std::vector<key_state>{key_state::pressed, key_state::released}));
}

TEST_F(x11_shortcut_test, other_keys_and_other_modifiers_are_not_reported)
{
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    key(XK_Control_L, true);
    // Neither Control+T nor a plain T has the registered modifiers, and pump_until(1) waits up to
    // two seconds for any report.
    tap(XK_t); // Ctrl+T without Shift
    key(XK_Control_L, false);
    tap(XK_t);
    pump_until(1);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(x11_shortcut_test, a_combination_another_client_holds_is_an_error)
{
    const KeyCode t = XKeysymToKeycode(m_typist, XK_t);
    const Window root = DefaultRootWindow(m_typist);
    // The typist grabs exactly Control+Shift+T on the root window, and XSync makes sure the grab
    // exists before the shortcut tries it.
    XGrabKey(m_typist, t, ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_typist, False);

    auto taken = register_recording(ctrl_shift_t);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error_text(), "the shortcut is already in use by another application");

    // Nothing half-grabbed stays behind: once the other client lets go it registers.
    XUngrabKey(m_typist, t, ControlMask | ShiftMask, root);
    XSync(m_typist, False);
    // The second try succeeds and fires once for the press and once for the release.
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    type_ctrl_shift_t();
    pump_until(2);
    EXPECT_EQ(m_reports.size(), 2u);
}

// The toolkit swaps the process-wide Xlib error handler on its own thread (its error
// traps); a grab refused meanwhile must still be reported, never taken for success.
TEST_F(x11_shortcut_test, a_taken_combination_is_reported_while_another_thread_swaps_error_handlers)
{
    const KeyCode t = XKeysymToKeycode(m_typist, XK_t);
    const Window root = DefaultRootWindow(m_typist);
    XGrabKey(m_typist, t, ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_typist, False);

    std::atomic<bool> done{false};
    // This thread keeps setting and restoring the process-wide Xlib error handler while the main
    // thread registers.
    std::thread toolkit([&done] {
        while (!done.load()) {
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            std::this_thread::yield();
            XSetErrorHandler(previous);
        }
    });
    int reported_success = 0;
    // Two hundred attempts give the two threads many chances to overlap, and every attempt must
    // fail.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (register_recording(ctrl_shift_t)) {
            ++reported_success;
        }
    }
    done = true;
    toolkit.join();
    EXPECT_EQ(reported_success, 0) << "a refused grab was reported as registered";
    XUngrabKey(m_typist, t, ControlMask | ShiftMask, root);
    XSync(m_typist, False);
}

TEST_F(x11_shortcut_test, replacing_and_unregistering_release_the_grab)
{
    ASSERT_TRUE(register_recording(ctrl_shift_t));
    // Registering a new combination replaces the old one, so Control+Shift+T must no longer fire.
    ASSERT_TRUE(register_recording({modifier::alt, "F5"}));
    type_ctrl_shift_t();
    pump_until(1);
    EXPECT_TRUE(m_reports.empty()) << "the replaced combination still fired";

    // The released combination is free for other clients again.
    const Window root = DefaultRootWindow(m_typist);
    ASSERT_TRUE(m_shortcut->unregister_all());
    // The typist's grab goes through only because unregister_all let go of Alt+F5, so the
    // registration that follows must fail.
    XGrabKey(m_typist, XKeysymToKeycode(m_typist, XK_F5), Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_typist, False);
    EXPECT_FALSE(register_recording({modifier::alt, "F5"}));
}

// keysym_for_key returns 0 for any name it does not know. A single letter maps to its lowercase
// keysym, so "F" is the letter f, while "Fx" and "F25" are not valid names.
TEST(x11_keysyms, canonical_key_names)
{
    const struct {
        const char* key;
        unsigned long symbol;
    } cases[] = {
        {"T", XK_t},
        {"0", XK_0},
        {"F1", XK_F1},
        {"F24", XK_F24},
        {"Space", XK_space},
        {"Enter", XK_Return},
        {"PageUp", XK_Page_Up},
        {"Backspace", XK_BackSpace},
        {",", XK_comma},
        {"F25", 0},
        {"F", XK_f},
        {"Fx", 0},
        {"", 0},
        {"Nope", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysym_for_key(c.key), c.symbol) << c.key;
    }
}

} // namespace
} // namespace quillet::shortcut
