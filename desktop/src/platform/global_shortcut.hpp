#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace quillet::platform {

enum class modifier : std::uint8_t {
    none = 0,
    control = 1,
    alt = 2,
    shift = 4,
    super = 8
};

constexpr modifier operator|(modifier a, modifier b)
{
    return static_cast<modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has_modifier(modifier set, modifier one)
{
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

// A parsed key combination. `key` is a canonical key name: "A".."Z", "0".."9", "F1".."F24",
// "Space", "Tab", "Enter", "Escape", "Up", "Down", "Left", "Right", "Home", "End", "PageUp",
// "PageDown", "Insert", "Delete", "Backspace", or a single punctuation character.
struct accelerator {
    modifier modifiers = modifier::none;
    std::string key;
    bool operator==(const accelerator&) const = default;
};

enum class key_state {
    pressed,
    released
};

// System-wide hot keys. The handler runs on the UI thread.
class global_shortcut {
public:
    virtual ~global_shortcut() = default;

    status register_shortcut(const accelerator& keys, std::function<void(key_state)> handler)
    {
        if (keys.key.empty()) {
            return make_error("shortcut has no key");
        }
        if (!handler) {
            return make_error("shortcut handler is empty");
        }
        return register_impl(keys, std::move(handler));
    }
    status unregister_all() { return unregister_all_impl(); }

private:
    virtual status register_impl(const accelerator& keys, std::function<void(key_state)> handler) = 0;
    virtual status unregister_all_impl() = 0;
};

} // namespace quillet::platform
