/*
 * Test doubles for the tray. sim_tray_system creates sim_tray_icon objects and keeps them by id,
 * so a test can fetch the icon the shell made with icon_for_test. Each icon stores the menu,
 * tooltip, image name, visibility and icon-change count the shell last set through tray_icon's
 * checked setters. It also holds optional failure texts for icon and visibility changes. Both
 * classes guard their state with their own mutex, so shell and test may call from different
 * threads.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/gate.hpp"
#include "platform/tray.hpp"

// Tray icons that record their menu, tooltip and image and take clicks from a test.
namespace quillet::platform::sim {

class sim_tray_icon final : public tray_icon {
public:
    explicit sim_tray_icon(tray_options options);

    std::vector<tray_menu_item> menu() const;
    std::string tooltip() const;
    std::string icon_name() const;
    visibility shown() const;
    int icon_changes() const;

    void choose(const std::string& item_id);
    void send_event(const tray_event& event);
    void fail_next_icon(std::string text);
    void fail_visibility(std::optional<std::string> text);
    // Holds set_tooltip calls before they store their text.
    sim_gate& tooltip_gate() { return m_tooltip_gate; }

private:
    status set_menu_impl(const std::vector<tray_menu_item>& items) override;
    status set_tooltip_impl(std::string text) override;
    status set_icon_impl(const tray_image& image) override;
    status set_visible_impl(visibility mode) override;

    mutable std::mutex m_mutex;
    tray_options m_options;
    std::vector<tray_menu_item> m_menu;
    std::string m_tooltip;
    std::string m_icon;
    int m_icon_changes = 0;
    visibility m_shown = visibility::shown;
    std::optional<std::string> m_icon_failure;
    std::optional<std::string> m_visibility_failure;
    // A test can hold this gate to pause a set_tooltip call before the new text is stored.
    sim_gate m_tooltip_gate;
};

class sim_tray_system final : public tray_system {
public:
    std::shared_ptr<sim_tray_icon> icon_for_test(const std::string& id) const;
    void fail_create(std::optional<std::string> text);

private:
    result<std::shared_ptr<tray_icon>> create_impl(tray_options options) override;
    std::shared_ptr<tray_icon> find_impl(const std::string& id) const override;

    mutable std::mutex m_mutex;
    // Keyed by tray_options::id; tray_system::create refuses an id that find already reports, so a
    // new icon does not replace a live one here.
    std::map<std::string, std::shared_ptr<sim_tray_icon>> m_icons;
    std::optional<std::string> m_create_failure;
};

} // namespace quillet::platform::sim
