#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillet::shortcut {

inline constexpr std::string_view autostart_file_name = "com.quillet.time.desktop";

// One argument of an Exec line, quoted and escaped as desktop entries require.
std::string exec_argument(std::string_view argument);

// The autostart desktop entry that starts `executable` with no arguments.
std::string autostart_entry(std::string_view display_name, const std::filesystem::path& executable);

// Whether an existing entry's text still starts the program: a "Hidden=true" or
// "X-GNOME-Autostart-enabled=false" in its main group switches it off.
bool entry_is_enabled(std::string_view text);

// $XDG_CONFIG_HOME/autostart, or $HOME/.config/autostart; an error when neither is set
// to an absolute path.
result<std::filesystem::path> autostart_directory(std::optional<std::string_view> xdg_config_home,
                                                  std::optional<std::string_view> home);

} // namespace quillet::shortcut
