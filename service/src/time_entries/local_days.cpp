#include "time_entries/local_days.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace quillet::service::time_entries {

namespace {
using std::chrono::system_clock;

constexpr const char* zone_folder = "/usr/share/zoneinfo/";

std::int64_t unix_seconds(system_clock::time_point at)
{
    return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Only names made of IANA characters are looked up, so a stored name can never leave the folder.
bool plausible_name(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/')
        return false;
    if (name.find("..") != std::string::npos || name.find("//") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '+' || c == '/';
    });
}

// Big-endian reads over the file's bytes; any read past the end marks the reader failed.
class byte_reader {
public:
    explicit byte_reader(const std::string& bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    std::size_t position() const { return m_at; }
    void skip(std::size_t count)
    {
        if (count > m_bytes.size() - m_at) {
            m_ok = false;
            m_at = m_bytes.size();
        } else {
            m_at += count;
        }
    }
    std::int64_t signed_int(std::size_t width)
    {
        if (width > m_bytes.size() - m_at) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[m_at + i]);
        m_at += width;
        if (width < 8 && (value & (std::uint64_t{1} << (width * 8 - 1))))
            value |= ~std::uint64_t{0} << (width * 8);
        return static_cast<std::int64_t>(value);
    }
    unsigned byte() { return static_cast<unsigned>(signed_int(1) & 0xff); }

private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

struct tzif_header {
    char version = 0;
    std::int64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

bool read_header(byte_reader& in, const std::string& bytes, tzif_header& h)
{
    if (bytes.compare(in.position(), 4, "TZif") != 0)
        return false;
    in.skip(4);
    h.version = static_cast<char>(in.byte());
    in.skip(15);
    h.isutcnt = in.signed_int(4);
    h.isstdcnt = in.signed_int(4);
    h.leapcnt = in.signed_int(4);
    h.timecnt = in.signed_int(4);
    h.typecnt = in.signed_int(4);
    h.charcnt = in.signed_int(4);
    return in.ok() && h.typecnt > 0 && h.timecnt >= 0 && h.charcnt >= 0 && h.leapcnt >= 0 && h.isstdcnt >= 0 &&
           h.isutcnt >= 0 && h.timecnt < 100'000 && h.typecnt < 256;
}

std::size_t block_size(const tzif_header& h, std::size_t time_width)
{
    return static_cast<std::size_t>(h.timecnt * time_width + h.timecnt + h.typecnt * 6 + h.charcnt +
                                    h.leapcnt * (time_width + 4) + h.isstdcnt + h.isutcnt);
}
} // namespace

std::shared_ptr<const time_zone> parse_tzif(const std::string& bytes)
{
    byte_reader in(bytes);
    tzif_header h;
    if (!read_header(in, bytes, h))
        return nullptr;
    std::size_t width = 4;
    if (h.version >= '2') {
        // The second block holds the same data with 64-bit times; the first only matters to old
        // readers.
        in.skip(block_size(h, 4));
        if (!in.ok() || !read_header(in, bytes, h))
            return nullptr;
        width = 8;
    }
    std::vector<std::int64_t> times(static_cast<std::size_t>(h.timecnt));
    for (auto& t : times)
        t = in.signed_int(width);
    std::vector<unsigned> indexes(static_cast<std::size_t>(h.timecnt));
    for (auto& i : indexes)
        i = in.byte();
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(h.typecnt));
    std::vector<bool> dst(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = in.signed_int(4);
        dst[i] = in.byte() != 0;
        in.byte();
    }
    if (!in.ok())
        return nullptr;

    auto zone = std::make_shared<time_zone>();
    // Before the first transition the first standard-time type applies.
    zone->m_initial_offset = offsets[0];
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (!dst[i]) {
            zone->m_initial_offset = offsets[i];
            break;
        }
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (indexes[i] >= offsets.size())
            return nullptr;
        if (i > 0 && times[i] <= times[i - 1])
            return nullptr;
        zone->m_transitions.push_back({times[i], offsets[indexes[i]]});
    }
    return zone;
}

std::shared_ptr<const time_zone> time_zone::utc()
{
    static const auto zone = std::make_shared<const time_zone>();
    return zone;
}

std::shared_ptr<const time_zone> time_zone::named(const std::string& name)
{
    if (name == "UTC" || !plausible_name(name))
        return utc();
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const time_zone>> loaded;
    const std::lock_guard guard(lock);
    if (const auto found = loaded.find(name); found != loaded.end())
        return found->second;
    std::ifstream file(zone_folder + name, std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    auto zone = file ? parse_tzif(bytes.str()) : nullptr;
    if (!zone)
        zone = utc();
    // Bounded: only plausible names are kept, and the zone folder holds a few hundred.
    if (loaded.size() < 1000)
        loaded.emplace(name, zone);
    return zone;
}

std::int64_t time_zone::offset_at(system_clock::time_point at) const
{
    // Beyond the last listed transition its offset holds; the system's files list them to 2037.
    const auto seconds = unix_seconds(at);
    const auto after = std::upper_bound(m_transitions.begin(), m_transitions.end(), seconds,
                                        [](std::int64_t s, const transition& t) { return s < t.at; });
    return after == m_transitions.begin() ? m_initial_offset : std::prev(after)->offset;
}

system_clock::time_point time_zone::midnight(day_number day) const
{
    const std::int64_t local = day * 86400;
    // The offset at midnight depends on the instant sought, so the guess is refined once; where the
    // two offsets disagree midnight falls in a skipped hour, and the later instant starts the day.
    const auto guess = system_clock::time_point(
        std::chrono::seconds(local - offset_at(system_clock::time_point(std::chrono::seconds(local)))));
    const auto refined = system_clock::time_point(std::chrono::seconds(local - offset_at(guess)));
    return std::max(guess, refined);
}

std::vector<day_share> split_at_midnight(const time_zone& zone, day_number first_day, system_clock::time_point started,
                                         system_clock::time_point stopped)
{
    std::vector<day_share> shares;
    if (stopped < started)
        stopped = started;
    // The first share ends at the first midnight after both the start of `first_day` and the start
    // itself: a start back-dated into the previous evening stays on its date, and a date the client
    // chose in another zone than the stored one is never left empty.
    const auto start_day = day_of(started + std::chrono::seconds(zone.offset_at(started)));
    auto edge_day = std::max(first_day, start_day) + 1;
    auto boundary = zone.midnight(edge_day);
    shares.push_back({first_day, started, std::min(stopped, boundary)});
    for (day_number day = first_day + 1; stopped > boundary; ++day) {
        const auto next = zone.midnight(++edge_day);
        shares.push_back({day, boundary, std::min(stopped, next)});
        boundary = next;
    }
    return shares;
}

} // namespace quillet::service::time_entries
