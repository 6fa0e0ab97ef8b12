#pragma once

#include "common/dates.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet::service::time_entries {

// A named time zone's offsets from UTC, read from the system's zone files (TZif). An unknown or
// malformed name reads as UTC, so a bad setting moves day boundaries but never refuses a stop.
class time_zone {
public:
    // The zone named `name` (an IANA name such as "Australia/Sydney"), loaded once and shared.
    static std::shared_ptr<const time_zone> named(const std::string& name);
    static std::shared_ptr<const time_zone> utc();

    // Seconds to add to UTC to get local time at `at`.
    std::int64_t offset_at(std::chrono::system_clock::time_point at) const;
    // The instant local midnight starts `day`. Where a change of offset skips midnight, the first
    // instant of the day.
    std::chrono::system_clock::time_point midnight(day_number day) const;

private:
    struct transition {
        std::int64_t at; // Unix seconds
        std::int64_t offset;
    };
    std::int64_t m_initial_offset = 0;
    std::vector<transition> m_transitions;

    friend std::shared_ptr<const time_zone> parse_tzif(const std::string& bytes);
};

// Reads a TZif file's contents; null when they are not one.
std::shared_ptr<const time_zone> parse_tzif(const std::string& bytes);

// One calendar date's share of a timer run.
struct day_share {
    day_number day;
    std::chrono::system_clock::time_point from;
    std::chrono::system_clock::time_point to;
};

// Splits the run [started, stopped) of an entry dated `first_day` at local midnights in `zone`: the
// first share, on `first_day`, lasts until the first midnight that ends both `first_day` and the
// local day the run started on; each later midnight the run passes starts a share on the next date.
// A run that ends on or before the first such midnight is one share, so a stop exactly at midnight
// makes no empty share.
std::vector<day_share> split_at_midnight(const time_zone& zone, day_number first_day,
                                         std::chrono::system_clock::time_point started,
                                         std::chrono::system_clock::time_point stopped);

} // namespace quillet::service::time_entries
