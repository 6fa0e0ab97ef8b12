#pragma once

#include <optional>

#include "app/shell_app.hpp"
#include "assets/asset_table.hpp"

namespace quillet {
class shell;
}

// Test-only seams of the executable. In a normal build they do nothing; a build with
// QUILLET_TEST_HOOKS=ON compiles test_hooks.cpp, which lets the whole-program tests pick a
// fixture asset set, point the updater at a local feed, hear what the fixture page reports,
// and run scripts in the pages through the driver socket (test_driver.cpp).
namespace quillet::test_hooks {

#ifdef QUILLET_WITH_TEST_HOOKS
std::optional<assets::asset_table> asset_table_override();
// The feed origin and public key of QUILLET_TEST_UPDATE_ORIGIN and
// QUILLET_TEST_UPDATE_PUBKEY in place of the built-in ones, when set.
update_settings update_settings_override(update_settings settings);
void install(shell& app);
// Lets a test drive the pages of a running shell (test_driver.cpp).
void install_driver(shell& app);
#else
inline std::optional<assets::asset_table> asset_table_override()
{
    return std::nullopt;
}
inline update_settings update_settings_override(update_settings settings)
{
    return settings;
}
inline void install(shell&)
{
}
#endif

} // namespace quillet::test_hooks
