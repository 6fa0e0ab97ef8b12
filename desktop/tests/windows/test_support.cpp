/*
 * Builds fixtures for the Windows tests: process-unique names, a one-colour PNG assembled byte by
 * byte, and the running executable's path. solid_png wraps unfiltered RGBA rows in a zlib stream
 * with one stored block, then packs them into IHDR, IDAT and IEND chunks, each closed by chunk's
 * CRC-32.
 */
#include "test_support.hpp"

#include <array>

namespace quillet::platform::windows::testing {
namespace {

// Bitwise CRC-32 as PNG uses it; the inversions on entry and exit let an earlier result be passed
// back as crc to continue over more bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones only when a 1 bit is shifted out, so the polynomial is
            // XORed in just then and otherwise nothing changes.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The CRC covers the four type bytes and the data but not the length, which is why they are joined
// in typed before the checksum is taken.
void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put32(png, crc32(typed.data(), typed.size()));
}

} // namespace

std::string unique_name(const std::string& stem)
{
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
}

std::vector<std::uint8_t> solid_png(int size, std::uint32_t rgba)
{
    std::vector<std::uint8_t> raw;
    // Each row is a filter byte plus four bytes per pixel: size 16 gives 16 × 65 = 1040 bytes, and
    // the total must stay under 65536 to fit the stored block's 16-bit length.
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < size; ++x) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                raw.push_back(static_cast<std::uint8_t>(rgba >> shift));
            }
        }
    }
    // zlib stream with one stored block (raw is far below 65535 bytes for small icons).
    std::vector<std::uint8_t> z{0x78, 0x01, 0x01};
    const auto length = static_cast<std::uint16_t>(raw.size());
    z.push_back(static_cast<std::uint8_t>(length & 0xFF));
    z.push_back(static_cast<std::uint8_t>(length >> 8));
    z.push_back(static_cast<std::uint8_t>(~length & 0xFF));
    z.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
    z.insert(z.end(), raw.begin(), raw.end());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (auto byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

std::wstring own_path()
{
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The returned count trims the buffer's trailing NULs; a failed call returns 0, which leaves
    // an empty path.
    path.resize(length);
    return path;
}

} // namespace quillet::platform::windows::testing
