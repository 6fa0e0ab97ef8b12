#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quillet::assets {

// One file of the embedded web client, as the build tool wrote it.
struct embedded_asset {
    // Path from the site root, starting with "/".
    std::string_view path;
    std::string_view content_type;
    // Brotli-compressed body.
    const unsigned char* compressed;
    std::size_t compressed_size;
    // For HTML pages: the content security policy with the hashes of the page's own
    // inline scripts. Empty for everything else.
    std::string_view content_security_policy;
};

// Entries sorted by path (the tool writes them so).
using asset_table = std::span<const embedded_asset>;

} // namespace quillet::assets
