/*
 * Writes and reads desktop-entry text that starts the program at login, and finds the per-user
 * autostart folder. autostart_entry quotes the executable path with exec_argument for the Exec
 * line, then escapes the result again as a string value. entry_is_enabled scans existing text for
 * Hidden or X-GNOME-Autostart-enabled inside the [Desktop Entry] group. autostart_directory picks
 * the folder from XDG_CONFIG_HOME or HOME.
 */
#include "shortcut/autostart_entry.hpp"

namespace quillet::shortcut {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // A carriage return is also stripped at the end, so lines from a file with CRLF endings
    // compare equal to their plain form.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Values of type string escape backslashes and control characters.
std::string escape_string_value(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string exec_argument(std::string_view argument)
{
    // Field codes start with "%"; a literal one is doubled, quoted or not.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument is quoted so it still appears as "" instead of vanishing.
    bool needs_quotes = argument.empty();
    for (char c : argument) {
        if (reserved.find(c) != std::string_view::npos) {
            needs_quotes = true;
        }
    }
    std::string out;
    if (needs_quotes) {
        out += '"';
    }
    // Inside quotes, double quote, backtick, dollar and backslash get a backslash; e.g. a path
    // with a space is wrapped in quotes, and "50%" becomes "50%%" quoted or not.
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
        } else if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (needs_quotes) {
        out += '"';
    }
    return out;
}

std::string autostart_entry(std::string_view display_name, const std::filesystem::path& executable)
{
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + escape_string_value(display_name) + "\n";
    // Two escapes apply in turn: the backslashes exec_argument adds are doubled by the
    // string-value escape, so a dollar in a quoted path is written as \\$ in the file.
    text += "Exec=" + escape_string_value(exec_argument(executable.string())) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool entry_is_enabled(std::string_view text)
{
    bool in_main_group = false;
    // Enabled unless a key says otherwise; once either key has disabled it, no later line
    // re-enables it.
    bool enabled = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Any other group header stops matching until [Desktop Entry] appears again.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const auto key = trim(line.substr(0, eq));
        const auto value = trim(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") {
            enabled = false;
        }
        if (key == "X-GNOME-Autostart-enabled" && value == "false") {
            enabled = false;
        }
    }
    return enabled;
}

result<std::filesystem::path> autostart_directory(std::optional<std::string_view> xdg_config_home,
                                                  std::optional<std::string_view> home)
{
    // Relative values are invalid by the base directory rules and are skipped.
    if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
        return std::filesystem::path(*xdg_config_home) / "autostart";
    }
    if (home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / ".config" / "autostart";
    }
    return make_error("cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");
}

} // namespace quillet::shortcut
