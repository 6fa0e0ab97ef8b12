/*
 * Reads URL query parameters into typed values for handlers, raising a 400 through bad_request on
 * any bad value. Every reader starts from text, which treats a missing or empty parameter as
 * absent and caps its length in bytes. The paging helpers combine integer reads with a route's
 * size limits and fall back to defaults when a parameter is absent.
 */
#include "http/query_reader.hpp"

#include "common/dates.hpp"
#include "common/ids.hpp"
#include "http/api_error.hpp"

#include <charconv>

namespace quillet::service::http {

void query_reader::refuse(std::string_view name, const std::string& what)
{
    throw bad_request("invalid_value", "Parameter `" + std::string(name) + "` " + what);
}

std::optional<std::string> query_reader::text(std::string_view name, std::size_t max_length) const
{
    auto value = m_req.get_param_value(std::string(name));
    // So "?page=" behaves exactly like leaving page out.
    if (value.empty())
        return std::nullopt;
    // The limit counts bytes, unlike the character count used for JSON fields.
    if (value.size() > max_length)
        refuse(name, "is too long (at most " + std::to_string(max_length) + " bytes).");
    return value;
}

std::optional<std::string> query_reader::date(std::string_view name) const
{
    auto value = text(name);
    if (value && !parse_date(*value)) {
        throw bad_request("invalid_date", "Parameter `" + std::string(name) + "` must be a date (YYYY-MM-DD) between " +
                                              std::string(earliest_date) + " and " + std::string(latest_date) + ".");
    }
    return value;
}

std::optional<std::string> query_reader::id(std::string_view name) const
{
    auto value = text(name, 100);
    if (value && !is_uuid(*value))
        refuse(name, "must be an id.");
    return value;
}

std::optional<bool> query_reader::flag(std::string_view name) const
{
    return choice<bool>(name, {{"true", true}, {"false", false}});
}

std::optional<std::int64_t> query_reader::integer(std::string_view name, std::int64_t min, std::int64_t max) const
{
    // Twenty bytes hold any int64 including "-9223372036854775808"; longer text is refused as too
    // long before parsing.
    const auto value = text(name, 20);
    if (!value)
        return std::nullopt;
    std::int64_t parsed = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    // from_chars accepts no leading '+' or spaces, stop != end refuses trailing text such as
    // "12abc", and overflow comes back as an error. Example: "0" against min 1 is refused.
    if (error != std::errc() || stop != end || parsed < min || parsed > max) {
        refuse(name, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ".");
    }
    return parsed;
}

page_window query_reader::page(page_limits limits) const
{
    page_window window;
    // Page numbers are bounded so that the offset they make can never overflow.
    window.page = integer("page", 1, 1'000'000).value_or(1);
    window.page_size = integer("page_size", 1, limits.max_size).value_or(limits.default_size);
    return window;
}

cursor_window query_reader::cursor(page_limits limits) const
{
    // A missing or empty cursor becomes nullopt, which marks the first request.
    return {text("cursor", 500), integer("limit", 1, limits.max_size).value_or(limits.default_size)};
}

offset_window query_reader::offset(page_limits limits) const
{
    offset_window window;
    window.limit = integer("limit", 1, limits.max_size).value_or(limits.default_size);
    // The offset defaults to 0 and is capped at one billion.
    window.offset = integer("offset", 0, 1'000'000'000).value_or(0);
    return window;
}

} // namespace quillet::service::http
