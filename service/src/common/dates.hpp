#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::service {

// Calendar dates are handled as whole days since 1970-01-01, so ranges and weeks are plain arithmetic.
using day_number = std::int64_t;

// The earliest and latest dates the service accepts for recorded time.
inline constexpr std::string_view earliest_date = "1970-01-01";
inline constexpr std::string_view latest_date = "2100-12-31";

// Strict YYYY-MM-DD of a real calendar day between earliest_date and latest_date.
std::optional<day_number> parse_date(std::string_view text);
std::string format_date(day_number day);
// The UTC calendar day of an instant.
day_number day_of(std::chrono::system_clock::time_point at);
// 1 = Monday … 7 = Sunday.
int iso_weekday(day_number day);
// The first day of the week holding `day`, for weeks starting on `week_start_day` (1 = Monday).
day_number week_start(day_number day, int week_start_day);

// Reads the service's own instants (YYYY-MM-DDTHH:MM:SS[.mmm]Z).
std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view text);

} // namespace quillet::service
