#include "db/placeholders.hpp"

namespace quillet::service::db {

std::string number_placeholders(std::string_view sql, placeholder_style style, int* count)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    std::size_t i = 0;
    // Copies up to and including `end` (or to the end of the text when it never comes).
    auto copy_through = [&](std::string_view end) {
        const auto stop = sql.find(end, i);
        const auto last = stop == std::string_view::npos ? sql.size() : stop + end.size();
        out.append(sql.substr(i, last - i));
        i = last;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside a literal ends it and opens it again, which copies the same.
            out += c;
            ++i;
            copy_through(std::string_view(&c, 1));
        } else if (sql.compare(i, 2, "--") == 0) {
            copy_through("\n");
        } else if (sql.compare(i, 2, "/*") == 0) {
            copy_through("*/");
        } else if (c == '?') {
            out += style == placeholder_style::question_numbered ? '?' : '$';
            out += std::to_string(next++);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    if (count)
        *count = next - 1;
    return out;
}

} // namespace quillet::service::db
