// Arbitrary request paths against the fixture asset table: a path either finds an entry
// of the table or nothing, and never one reached through a ".." segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/lookup.hpp"

namespace quillet::assets {
asset_table fixture_assets();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillet::assets;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto table = fixture_assets();
    const auto* entry = find_asset(table, path);
    if (entry) {
        if (entry < table.data() || entry >= table.data() + table.size()) {
            std::abort();
        }
        auto normal = normalize_request_path(path);
        if (!normal || normal->find("/../") != std::string::npos || normal->find('\0') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
