/*
 * Builds the device description from what the environment and helper programs returned, using pure
 * functions, plus the small text helpers they share. On Windows the machine name comes from
 * COMPUTERNAME, then hostname.exe, then a fixed label, and the version comes from the output of
 * "ver". On Linux it comes from a host name and the VERSION_ID line of os-release. Helper output
 * is used only after exit code 0 and a UTF-8 check, and it is trimmed of ASCII white space.
 * read_windows_device_info is the one function here that touches the live system.
 */
#include "platform/device_info.hpp"

#include <cstdlib>

namespace quillet {

namespace {

bool is_white_space(unsigned char c)
{
    // Space plus the ASCII controls tab through carriage return (tab, line feed, vertical tab,
    // form feed, carriage return). Bytes 0x80 and above never count, so UTF-8 sequences at the
    // ends stay whole.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The trimmed standard output of a helper program that started, exited with 0 and
// printed UTF-8; nullopt otherwise.
std::optional<std::string> usable_output(const result<platform::process_output>& run)
{
    // A failed start, a non-zero exit or invalid bytes all give nullopt, so the caller moves on to
    // its next source.
    if (!run || run->exit_code != 0 || !is_valid_utf8(run->standard_output)) {
        return std::nullopt;
    }
    return trim_white_space(run->standard_output);
}

} // namespace

std::string trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Trims from both ends. An input made only of white space stops with begin == end and yields
    // an empty string; e.g. " \r\n" gives "".
    while (begin < end && is_white_space(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && is_white_space(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The lead byte sets the sequence length and keeps its payload bits: 110xxxxx starts 2
        // bytes, 1110xxxx 3, 11110xxx 4. A stray continuation byte (10xxxxxx) or a byte from 0xF8
        // up is rejected.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms are rejected. For example, C0 80 decodes to 0, which is below 0x80, so it
        // fails even though its bytes are well shaped. Code points past 0x10FFFF and UTF-16
        // surrogates fail too.
        const bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

json to_json(const device_info& info)
{
    json out = json::object();
    out["machineName"] = info.machine_name;
    out["osName"] = info.os_name;
    // A missing version is sent as JSON null rather than dropped, so the key is always present.
    out["osVersion"] = info.os_version ? json(*info.os_version) : json(nullptr);
    out["architecture"] = info.architecture;
    return out;
}

std::optional<std::string> windows_version_from_ver(std::string_view ver_output)
{
    constexpr std::string_view marker = "Version ";
    const auto at = ver_output.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    auto rest = ver_output.substr(at + marker.size());
    // With trimmed input ending in "[Version 10.0.22631.4317]", the text after the marker loses
    // its closing ']' and gives "10.0.22631.4317".
    while (!rest.empty() && rest.back() == ']') {
        rest.remove_suffix(1);
    }
    return trim_white_space(rest);
}

device_info windows_device_info(const std::optional<std::string>& computername_variable,
                                const result<platform::process_output>& hostname_run,
                                const result<platform::process_output>& ver_run)
{
    device_info info;
    info.os_name = "Windows";
    // COMPUTERNAME wins when it holds anything besides white space, and it is stored untrimmed.
    // Otherwise the usable hostname.exe output is used, and only when both fail does the fixed
    // label apply.
    if (computername_variable && !trim_white_space(*computername_variable).empty()) {
        info.machine_name = *computername_variable;
    } else if (auto host = usable_output(hostname_run)) {
        info.machine_name = *host;
    } else {
        info.machine_name = "This computer";
    }
    // Empty ver output leaves os_version unset, and so does output without "Version ".
    if (auto ver = usable_output(ver_run); ver && !ver->empty()) {
        info.os_version = windows_version_from_ver(*ver);
    }
    return info;
}

std::optional<std::string> os_release_version_id(std::string_view text)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        constexpr std::string_view key = "VERSION_ID=";
        // rfind at position 0 is a prefix test: only lines that start with VERSION_ID= match, and
        // the first such line decides the result.
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        std::string value = trim_white_space(std::string_view(line).substr(key.size()));
        // One pair of matching quotes is stripped, so "22.04" in double or single quotes gives
        // 22.04. A lone or mismatched quote is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // An empty value, such as a pair of quotes with nothing inside, counts as absent.
        if (value.empty() || !is_valid_utf8(value)) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

device_info linux_device_info(const std::string& host_name, const std::optional<std::string>& os_release_text)
{
    device_info info;
    info.os_name = "Linux";
    const auto trimmed = trim_white_space(host_name);
    // A blank or non-UTF-8 host name becomes the fixed label. A valid name is stored trimmed.
    info.machine_name = trimmed.empty() || !is_valid_utf8(trimmed) ? "This computer" : trimmed;
    info.os_version = os_release_text ? os_release_version_id(*os_release_text) : std::nullopt;
    return info;
}

device_info read_windows_device_info(platform::process_runner& runner)
{
    const char* computername = std::getenv("COMPUTERNAME");
    // Both helper programs run on every call, even when COMPUTERNAME already settles the name,
    // because all three arguments are evaluated first.
    return windows_device_info(computername ? std::optional<std::string>(computername) : std::nullopt,
                               runner.run("hostname.exe", {}), runner.run("cmd.exe", {"/C", "ver"}));
}

} // namespace quillet
