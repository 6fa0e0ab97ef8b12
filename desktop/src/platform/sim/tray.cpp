/*
 * Fake tray icons store the menu, tooltip, image name and visibility the shell sets, and a tray
 * system creates them and keeps each by id for lookup. Tests read that state, fire menu choices
 * and events into the callbacks from the options, and arm failures. An icon failure applies once,
 * while visibility and creation failures persist until cleared. Tooltip updates pass a gate so a
 * test can hold one in progress.
 */
#include "platform/sim/tray.hpp"

namespace quillet::platform::sim {

sim_tray_icon::sim_tray_icon(tray_options options)
    : tray_icon(options.id), m_options(std::move(options)), m_menu(m_options.menu), m_icon(m_options.image.name)
{
}

std::vector<tray_menu_item> sim_tray_icon::menu() const
{
    std::lock_guard lock(m_mutex);
    return m_menu;
}

std::string sim_tray_icon::tooltip() const
{
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}

std::string sim_tray_icon::icon_name() const
{
    std::lock_guard lock(m_mutex);
    return m_icon;
}

visibility sim_tray_icon::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int sim_tray_icon::icon_changes() const
{
    std::lock_guard lock(m_mutex);
    return m_icon_changes;
}

void sim_tray_icon::choose(const std::string& item_id)
{
    // Calls the shell's menu callback without the mutex, so the callback may change this icon.
    // With no callback the choice is ignored.
    if (m_options.on_menu_choice) {
        m_options.on_menu_choice(item_id);
    }
}

void sim_tray_icon::send_event(const tray_event& event)
{
    if (m_options.on_event) {
        m_options.on_event(event);
    }
}

void sim_tray_icon::fail_next_icon(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_icon_failure = std::move(text);
}

void sim_tray_icon::fail_visibility(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_visibility_failure = std::move(text);
}

status sim_tray_icon::set_menu_impl(const std::vector<tray_menu_item>& items)
{
    std::lock_guard lock(m_mutex);
    m_menu = items;
    return ok();
}

status sim_tray_icon::set_tooltip_impl(std::string text)
{
    // The gate is passed before the mutex is taken, so a held tooltip call blocks only itself
    // while the test keeps reading the icon's state.
    m_tooltip_gate.pass();
    std::lock_guard lock(m_mutex);
    m_tooltip = std::move(text);
    return ok();
}

status sim_tray_icon::set_icon_impl(const tray_image& image)
{
    std::lock_guard lock(m_mutex);
    if (m_icon_failure) {
        // One-shot failure: the text is moved out and cleared, so only the next set_icon fails,
        // and that call changes neither the icon name nor the change count.
        auto text = std::move(*m_icon_failure);
        m_icon_failure.reset();
        return make_error(std::move(text));
    }
    m_icon = image.name;
    ++m_icon_changes;
    return ok();
}

status sim_tray_icon::set_visible_impl(visibility mode)
{
    std::lock_guard lock(m_mutex);
    // This failure persists: every visibility change fails until the test clears it with an empty
    // optional, and m_shown keeps its value.
    if (m_visibility_failure) {
        return make_error(*m_visibility_failure);
    }
    m_shown = mode;
    return ok();
}

std::shared_ptr<sim_tray_icon> sim_tray_system::icon_for_test(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

void sim_tray_system::fail_create(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(text);
}

result<std::shared_ptr<tray_icon>> sim_tray_system::create_impl(tray_options options)
{
    std::lock_guard lock(m_mutex);
    // An armed creation failure stays until cleared, and no icon is stored while it is set.
    if (m_create_failure) {
        return make_error(*m_create_failure);
    }
    auto id = options.id;
    auto created = std::make_shared<sim_tray_icon>(std::move(options));
    // A second icon with the same id replaces the first in the map, so find returns the newer one.
    m_icons[id] = created;
    return std::shared_ptr<tray_icon>(created);
}

std::shared_ptr<tray_icon> sim_tray_system::find_impl(const std::string& id) const
{
    return icon_for_test(id);
}

} // namespace quillet::platform::sim
