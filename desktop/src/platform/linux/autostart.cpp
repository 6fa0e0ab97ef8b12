/*
 * Implements start at login on Linux through an XDG autostart entry file. for_current_user
 * resolves the autostart folder from XDG_CONFIG_HOME and HOME, and this program's path from
 * /proc/self/exe. enable creates the folder and writes the entry through a temporary file and a
 * rename. disable deletes the entry, and is_enabled reads it back and leaves the verdict to
 * entry_is_enabled.
 */
#include "platform/linux/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/handles.hpp"
#include "shortcut/autostart_entry.hpp"

namespace quillet::shortcut {

namespace {

constexpr std::string_view display_name = "Quillet Time";

std::optional<std::string_view> env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::string describe(const std::filesystem::path& path, int code)
{
    return path.string() + ": " + std::strerror(code);
}

// Writes the file next to its final name and renames it over, so a crash never leaves a
// half-written entry.
status write_atomically(const std::filesystem::path& target, std::string_view text)
{
    auto temp = target;
    // mkstemp replaces the six X's in place with a unique suffix and creates the file exclusively,
    // so it needs this writable copy of the name.
    temp += ".tmp-XXXXXX";
    std::string name = temp.string();
    platform::linux_backend::unique_fd file(::mkstemp(name.data()));
    const int fd = file.get();
    if (!file) {
        return make_error(describe(temp, errno));
    }
    // On a write failure the descriptor is closed before the partial temp file is unlinked, and
    // the error names the temp file.
    if (const int code = platform::linux_backend::write_all(fd, text); code != 0) {
        file.reset();
        ::unlink(name.c_str());
        return make_error(describe(name, code));
    }
    ::fchmod(fd, 0644);
    // fsync comes before the rename so the entry's bytes are on disk before it takes the final
    // name. A failed fsync or close still removes the temp file.
    if (::fsync(fd) != 0 || file.close() != 0) {
        const int code = errno;
        ::unlink(name.c_str());
        return make_error(describe(name, code));
    }
    // rename replaces an existing entry in one step, so a reader sees either the old file or the
    // new one.
    if (::rename(name.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(name.c_str());
        return make_error(describe(target, code));
    }
    return ok();
}

} // namespace

xdg_autostart::xdg_autostart(std::filesystem::path directory, std::filesystem::path executable)
    : m_directory(std::move(directory)), m_entry(m_directory / autostart_file_name), m_executable(std::move(executable))
{
}

result<std::unique_ptr<xdg_autostart>> xdg_autostart::for_current_user()
{
    auto directory = autostart_directory(env("XDG_CONFIG_HOME"), env("HOME"));
    if (!directory) {
        return directory.failure();
    }
    std::error_code error;
    // The resolved path of the running binary is what the entry will launch.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return make_error("cannot find this program's path: " + error.message());
    }
    return std::make_unique<xdg_autostart>(std::move(*directory), std::move(executable));
}

status xdg_autostart::enable_impl()
{
    std::error_code error;
    std::filesystem::create_directories(m_directory, error);
    if (error) {
        return make_error(m_directory.string() + ": " + error.message());
    }
    return write_atomically(m_entry, autostart_entry(display_name, m_executable));
}

status xdg_autostart::disable_impl()
{
    // An entry that is already gone (ENOENT) counts as disabled, so calling disable twice
    // succeeds.
    if (::unlink(m_entry.c_str()) != 0 && errno != ENOENT) {
        return make_error(describe(m_entry, errno));
    }
    return ok();
}

result<bool> xdg_autostart::is_enabled_impl() const
{
    std::ifstream file(m_entry, std::ios::binary);
    if (!file) {
        // A missing entry reads as disabled. Any other failure to open it is reported as an error.
        if (errno == ENOENT || !std::filesystem::exists(m_entry)) {
            return false;
        }
        return make_error(describe(m_entry, errno));
    }
    std::ostringstream text;
    text << file.rdbuf();
    return entry_is_enabled(text.str());
}

} // namespace quillet::shortcut
