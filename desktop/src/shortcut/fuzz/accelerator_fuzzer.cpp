#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shortcut/accelerator.hpp"

// Whatever parses must print to a canonical text that parses back to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parsed = quillet::shortcut::parse_accelerator(input);
    if (!parsed) {
        if (parsed.error_text().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const auto canonical = quillet::shortcut::to_string(*parsed);
    auto again = quillet::shortcut::parse_accelerator(canonical);
    if (!again || !(*again == *parsed)) {
        __builtin_trap();
    }
    return 0;
}
