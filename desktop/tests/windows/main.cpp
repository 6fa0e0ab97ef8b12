#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/single_instance.hpp"

namespace {

// `--second-launch <identifier> <arguments…>`: the test process acts as a later launch of
// the program and reports which role it got (exit 10 secondary, 11 primary, 12 failure).
int run_as_launch(const char* identifier)
{
    using namespace quillet::platform::windows;
    auto loop = win_event_loop::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.error_text().c_str());
        return 12;
    }
    mutex_single_instance instance(**loop);
    auto launch = this_launch();
    // Hand on only what follows the identifier, as if the program had been started with it.
    launch.arguments.erase(launch.arguments.begin(), launch.arguments.begin() + 2);
    auto role = instance.acquire(identifier, launch, [](const auto&) {});
    if (!role) {
        std::fprintf(stderr, "%s\n", role.error_text().c_str());
        return 12;
    }
    return *role == quillet::platform::instance_role::secondary ? 10 : 11;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--second-launch") == 0) {
        return run_as_launch(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
