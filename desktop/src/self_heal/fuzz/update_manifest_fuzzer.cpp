/*
 * Feeds arbitrary bytes to the update manifest reader and the version parser. It traps if an
 * offered update is not strictly newer than the running version, or if a parsed version is not
 * equal to itself.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "self_heal/semver.hpp"
#include "self_heal/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace sh = quillet::self_heal;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const auto current = *sh::parse_version("0.1.95");
    auto found = sh::read_manifest(input, current, "linux-x86_64");
    // found can fail, or succeed with no offer; only an actual offer is checked.
    if (found && found->has_value()) {
        // Whatever is offered must be strictly newer than what runs.
        auto offered = sh::parse_version((*found)->version);
        if (!offered || !(*offered > current)) {
            __builtin_trap();
        }
    }
    if (auto parsed = sh::parse_version(input)) {
        if (!(*parsed == *parsed)) {
            __builtin_trap();
        }
    }
    return 0;
}
