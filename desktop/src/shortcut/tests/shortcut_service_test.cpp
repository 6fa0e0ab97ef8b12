/*
 * Drives shortcut_service against an in-memory facility that names each registration by its
 * canonical text. A test can mark combinations as owned elsewhere, make clearing fail and simulate
 * keystrokes. Each case checks what stays registered, what current() reports and how many times
 * the toggle ran.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "shortcut/accelerator.hpp"
#include "shortcut/shortcut_service.hpp"

namespace quillet::shortcut {
namespace {

// A shortcut facility in which some combinations belong to another program.
class fake_facility final : public platform::global_shortcut {
public:
    // Canonical names that register_impl refuses with a "HotKey already registered" error.
    std::set<std::string> taken;
    // Keyed by canonical text, so registering the same combination again replaces its handler
    // instead of adding a second one.
    std::map<std::string, std::function<void(platform::key_state)>> registered;
    bool unregister_fails = false;

    // Sends both the press and the release, as a real keystroke would; a name that is not
    // registered does nothing.
    void press_and_release(const std::string& canonical)
    {
        auto it = registered.find(canonical);
        if (it != registered.end()) {
            it->second(platform::key_state::pressed);
            it->second(platform::key_state::released);
        }
    }

private:
    status register_impl(const platform::accelerator& keys, std::function<void(platform::key_state)> handler) override
    {
        const auto name = to_string(keys);
        if (taken.contains(name)) {
            return make_error("HotKey already registered: " + name);
        }
        registered[name] = std::move(handler);
        return ok();
    }
    status unregister_all_impl() override
    {
        if (unregister_fails) {
            return make_error("cannot unregister");
        }
        registered.clear();
        return ok();
    }
};

struct ShortcutServiceTest : ::testing::Test {
    fake_facility facility;
    int toggles = 0;
    // Declared after facility and toggles, so both exist before the service that refers to them is
    // constructed.
    shortcut_service service{facility, [this] { ++toggles; }};

    // std::map iterates in key order, so the names come back sorted.
    std::vector<std::string> registered_names() const
    {
        std::vector<std::string> names;
        for (const auto& [name, handler] : facility.registered) {
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(ShortcutServiceTest, OneKeystrokeTogglesOnce)
{
    // Two keystrokes giving two toggles shows that each press-and-release pair counts once.
    ASSERT_TRUE(service.register_default());
    facility.press_and_release("Ctrl+Shift+T");
    EXPECT_EQ(toggles, 1);
    facility.press_and_release("Ctrl+Shift+T");
    EXPECT_EQ(toggles, 2);
}

TEST_F(ShortcutServiceTest, OnlyTheLastShortcutStaysRegistered)
{
    ASSERT_TRUE(service.register_default());
    ASSERT_TRUE(service.set_shortcut("Ctrl+Shift+Space"));
    ASSERT_TRUE(service.set_shortcut("Alt+Shift+T"));
    EXPECT_EQ(registered_names(), (std::vector<std::string>{"Alt+Shift+T"}));
    facility.press_and_release("Ctrl+Shift+Space");
    EXPECT_EQ(toggles, 0);
    facility.press_and_release("Alt+Shift+T");
    EXPECT_EQ(toggles, 1);
}

TEST_F(ShortcutServiceTest, TakenCombinationRestoresThePrevious)
{
    // Nothing was registered before this call, so the shortcut set here is the one the restore
    // path must bring back.
    ASSERT_TRUE(service.set_shortcut("Ctrl+Shift+Space"));
    facility.taken.insert("Alt+F4");
    // The refusal comes after unregister_all has run, so the service must re-register
    // Ctrl+Shift+Space itself; the checks below show that it did and that the restored handler
    // toggles.
    auto outcome = service.set_shortcut("Alt+F4");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error_text(), "HotKey already registered: Alt+F4");
    EXPECT_EQ(registered_names(), (std::vector<std::string>{"Ctrl+Shift+Space"}));
    facility.press_and_release("Ctrl+Shift+Space");
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(to_string(*service.current()), "Ctrl+Shift+Space");
}

TEST_F(ShortcutServiceTest, InvalidTextLeavesTheCurrentShortcutAlone)
{
    ASSERT_TRUE(service.register_default());
    // A parse failure returns before the lock is taken or the facility is touched.
    auto outcome = service.set_shortcut("Ctrl+");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error_text(), "shortcut \"Ctrl+\" has no key after the last \"+\"");
    EXPECT_EQ(registered_names(), (std::vector<std::string>{"Ctrl+Shift+T"}));
}

TEST_F(ShortcutServiceTest, FailedDefaultStillAllowsALaterShortcut)
{
    facility.taken.insert("Ctrl+Shift+T");
    EXPECT_FALSE(service.register_default());
    EXPECT_FALSE(service.current());
    // After the failed default, current() is empty, so there would be nothing to restore if this
    // call failed; here it succeeds.
    ASSERT_TRUE(service.set_shortcut("Ctrl+Alt+T"));
    EXPECT_EQ(registered_names(), (std::vector<std::string>{"Ctrl+Alt+T"}));
}

TEST_F(ShortcutServiceTest, UnregisterFailureChangesNothing)
{
    ASSERT_TRUE(service.register_default());
    facility.unregister_fails = true;
    // unregister_all fails before anything is cleared, so the old registration survives.
    auto outcome = service.set_shortcut("Alt+T");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error_text(), "cannot unregister");
    EXPECT_EQ(registered_names(), (std::vector<std::string>{"Ctrl+Shift+T"}));
}

} // namespace
} // namespace quillet::shortcut
