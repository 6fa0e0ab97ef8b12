/*
 * Makes random version-4 UUID strings and checks the dashed hex layout.
 */
#include "common/ids.hpp"

#include "common/crypto.hpp"

#include <cctype>

namespace quillet::service {

std::string new_uuid()
{
    std::string bytes = crypto::random_bytes(16);
    // The top nibble of byte 6 is set to 4 (the version) and the top two bits of byte 8 to 10 (the
    // variant), as the UUID standard defines.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const std::string h = crypto::hex(bytes);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12);
}

bool is_uuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // std::isxdigit also accepts upper-case hex, so either case passes.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace quillet::service
