/*
 * Maps a file path to a response content type by its final extension, compared without regard to
 * case against a fixed table; a path with no extension, or an unknown one, gets
 * application/octet-stream.
 */
#include "assets/content_type.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quillet::assets {

std::string_view content_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {"html", "text/html"},       {"htm", "text/html"},
        {"js", "text/javascript"},   {"mjs", "text/javascript"},
        {"css", "text/css"},         {"json", "application/json"},
        {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},    {"png", "image/png"},
        {"webp", "image/webp"},      {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},     {"woff", "font/woff"},
        {"ttf", "font/ttf"},         {"txt", "text/plain"},
        {"xml", "application/xml"},  {"wasm", "application/wasm"},
    }};
    // Only the last path segment is searched for a dot, so "/a.b/file" has no extension, and a
    // trailing dot as in "notes." also counts as none.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) {
        return "application/octet-stream";
    }
    std::string extension;
    for (char c : name.substr(dot + 1)) {
        extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // A linear scan of the table; for example "/img/Logo.PNG" lowers to "png" and returns
    // image/png.
    for (const auto& [known, type] : types) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

} // namespace quillet::assets
