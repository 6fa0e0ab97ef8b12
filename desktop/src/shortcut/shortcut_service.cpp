/*
 * Keeps one global show/hide shortcut registered with the platform facility and remembers which
 * accelerator is in place. Both register_default and set_shortcut parse their text before taking
 * the mutex, then go through register_locked, which records the keys as current only when the
 * facility accepts them. set_shortcut clears every registration before trying the new keys and, if
 * the facility refuses them, makes one attempt to put the previous keys back.
 */
#include "shortcut/shortcut_service.hpp"

#include "shortcut/accelerator.hpp"

namespace quillet::shortcut {

shortcut_service::shortcut_service(platform::global_shortcut& facility, std::function<void()> toggle_popover)
    : m_facility(facility), m_toggle(std::move(toggle_popover))
{
}

status shortcut_service::register_locked(const platform::accelerator& keys)
{
    // The handler holds its own copy of the callback rather than a pointer to the service.
    auto toggle = m_toggle;
    auto registered = m_facility.register_shortcut(keys, [toggle](platform::key_state state) {
        // The facility reports the press and the release; one keystroke toggles once.
        if (state == platform::key_state::pressed && toggle) {
            toggle();
        }
    });
    if (registered) {
        m_current = keys;
    }
    return registered;
}

status shortcut_service::register_default()
{
    auto keys = parse_accelerator(default_shortcut);
    if (!keys) {
        return keys.failure();
    }
    std::lock_guard lock(m_mutex);
    return register_locked(*keys);
}

status shortcut_service::set_shortcut(std::string_view text)
{
    auto keys = parse_accelerator(text);
    if (!keys) {
        return keys.failure();
    }
    std::lock_guard lock(m_mutex);
    const auto previous = m_current;
    // If clearing fails, the old registration and m_current are both left as they were.
    if (auto cleared = m_facility.unregister_all(); !cleared) {
        return cleared;
    }
    // Reset here so that current() reports nothing if both the new registration and the restore
    // fail.
    m_current.reset();
    auto registered = register_locked(*keys);
    if (!registered && previous) {
        // Another program may own the combination; keep the user's working shortcut.
        (void)register_locked(*previous);
    }
    return registered;
}

std::optional<platform::accelerator> shortcut_service::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

} // namespace quillet::shortcut
