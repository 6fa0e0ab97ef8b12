#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::platform::windows::testing {

// A name no other test process uses, so parallel runs in one Wine prefix never meet.
std::string unique_name(const std::string& stem);

// A small valid RGBA PNG (stored, uncompressed deflate) of one colour.
std::vector<std::uint8_t> solid_png(int size, std::uint32_t rgba);

// This test executable's own path.
std::wstring own_path();

} // namespace quillet::platform::windows::testing
