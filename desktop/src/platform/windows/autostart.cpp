/*
 * Turns start-at-login on and off for the current user through two registry values under the same
 * name. A Run entry holds the quoted executable path, and a StartupApproved entry records whether
 * the user allowed it. Enabling writes both and disabling deletes both. The enabled check reads
 * the Run entry first and then the StartupApproved state, treating missing keys or values as
 * absent rather than as errors.
 */
#include "platform/windows/autostart.hpp"

#include <windows.h>

#include <array>

#include "platform/windows/handles.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// Both codes mean the key or value does not exist, which callers treat as off or already removed,
// not as a failure.
bool is_absent(LSTATUS code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// StartupApproved entries are 12 bytes: a state byte (even: enabled, odd: disabled by
// the user) followed by zeros or the time it was disabled.
constexpr std::array<BYTE, 12> approved_enabled{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

result<unique_key> open_key(const wchar_t* path, REGSAM access, const char* what)
{
    HKEY raw = nullptr;
    // RegCreateKeyExW creates the key when it is missing, so writing works on a profile that never
    // had it.
    const LSTATUS code = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &raw, nullptr);
    if (code != ERROR_SUCCESS) {
        return system_error(std::string("cannot open ") + what, static_cast<unsigned long>(code));
    }
    return unique_key(raw);
}

status delete_value(const wchar_t* path, const std::wstring& name, const char* what)
{
    auto key = open_key(path, KEY_SET_VALUE, what);
    if (!key) {
        return key.failure();
    }
    const LSTATUS code = RegDeleteValueW(key->get(), name.c_str());
    // Deleting a value that is not there counts as success, so disabling twice works.
    if (code != ERROR_SUCCESS && !is_absent(code)) {
        return system_error(std::string("cannot remove the ") + what + " entry", static_cast<unsigned long>(code));
    }
    return ok();
}

} // namespace

run_key_autostart::run_key_autostart(std::string value_name, std::string executable)
    : m_value_name(std::move(value_name)), m_executable(std::move(executable))
{
}

std::string run_key_autostart::command_line() const
{
    // The quotes keep a path containing spaces as one program name on the command line.
    return "\"" + m_executable + "\"";
}

status run_key_autostart::enable_impl()
{
    if (m_value_name.empty() || m_executable.empty()) {
        return make_error("start at login is not configured");
    }
    const auto name = to_wide_lossy(m_value_name);
    const auto command = to_wide_lossy(command_line());
    {
        auto key = open_key(run_key, KEY_SET_VALUE, "the Run key");
        if (!key) {
            return key.failure();
        }
        // REG_SZ sizes are in bytes and include the terminating null: a 10-character command takes
        // (10 + 1) * 2 = 22 bytes.
        const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        const LSTATUS code =
            RegSetValueExW(key->get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes);
        if (code != ERROR_SUCCESS) {
            return system_error("cannot write the Run entry", static_cast<unsigned long>(code));
        }
    }
    // Writing the enabled state also overrides an earlier switch-off made in Task Manager. If this
    // write fails, the Run entry has already been written.
    auto approved = open_key(approved_key, KEY_SET_VALUE, "the StartupApproved key");
    if (!approved) {
        return approved.failure();
    }
    const LSTATUS code = RegSetValueExW(approved->get(), name.c_str(), 0, REG_BINARY, approved_enabled.data(),
                                        static_cast<DWORD>(approved_enabled.size()));
    if (code != ERROR_SUCCESS) {
        return system_error("cannot write the StartupApproved entry", static_cast<unsigned long>(code));
    }
    return ok();
}

status run_key_autostart::disable_impl()
{
    const auto name = to_wide_lossy(m_value_name);
    // Run is removed first; a failure there returns before StartupApproved is touched.
    if (auto removed = delete_value(run_key, name, "Run"); !removed) {
        return removed;
    }
    return delete_value(approved_key, name, "StartupApproved");
}

result<bool> run_key_autostart::is_enabled_impl() const
{
    const auto name = to_wide_lossy(m_value_name);
    DWORD type = 0;
    // Only existence and type are asked for, with null data and size, so a string of any length
    // passes.
    LSTATUS code = RegGetValueW(HKEY_CURRENT_USER, run_key, name.c_str(),
                                RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, nullptr, nullptr);
    if (is_absent(code)) {
        return false;
    }
    if (code != ERROR_SUCCESS) {
        return system_error("cannot read the Run entry", static_cast<unsigned long>(code));
    }
    // A user may have switched the entry off in Task Manager; then it does not start.
    std::array<BYTE, 12> state{};
    DWORD size = static_cast<DWORD>(state.size());
    code = RegGetValueW(HKEY_CURRENT_USER, approved_key, name.c_str(), RRF_RT_REG_BINARY, &type, state.data(), &size);
    // With no StartupApproved value the user never switched the entry off, so the Run entry alone
    // decides.
    if (is_absent(code)) {
        return true;
    }
    if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) {
        return system_error("cannot read the StartupApproved entry", static_cast<unsigned long>(code));
    }
    // An even state byte means enabled and an odd one means switched off, so 0x02 gives true and
    // 0x03 gives false.
    return size > 0 && (state[0] & 1) == 0;
}

} // namespace quillet::platform::windows
