#pragma once

#include <optional>

#include "assets/asset_table.hpp"

namespace quillet {
class shell;
}

// Test-only seams of the executable. In a normal build they do nothing; a build with
// QUILLET_TEST_HOOKS=ON compiles test_hooks.cpp, which lets the integration tests pick a
// fixture asset set and observe the page through two extra bridge commands.
namespace quillet::test_hooks {

#ifdef QUILLET_WITH_TEST_HOOKS
std::optional<assets::asset_table> asset_table_override();
void install(shell& app);
// Lets an end-to-end test drive the pages of a running shell (test_driver.cpp).
void install_driver(shell& app);
#else
inline std::optional<assets::asset_table> asset_table_override() { return std::nullopt; }
inline void install(shell&) {}
#endif

} // namespace quillet::test_hooks
