/*
 * Resolves request paths against the sorted embedded asset table and serves the decompressed
 * bodies. normalize_request_path strips the query and fragment, percent-decodes, and refuses NUL,
 * backslash and ".." segments. find_asset then tries the exact path, the path plus ".html" and a
 * directory index, in that order, before falling back to /index.html. serve decompresses the
 * chosen entry's Brotli body and pairs it with the entry's type and policy.
 */
#include "assets/lookup.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace quillet::assets {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

const embedded_asset* exact(asset_table table, std::string_view path)
{
    // Binary search depends on the table being sorted by path; lower_bound gives the first entry
    // not below the key, which is a hit only when equal.
    auto found = std::lower_bound(table.begin(), table.end(), path,
                                  [](const embedded_asset& entry, std::string_view key) { return entry.path < key; });
    return found != table.end() && found->path == path ? &*found : nullptr;
}

} // namespace

std::optional<std::string> normalize_request_path(std::string_view request_path)
{
    if (request_path.size() > max_request_path) {
        return std::nullopt;
    }
    const auto cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) {
        request_path = request_path.substr(0, cut);
    }
    std::string decoded;
    decoded.reserve(request_path.size() + 1);
    // A path without a leading slash gets one, so "" and "?x" both become "/".
    if (request_path.empty() || request_path.front() != '/') {
        decoded.push_back('/');
    }
    for (std::size_t i = 0; i < request_path.size(); ++i) {
        char c = request_path[i];
        if (c == '%') {
            // A '%' needs two hex digits after it; "%2" at the end or "%zz" refuses the whole
            // path.
            if (i + 2 >= request_path.size() || hex_value(request_path[i + 1]) < 0 ||
                hex_value(request_path[i + 2]) < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(hex_value(request_path[i + 1]) * 16 + hex_value(request_path[i + 2]));
            i += 2;
        }
        // Checked after decoding, so "%00" and "%5C" are refused like their literal forms.
        if (c == '\0' || c == '\\') {
            return std::nullopt;
        }
        decoded.push_back(c);
    }
    // Refuse any ".." segment, whichever way it was written.
    std::size_t start = 0;
    // Every slash-separated segment is compared, including an empty last one; "/a/%2e%2e/b"
    // decodes to "/a/../b" and is refused, while "/a..b" passes.
    while (start <= decoded.size()) {
        auto end = decoded.find('/', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        if (std::string_view(decoded).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return decoded;
}

const embedded_asset* find_asset(asset_table table, std::string_view request_path)
{
    auto path = normalize_request_path(request_path);
    if (!path) {
        return nullptr;
    }
    if (*path == "/") {
        return exact(table, "/index.html");
    }
    if (auto* found = exact(table, *path)) {
        return found;
    }
    // "/about" is served by "/about.html" if present, otherwise by "/about/index.html".
    if (auto* found = exact(table, *path + ".html")) {
        return found;
    }
    const std::string directory_index = path->back() == '/' ? *path + "index.html" : *path + "/index.html";
    if (auto* found = exact(table, directory_index)) {
        return found;
    }
    // Any other path gets the root page, so nullptr comes back only for a refused path or a table
    // without /index.html.
    return exact(table, "/index.html");
}

std::optional<std::string> decompress(const embedded_asset& entry)
{
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) {
        return std::nullopt;
    }
    std::string out;
    std::size_t available_in = entry.compressed_size;
    const std::uint8_t* next_in = entry.compressed;
    BrotliDecoderResult outcome = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Decodes in 16 KiB rounds, appending what each round produced, until the decoder stops asking
    // for output space; truncated input ends in another result and yields nullopt.
    while (outcome == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[16384];
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        outcome = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (outcome != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::nullopt;
    }
    return out;
}

std::optional<platform::served_asset> embedded_asset_source::serve(std::string_view request_path) const
{
    const auto* entry = find_asset(m_table, request_path);
    if (!entry) {
        return std::nullopt;
    }
    auto body = decompress(*entry);
    if (!body) {
        return std::nullopt;
    }
    return platform::served_asset{std::string(entry->content_type), std::move(*body),
                                  std::string(entry->content_security_policy)};
}

} // namespace quillet::assets
