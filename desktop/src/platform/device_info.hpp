#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/process_runner.hpp"

namespace quillet {

struct device_info {
    std::string machine_name;
    std::string os_name;
    std::optional<std::string> os_version;
    std::string architecture = "x86_64";
};

// Serialised in the contract's field order: machineName, osName, osVersion, architecture.
json to_json(const device_info& info);

// The Windows rules, as a pure function of what the environment and the two helper
// programs ("hostname.exe", and "cmd.exe" with "/C" "ver") gave.
device_info windows_device_info(const std::optional<std::string>& computername_variable,
                                const result<platform::process_output>& hostname_run,
                                const result<platform::process_output>& ver_run);

// The version number in the output of "ver", e.g. "10.0.22631.4317"; nullopt without
// "Version ".
std::optional<std::string> windows_version_from_ver(std::string_view ver_output);

// Linux: the host name, "Linux", VERSION_ID of os-release (nullopt when absent).
device_info linux_device_info(const std::string& host_name, const std::optional<std::string>& os_release_text);
std::optional<std::string> os_release_version_id(std::string_view os_release_text);

// Reads the running Windows system: COMPUTERNAME and the two helper programs.
device_info read_windows_device_info(platform::process_runner& runner);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
std::string trim_white_space(std::string_view text);

} // namespace quillet
