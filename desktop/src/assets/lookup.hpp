#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "platform/asset_source.hpp"

namespace quillet::assets {

inline constexpr std::size_t max_request_path = 2048;

// The table key a request path names: query and fragment removed, percent escapes
// decoded, a leading "/". nullopt for a path that can only be an attack or a mistake
// (a ".." segment, a NUL byte, a backslash, a broken escape, or longer than
// max_request_path): such a request is answered with not-found, without fallbacks.
std::optional<std::string> normalize_request_path(std::string_view request_path);

// The entry that answers a request: the exact path, then the path with ".html", then
// the path followed by "/index.html", then "/index.html". An empty path means
// "/index.html". Null when none of them exists or the path is refused.
const embedded_asset* find_asset(asset_table table, std::string_view request_path);

// Decompresses an entry; nullopt when its bytes are not valid Brotli.
std::optional<std::string> decompress(const embedded_asset& entry);

// Serves a table to the web views.
class embedded_asset_source final : public platform::asset_source {
public:
    explicit embedded_asset_source(asset_table table) : m_table(table) {}
    std::optional<platform::served_asset> serve(std::string_view request_path) const override;

private:
    asset_table m_table;
};

// The table compiled into this executable (the web client, or the fixture client when
// the build had no web client).
asset_table web_client_assets();

} // namespace quillet::assets
