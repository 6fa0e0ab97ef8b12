/*
 * Declares the tray-icon interface the shell programs against. tray_system::create checks the
 * options before handing them to a backend's create_impl. Each tray_icon setter validates its
 * input before calling the matching private _impl, so backends only see checked data. Menus are
 * lists of tray_menu_item values, images are borrowed name and PNG byte views, and clicks and
 * pointer events come back as tray_event values through the handlers in tray_options.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/geometry.hpp"

namespace quillet::platform {

enum class menu_item_kind {
    action,
    separator
};
enum class enablement {
    disabled,
    enabled
};

// Separators carry no id or text; only action items need a non-empty id, which set_menu checks.
// The defaulted == compares all four fields, so two menus match only item for item.
struct tray_menu_item {
    menu_item_kind kind = menu_item_kind::action;
    std::string id;
    std::string text;
    enablement state = enablement::enabled;
    bool operator==(const tray_menu_item&) const = default;

    static tray_menu_item action(std::string id, std::string text, enablement state)
    {
        return tray_menu_item{menu_item_kind::action, std::move(id), std::move(text), state};
    }
    static tray_menu_item separator() { return tray_menu_item{menu_item_kind::separator, {}, {}, enablement::enabled}; }
};

// An icon image: a name the backend may cache the decoded image under, and the PNG bytes
// (which must outlive the tray, e.g. compiled into the executable).
struct tray_image {
    std::string_view name;
    std::span<const std::uint8_t> png;
};

enum class tray_event_kind {
    click,
    double_click,
    enter,
    move,
    leave
};
enum class mouse_button {
    left,
    right,
    middle
};
enum class button_state {
    down,
    up
};

struct tray_event {
    tray_event_kind kind = tray_event_kind::click;
    mouse_button button = mouse_button::left;
    button_state state = button_state::up;
    // The icon's rectangle on screen, physical pixels.
    rect icon_rect{};
    position pointer{};
};

// One notification-area icon. Calls may come from any thread; the backend carries them
// out on the UI thread.
class tray_icon {
public:
    virtual ~tray_icon() = default;

    const std::string& id() const { return m_id; }

    // The whole list is rejected at the first action item with an empty id, and set_menu_impl is
    // not called, so the backend's menu stays as it was.
    status set_menu(const std::vector<tray_menu_item>& items)
    {
        for (const auto& item : items) {
            if (item.kind == menu_item_kind::action && item.id.empty()) {
                return make_error("menu item id is empty");
            }
        }
        return set_menu_impl(items);
    }
    status set_tooltip(std::string_view text) { return set_tooltip_impl(std::string(text)); }
    status set_icon(const tray_image& image)
    {
        // For example, an image named "idle" with no bytes fails with "tray image idle is empty".
        if (image.png.empty()) {
            return make_error("tray image " + std::string(image.name) + " is empty");
        }
        return set_icon_impl(image);
    }
    status set_visible(visibility mode) { return set_visible_impl(mode); }

protected:
    explicit tray_icon(std::string id) : m_id(std::move(id)) {}

private:
    virtual status set_menu_impl(const std::vector<tray_menu_item>& items) = 0;
    virtual status set_tooltip_impl(std::string text) = 0;
    virtual status set_icon_impl(const tray_image& image) = 0;
    virtual status set_visible_impl(visibility mode) = 0;

    std::string m_id;
};

struct tray_options {
    std::string id;
    tray_image image;
    std::vector<tray_menu_item> menu;
    // Both handlers are called on the UI thread.
    std::function<void(const std::string& item_id)> on_menu_choice;
    std::function<void(const tray_event& event)> on_event;
};

class tray_system {
public:
    virtual ~tray_system() = default;

    result<std::shared_ptr<tray_icon>> create(tray_options options)
    {
        if (options.id.empty()) {
            return make_error("tray icon id is empty");
        }
        if (options.image.png.empty()) {
            return make_error("tray image is empty");
        }
        // Duplicate ids are detected through the backend's find_impl, so a backend's find has to
        // report every live icon for this check to hold. Checks run in order: empty id, empty
        // image, then duplicate.
        if (find(options.id)) {
            return make_error("a tray icon with id " + options.id + " already exists");
        }
        return create_impl(std::move(options));
    }
    std::shared_ptr<tray_icon> find(std::string_view id) const { return find_impl(std::string(id)); }

private:
    virtual result<std::shared_ptr<tray_icon>> create_impl(tray_options options) = 0;
    virtual std::shared_ptr<tray_icon> find_impl(const std::string& id) const = 0;
};

} // namespace quillet::platform
