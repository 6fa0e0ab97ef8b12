/*
 * Turns a timer snapshot into tray menu rows and tooltip text, and parses a chosen item id back
 * into a menu choice. build_menu and interpret_choice use the same id constants, so every action
 * id the menu emits maps back to one choice kind. The functions are pure and keep no state.
 */
#include "tray/tray_model.hpp"

#include <cstdio>

namespace quillet::tray {

namespace {

constexpr std::string_view open_quote = "\u201C";
constexpr std::string_view close_quote = "\u201D";

// Builds verb, a space, then the text inside curly quotes; the reserve leaves room for the space
// and both quote marks.
std::string quoted(std::string_view verb, std::string_view text)
{
    std::string out;
    out.reserve(verb.size() + text.size() + 8);
    out.append(verb).append(" ").append(open_quote).append(text).append(close_quote);
    return out;
}

} // namespace

std::vector<platform::tray_menu_item> build_menu(const timer_snapshot& snapshot)
{
    std::vector<platform::tray_menu_item> items;
    // Four fixed rows besides the favourites: toggle, separator, open and quit.
    items.reserve(snapshot.recents.size() + 4);

    std::string first_text;
    // Recording shows a stop line; idle shows a caption when favourites exist, otherwise a notice
    // that there are none.
    if (snapshot.recording) {
        first_text = quoted("Stop", snapshot.label ? std::string_view(*snapshot.label) : "current timer");
    } else if (!snapshot.recents.empty()) {
        first_text = "Start a favourite:";
    } else {
        first_text = "No favourites available";
    }
    // The top row is enabled only while recording and favourites only while idle, so when idle the
    // top row is a disabled caption.
    const auto while_recording = snapshot.recording ? platform::enablement::enabled : platform::enablement::disabled;
    const auto while_idle = snapshot.recording ? platform::enablement::disabled : platform::enablement::enabled;
    items.push_back(
        platform::tray_menu_item::action(std::string(toggle_item_id), std::move(first_text), while_recording));

    for (const auto& recent : snapshot.recents) {
        // The id is the prefix plus the favourite's id, e.g. "recent:b:c", which interpret_choice
        // splits back after the first "recent:".
        items.push_back(platform::tray_menu_item::action(std::string(recent_item_prefix) + recent.id,
                                                         quoted("Start", recent.label), while_idle));
    }

    items.push_back(platform::tray_menu_item::separator());
    items.push_back(platform::tray_menu_item::action(std::string(open_item_id), "Open " + std::string(display_name),
                                                     platform::enablement::enabled));
    items.push_back(platform::tray_menu_item::action(std::string(quit_item_id), "Quit", platform::enablement::enabled));
    return items;
}

std::string format_elapsed(std::uint64_t seconds)
{
    // Example: 3723 gives 1 hour, 2 minutes, 3 seconds, printed as "1:02:03".
    const auto hours = seconds / 3600;
    const auto minutes = (seconds % 3600) / 60;
    const auto secs = seconds % 60;
    // 48 bytes holds the largest 64-bit hour count (20 digits) plus ":mm:ss" and the terminator.
    char buffer[48];
    if (hours > 0) {
        std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(secs));
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(secs));
    }
    return buffer;
}

std::string tooltip_text(const timer_snapshot& snapshot)
{
    std::string text(display_name);
    if (snapshot.recording) {
        // Elapsed time is appended only while recording; when idle the tooltip is the display name
        // alone.
        text.append(" \u2014 ").append(format_elapsed(snapshot.elapsed_seconds));
    }
    return text;
}

menu_choice interpret_choice(std::string_view item_id)
{
    if (item_id == toggle_item_id) {
        return {choice_kind::toggle_timer, {}};
    }
    // Tested after the exact toggle match; the rest after the prefix is kept whole, so "recent:"
    // alone gives an empty id.
    if (item_id.starts_with(recent_item_prefix)) {
        return {choice_kind::resume_recent, std::string(item_id.substr(recent_item_prefix.size()))};
    }
    if (item_id == open_item_id) {
        return {choice_kind::open_web_app, {}};
    }
    if (item_id == quit_item_id) {
        return {choice_kind::quit, {}};
    }
    // The default choice is unknown with an empty id, which covers empty and mismatched-case ids.
    return {};
}

} // namespace quillet::tray
