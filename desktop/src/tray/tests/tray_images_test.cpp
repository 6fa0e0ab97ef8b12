/*
 * Checks that both tray images compiled into the program are PNGs whose header gives 32 x 32
 * pixels with 8-bit RGBA, that their bytes differ, and that they are named "idle" and "recording".
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tray/tray_images.hpp"

namespace quillet::tray {
namespace {

// Reads four bytes most significant first, as PNG stores integers; bytes 00 00 00 20 give 32.
std::uint32_t big_endian(const std::uint8_t* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

TEST(TrayImages, AreDistinct32By32RgbaPngs)
{
    for (const auto& image : {idle_tray_image(), recording_tray_image()}) {
        SCOPED_TRACE(std::string(image.name));
        // Signature plus a whole IHDR chunk is 33 bytes, so the reads below stay in bounds.
        ASSERT_GT(image.png.size(), 33u);
        const auto* data = image.png.data();
        EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
        // The 8-byte signature is followed by the chunk's 4-byte length, so the chunk type starts
        // at 12; width and height follow at 16 and 20.
        EXPECT_EQ(std::memcmp(data + 12, "IHDR", 4), 0);
        EXPECT_EQ(big_endian(data + 16), 32u);
        EXPECT_EQ(big_endian(data + 20), 32u);
        EXPECT_EQ(data[24], 8); // bits per channel
        EXPECT_EQ(data[25], 6); // RGBA
    }
    const auto idle = idle_tray_image().png;
    const auto recording = recording_tray_image().png;
    // The images count as equal only when sizes match and every byte does; the size check keeps
    // memcmp within both buffers.
    EXPECT_FALSE(idle.size() == recording.size() && std::memcmp(idle.data(), recording.data(), idle.size()) == 0);
    EXPECT_EQ(idle_tray_image().name, "idle");
    EXPECT_EQ(recording_tray_image().name, "recording");
}

} // namespace
} // namespace quillet::tray
