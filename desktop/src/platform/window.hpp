#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/geometry.hpp"

namespace quillet::platform {

enum class decorations {
    none,
    title_bar_and_border
};
enum class stacking {
    normal,
    always_on_top
};
enum class taskbar_button {
    shown,
    hidden
};
enum class close_decision {
    allow,
    refuse
};

struct window_options {
    std::string label;
    // Path inside the embedded asset set, for example "app.html".
    std::string content_path;
    std::string title;
    extent inner_size{};
    std::optional<extent> min_inner_size;
    visibility initial = visibility::hidden;
    decorations frame = decorations::title_bar_and_border;
    stacking level = stacking::normal;
    taskbar_button taskbar = taskbar_button::shown;
};

enum class frame_kind {
    main,
    sub
};

// One message posted by a page on the web view's native message channel.
struct web_message {
    std::string window_label;
    // Scheme, host and port of the page that posted it, e.g. "quillet://localhost".
    std::string origin;
    frame_kind frame = frame_kind::main;
    std::string body;
};

// A top-level window with one web view. Every call may be made from any thread; the
// backend runs it on the UI thread and waits for the outcome.
class window {
public:
    virtual ~window() = default;

    const std::string& label() const { return m_label; }

    status show() { return show_impl(); }
    status hide() { return hide_impl(); }
    status focus() { return focus_impl(); }
    result<bool> is_visible() const { return is_visible_impl(); }
    // Moves the outer top-left corner, in physical pixels.
    status move_to(position where) { return move_to_impl(where); }
    result<extent> outer_size() const { return outer_size_impl(); }
    status set_taskbar_button(taskbar_button mode) { return set_taskbar_button_impl(mode); }
    status set_title(std::string_view title) { return set_title_impl(std::string(title)); }
    // Starts a window-system move driven by the pointer, as a title bar does.
    status start_dragging() { return start_dragging_impl(); }
    // Runs script text in the window's main frame. The caller builds the text; values
    // from outside must be JSON-encoded before they are spliced into it.
    status evaluate_script(std::string_view script)
    {
        if (script.empty()) {
            return make_error("script is empty");
        }
        return evaluate_script_impl(std::string(script));
    }

protected:
    explicit window(std::string label) : m_label(std::move(label)) {}

private:
    virtual status show_impl() = 0;
    virtual status hide_impl() = 0;
    virtual status focus_impl() = 0;
    virtual result<bool> is_visible_impl() const = 0;
    virtual status move_to_impl(position where) = 0;
    virtual result<extent> outer_size_impl() const = 0;
    virtual status set_taskbar_button_impl(taskbar_button mode) = 0;
    virtual status set_title_impl(std::string title) = 0;
    virtual status start_dragging_impl() = 0;
    virtual status evaluate_script_impl(std::string script) = 0;

    std::string m_label;
};

struct window_handlers {
    // Called on the UI thread for every message a page posts.
    std::function<void(const web_message&)> on_message;
    // Asked on the UI thread when the user or the window system asks to close the window.
    std::function<close_decision(window&)> on_close_requested;
};

// Creates and finds the shell's windows.
class window_system {
public:
    virtual ~window_system() = default;

    result<std::shared_ptr<window>> create(const window_options& options, window_handlers handlers)
    {
        if (options.label.empty()) {
            return make_error("window label is empty");
        }
        if (options.inner_size.width <= 0 || options.inner_size.height <= 0) {
            return make_error("window size must be positive");
        }
        if (find(options.label)) {
            return make_error("a window labelled " + options.label + " already exists");
        }
        return create_impl(options, std::move(handlers));
    }
    std::shared_ptr<window> find(std::string_view label) const { return find_impl(std::string(label)); }
    // The work area (the monitor less the panels and docks the desktop reserves) of the
    // monitor containing `point`, or of the nearest monitor, in physical pixels.
    result<rect> work_area_at(position point) const { return work_area_at_impl(point); }

private:
    virtual result<std::shared_ptr<window>> create_impl(const window_options& options, window_handlers handlers) = 0;
    virtual std::shared_ptr<window> find_impl(const std::string& label) const = 0;
    virtual result<rect> work_area_at_impl(position point) const = 0;
};

} // namespace quillet::platform
