#pragma once

#include <httplib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::service::http {

// One page of a list addressed by page number (`page`, `page_size`), counted from 1.
struct page_window {
    std::int64_t page = 1;
    std::int64_t page_size = 0;
    std::int64_t offset() const { return (page - 1) * page_size; }
};

// A list continued from an opaque `cursor` (absent on the first request), `limit` at a time.
struct cursor_window {
    std::optional<std::string> cursor;
    std::int64_t limit = 0;
};

// A list read `limit` rows from `offset`; a page shorter than `limit` is the last.
struct offset_window {
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};

struct page_limits {
    std::int64_t default_size;
    std::int64_t max_size;
};

// Reads query parameters by name and kind. An empty parameter counts as absent. A value of the wrong
// kind is a 400: `invalid_date` for dates, `invalid_value` for everything else, with a sentence that
// names the parameter.
class query_reader {
public:
    explicit query_reader(const httplib::Request& req) : m_req(req) {}

    std::optional<std::string> text(std::string_view name, std::size_t max_length = 1000) const;
    // A calendar date, YYYY-MM-DD.
    std::optional<std::string> date(std::string_view name) const;
    // A record id: a UUID.
    std::optional<std::string> id(std::string_view name) const;
    // "true" or "false".
    std::optional<bool> flag(std::string_view name) const;
    std::optional<std::int64_t> integer(std::string_view name, std::int64_t min, std::int64_t max) const;

    // One of a fixed set of words, each standing for a value of `E`.
    template <typename E>
    std::optional<E> choice(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> words) const
    {
        const auto value = text(name);
        if (!value)
            return std::nullopt;
        for (const auto& [word, meaning] : words) {
            if (*value == word)
                return meaning;
        }
        std::string listed;
        for (const auto& [word, meaning] : words)
            listed += (listed.empty() ? "" : ", ") + std::string(word);
        refuse(name, "must be one of " + listed + ".");
    }

    page_window page(page_limits limits) const;
    cursor_window cursor(page_limits limits) const;
    offset_window offset(page_limits limits) const;

private:
    [[noreturn]] static void refuse(std::string_view name, const std::string& what);
    const httplib::Request& m_req;
};

} // namespace quillet::service::http
