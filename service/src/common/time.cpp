/*
 * Converts instants to Unix seconds and to ISO-8601 UTC text with milliseconds.
 */
#include "common/time.hpp"

#include <cstdio>
#include <ctime>

namespace quillet::service {

std::int64_t to_unix_seconds(std::chrono::system_clock::time_point at)
{
    // Truncates toward zero, so any part of a second is dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

std::string to_iso8601(std::chrono::system_clock::time_point at)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    // gmtime_r is the POSIX reentrant form, so concurrent callers do not share a static result.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

} // namespace quillet::service
