#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillet::service {

// The service's source of "now", injected so tests can move time without sleeping.
class clock {
public:
    virtual ~clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class system_clock final : public clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

std::int64_t to_unix_seconds(std::chrono::system_clock::time_point at);
// ISO-8601 UTC with milliseconds, e.g. 2026-03-05T10:00:00.000Z.
std::string to_iso8601(std::chrono::system_clock::time_point at);

} // namespace quillet::service
