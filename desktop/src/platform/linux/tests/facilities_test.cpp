#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.hpp"

namespace quillet::platform {
namespace {

// Without any display to open, the backend reports the failure as an error the entry
// point can print; it neither throws nor ends the process.
TEST(LinuxFacilities, WithoutADisplayMakeFacilitiesReturnsAnError)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);

    auto made = make_facilities(backend_options{});

    ASSERT_FALSE(made);
    EXPECT_EQ(made.error_text(), "cannot open the display");
}

} // namespace
} // namespace quillet::platform
