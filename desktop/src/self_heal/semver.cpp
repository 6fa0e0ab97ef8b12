/*
 * Parses semantic-version text into a version and orders versions by precedence. parse_version
 * strips an optional "v", then checks and drops build metadata after the first "+". It then
 * collects pre-release identifiers after the first "-" and requires exactly three dot-separated
 * numeric core parts. The digit and identifier predicates and split are shared by parsing and by
 * the comparison.
 */
#include "self_heal/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quillet::self_heal {

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool parse_number(std::string_view s, std::uint64_t& out)
{
    // Leading zeros are refused, so "0" is valid but "01" is not; the pre-release comparison
    // relies on this when it treats the longer digit string as the larger number.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) {
        return false;
    }
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars fails with result_out_of_range above the uint64 maximum, so
    // "99999999999999999999" is refused instead of wrapping.
    return ec == std::errc{} && ptr == s.data() + s.size();
}

// Always yields at least one part: "" gives one empty part and "a..b" gives an empty middle part,
// which callers then reject through identifier_chars or parse_number.
std::vector<std::string_view> split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        s = s.substr(at + 1);
    }
}

} // namespace

std::strong_ordering version::operator<=>(const version& other) const
{
    if (auto c = major <=> other.major; c != 0) {
        return c;
    }
    if (auto c = minor <=> other.minor; c != 0) {
        return c;
    }
    if (auto c = patch <=> other.patch; c != 0) {
        return c;
    }
    // A pre-release comes before the release itself.
    if (pre_release.empty() != other.pre_release.empty()) {
        // For example 1.0.0-rc.1 < 1.0.0, while two versions that both lack a pre-release fall
        // through to the loop and compare equal.
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
        const auto& a = pre_release[i];
        const auto& b = other.pre_release[i];
        const bool a_numeric = all_digits(a);
        const bool b_numeric = all_digits(b);
        if (a_numeric && b_numeric) {
            // For example beta.11 against beta.2: the sizes 2 and 1 decide it before the text
            // compare, which alone would put "11" below "2".
            if (auto c = a.size() <=> b.size(); c != 0) {
                return c; // no leading zeros, so the longer number is larger
            }
            if (auto c = a.compare(b) <=> 0; c != 0) {
                return c;
            }
        } else if (a_numeric != b_numeric) {
            // A numeric identifier ranks below an alphanumeric one, so alpha.1 < alpha.beta.
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a.compare(b) <=> 0; c != 0) {
            return c;
        }
    }
    // When every shared identifier is equal, the longer list is greater, so alpha < alpha.1.
    return pre_release.size() <=> other.pre_release.size();
}

result<version> parse_version(std::string_view text)
{
    // The message quotes at most 64 characters of the input.
    const auto invalid = make_error("not a semantic version: \"" + std::string(text.substr(0, 64)) + "\"");
    auto rest = text;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) {
        rest.remove_prefix(1);
    }
    // "+" is handled before "-", so a hyphen inside build metadata such as "1.2.3+build-7" is not
    // taken as a pre-release marker.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!identifier_chars(part)) {
                return invalid;
            }
        }
        rest = rest.substr(0, plus);
    }
    version parsed;
    // The first "-" left starts the pre-release, so "-1.2.3" leaves an empty core and fails at the
    // part count below.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) {
                return invalid;
            }
            parsed.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], parsed.major) || !parse_number(core[1], parsed.minor) ||
        !parse_number(core[2], parsed.patch)) {
        return invalid;
    }
    return parsed;
}

} // namespace quillet::self_heal
