/*
 * Tests apply_visibility_mode with a fake tray icon and a fake popover window. Each fake records
 * the last visibility or taskbar-button setting it received and can be told to fail with a given
 * text. The fixture hands them out through the visibility_targets lookups, and two flags let a
 * test make either lookup return null.
 */
#include <gtest/gtest.h>

#include "shortcut/visibility_mode.hpp"

namespace quillet::shortcut {
namespace {

// Only set_visible records anything; the other tray calls succeed and are ignored.
class fake_tray final : public platform::tray_icon {
public:
    fake_tray() : tray_icon("main") {}
    // Stays empty until set_visible succeeds, so a test can tell "never set" from either value.
    std::optional<platform::visibility> state;
    // When set, set_visible fails with this text and leaves state unchanged.
    std::optional<std::string> failure;

private:
    status set_menu_impl(const std::vector<platform::tray_menu_item>&) override { return ok(); }
    status set_tooltip_impl(std::string) override { return ok(); }
    status set_icon_impl(const platform::tray_image&) override { return ok(); }
    status set_visible_impl(platform::visibility mode) override
    {
        if (failure) {
            return make_error(*failure);
        }
        state = mode;
        return ok();
    }
};

// Only the taskbar-button call records anything; every other window call succeeds without effect,
// and is_visible reports false.
class fake_window final : public platform::window {
public:
    fake_window() : window("popover") {}
    std::optional<platform::taskbar_button> button;
    std::optional<std::string> failure;

private:
    status show_impl() override { return ok(); }
    status hide_impl() override { return ok(); }
    status focus_impl() override { return ok(); }
    result<bool> is_visible_impl() const override { return false; }
    status move_to_impl(platform::position) override { return ok(); }
    result<platform::extent> outer_size_impl() const override { return platform::extent{}; }
    status set_taskbar_button_impl(platform::taskbar_button mode) override
    {
        if (failure) {
            return make_error(*failure);
        }
        button = mode;
        return ok();
    }
    status set_title_impl(std::string) override { return ok(); }
    status start_dragging_impl() override { return ok(); }
    status evaluate_script_impl(std::string) override { return ok(); }
};

struct VisibilityModeTest : ::testing::Test {
    std::shared_ptr<fake_tray> tray = std::make_shared<fake_tray>();
    std::shared_ptr<fake_window> popover = std::make_shared<fake_window>();
    bool has_tray = true;
    bool has_popover = true;
    // The lookups capture this, so flipping has_tray or has_popover inside a test changes what
    // apply_visibility_mode finds.
    visibility_targets targets{
        [this]() -> std::shared_ptr<platform::tray_icon> { return has_tray ? tray : nullptr; },
        [this]() -> std::shared_ptr<platform::window> { return has_popover ? popover : nullptr; }};
};

TEST_F(VisibilityModeTest, EachModeSetsTrayAndTaskbar)
{
    using platform::taskbar_button;
    using platform::visibility;
    // taskbar hides the tray icon, system_tray hides the taskbar button, and both shows both. All
    // cases run on the same fakes, so each one overwrites the state left by the one before.
    const std::vector<std::tuple<std::string, visibility, taskbar_button>> cases = {
        {"taskbar", visibility::hidden, taskbar_button::shown},
        {"system_tray", visibility::shown, taskbar_button::hidden},
        {"both", visibility::shown, taskbar_button::shown},
    };
    for (const auto& [mode, tray_state, button] : cases) {
        ASSERT_TRUE(apply_visibility_mode(mode, targets)) << mode;
        EXPECT_EQ(tray->state, tray_state) << mode;
        EXPECT_EQ(popover->button, button) << mode;
    }
}

TEST_F(VisibilityModeTest, UnknownModeChangesNothing)
{
    // Matching is exact and case-sensitive, so near spellings fail, and a failed parse returns
    // before either fake is touched.
    for (const auto* mode : {"tray", "", "Both", "system-tray"}) {
        auto outcome = apply_visibility_mode(mode, targets);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error_text(), "visibility mode must be taskbar, system_tray, or both");
    }
    EXPECT_FALSE(tray->state);
    EXPECT_FALSE(popover->button);
}

TEST_F(VisibilityModeTest, MissingTrayIsReported)
{
    // A missing tray fails the whole call before the popover is reached.
    has_tray = false;
    auto outcome = apply_visibility_mode("both", targets);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error_text(), "tray icon is not initialized");
    EXPECT_FALSE(popover->button);
}

TEST_F(VisibilityModeTest, MissingPopoverIsFine)
{
    // A missing popover is skipped, so the tray step alone decides success.
    has_popover = false;
    ASSERT_TRUE(apply_visibility_mode("system_tray", targets));
    EXPECT_EQ(tray->state, platform::visibility::shown);
}

TEST_F(VisibilityModeTest, FacilityFailuresCarryTheirText)
{
    // A tray failure returns at once, and the popover is never reached.
    tray->failure = "tray refused";
    EXPECT_EQ(apply_visibility_mode("both", targets).error_text(), "tray refused");
    EXPECT_FALSE(popover->button);

    tray->failure.reset();
    // taskbar sets the tray to hidden first and then fails at the taskbar button.
    popover->failure = "window refused";
    EXPECT_EQ(apply_visibility_mode("taskbar", targets).error_text(), "window refused");
    // The tray step is not undone.
    EXPECT_EQ(tray->state, platform::visibility::hidden);
}

} // namespace
} // namespace quillet::shortcut
