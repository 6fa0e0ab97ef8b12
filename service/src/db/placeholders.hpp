#pragma once

#include <string>
#include <string_view>

namespace quillet::service::db {

// How an engine writes the n-th bound parameter: SQLite's `?1` or PostgreSQL's `$1`.
enum class placeholder_style {
    question_numbered,
    dollar_numbered
};

// Repositories write every parameter as a bare `?`, bound in order; the driver numbers them in its
// engine's style here, and nowhere else. A `?` inside a quoted literal, a quoted name or a comment
// is text, not a parameter.
// `count`, when given, receives the number of parameters.
std::string number_placeholders(std::string_view sql, placeholder_style style, int* count = nullptr);

} // namespace quillet::service::db
