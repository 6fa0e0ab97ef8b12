/*
 * Converts between YYYY-MM-DD text, day numbers and instants, all in UTC. Parsing checks the
 * fields, converts the date to a day number and back, and rejects any date the round trip changes.
 * parse_date also limits days to the accepted range. The weekday and week-start helpers are
 * modular arithmetic on day numbers.
 */
#include "common/dates.hpp"

#include <cstdio>

namespace quillet::service {

namespace {
// Days from civil and back (proleptic Gregorian), after Howard Hinnant's public-domain algorithms.
day_number days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the shifted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(day_number z, int& year, unsigned& month, unsigned& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    // The bounds are checked first, so short text fails instead of reading past its end.
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<day_number> civil_day(std::string_view text)
{
    int y = 0, m = 0, d = 0;
    // Only the first 10 characters are checked here: parse_date demands exactly 10, while
    // parse_iso8601 reads the time that follows them.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, m) || !digits(text, 8, 2, d))
        return std::nullopt;
    // Day 31 passes here for every month, so 2023-02-30 gets through, becomes 2023-03-02 in the
    // round trip and is refused.
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const auto day = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    // A day past the end of its month rolls over; the round trip catches it.
    int ry = 0;
    unsigned rm = 0, rd = 0;
    civil_from_days(day, ry, rm, rd);
    if (ry != y || static_cast<int>(rm) != m || static_cast<int>(rd) != d)
        return std::nullopt;
    return day;
}
} // namespace

std::optional<day_number> parse_date(std::string_view text)
{
    if (text.size() != 10)
        return std::nullopt;
    const auto day = civil_day(text);
    if (!day)
        return std::nullopt;
    static const day_number first = *civil_day(earliest_date);
    static const day_number last = *civil_day(latest_date);
    if (*day < first || *day > last)
        return std::nullopt;
    return day;
}

std::string format_date(day_number day)
{
    int y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(day, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
    return text;
}

day_number day_of(std::chrono::system_clock::time_point at)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    // Rounds down for instants before 1970: one second before the epoch gives (-1 - 86399) / 86400
    // = -1, which is 1969-12-31.
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

int iso_weekday(day_number day)
{
    // 1970-01-01 was a Thursday.
    const auto shifted = ((day + 3) % 7 + 7) % 7;
    // Day 0 gives shifted 3, so weekday 4; the second modulo keeps negative days in the range 0 to
    // 6.
    return static_cast<int>(shifted) + 1;
}

day_number week_start(day_number day, int week_start_day)
{
    // Day 0 is a Thursday (4), so with weeks starting on Monday (1) it steps back (4 - 1 + 7) % 7
    // = 3 days, to day -3, 1969-12-29.
    return day - ((iso_weekday(day) - week_start_day + 7) % 7);
}

std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view text)
{
    const auto day = civil_day(text);
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!day || text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        if (!digits(text, at + 1, 3, ms))
            return std::nullopt;
        at += 4;
    }
    // The text must end with Z, straight after an optional three-digit fraction; a seconds value
    // of 60 is accepted.
    if (at + 1 != text.size() || text[at] != 'Z' || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    // Years are not limited to the accepted range here; 1970-01-01T00:00:01.500Z gives 1500 ms.
    const std::int64_t total_ms = ((*day * 24 + h) * 60 + mi) * 60'000LL + s * 1000LL + ms;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(total_ms));
}

} // namespace quillet::service
