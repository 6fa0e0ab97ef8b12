#pragma once

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "platform/autostart.hpp"

namespace quillet::shortcut {

// Start at login through an XDG autostart entry ("com.quillet.time.desktop") that starts
// `executable` with no arguments.
class xdg_autostart final : public platform::autostart {
public:
    xdg_autostart(std::filesystem::path directory, std::filesystem::path executable);

    // The current user's autostart folder and this process's executable.
    static result<std::unique_ptr<xdg_autostart>> for_current_user();

    const std::filesystem::path& entry_path() const { return m_entry; }

private:
    status enable_impl() override;
    status disable_impl() override;
    result<bool> is_enabled_impl() const override;

    std::filesystem::path m_directory;
    std::filesystem::path m_entry;
    std::filesystem::path m_executable;
};

} // namespace quillet::shortcut
