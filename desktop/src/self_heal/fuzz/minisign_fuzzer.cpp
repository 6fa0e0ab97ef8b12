#include <cstddef>
#include <cstdint>
#include <string_view>

#include "self_heal/minisign.hpp"

// Parses the input as a signature and as a public key; a parsed signature is checked
// against a fixed key and must never verify.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace minisign = quillet::self_heal::minisign;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const auto key = minisign::parse_public_key("RWTEmGoNnrTM5yoh7F3xMfAVGDPN0tEEbCI/K6gp6IHhJDlgcASfXENQ");
    if (auto signature = minisign::parse_signature(input)) {
        if (key && minisign::verify(*key, *signature, {data, size})) {
            __builtin_trap(); // a signature over its own text cannot be forged
        }
    }
    (void)minisign::parse_public_key(input);
    (void)minisign::from_base64(input);
    return 0;
}
