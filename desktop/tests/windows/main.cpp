#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include <thread>
#include <vector>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/process_runner.hpp"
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

// `--restart-instance <identifier>`: becomes the running instance and restarts itself the
// way `process:restart` does. The restarted process (it finds the lock handed to it)
// serves one later launch and exits 0, or exits 13 when none comes within a minute.
int restart_instance(const char* identifier)
{
    using namespace quillet::platform::windows;
    auto loop = win_event_loop::create();
    if (!loop) {
        return 12;
    }
    const bool restarted = GetEnvironmentVariableW(L"QUILLET_INSTANCE_HEIR", nullptr, 0) > 0;
    mutex_single_instance instance(**loop);
    auto* ui = loop->get();
    auto role = instance.acquire(identifier, {}, [ui](const auto&) { ui->quit(0); });
    if (!role) {
        std::fprintf(stderr, "%s\n", role.error_text().c_str());
        return 12;
    }
    if (*role != quillet::platform::instance_role::primary) {
        return 10;
    }
    if (!restarted) {
        create_process_runner runner([&instance] { return std::vector<HANDLE>{instance.hand_over_for_restart()}; });
        auto failed = runner.restart();
        std::fprintf(stderr, "%s\n", failed.error_text().c_str());
        return 14;
    }
    std::thread([ui] {
        Sleep(60000);
        ui->quit(13);
    }).detach();
    return ui->run();
}

// `--hold-instance-lock <identifier>`: takes the instance lock the way a running instance
// does but never answers a later launch, as a hung or half-started instance would.
int hold_instance_lock(const char* identifier)
{
    auto name = quillet::platform::windows::instance_name(identifier);
    if (!name) {
        return 12;
    }
    HANDLE lock = CreateMutexW(nullptr, FALSE, (L"Local\\" + *name).c_str());
    if (lock == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 12;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

// `--hold-mutex <name>`: a helper that never finishes. It owns the named mutex the test
// made and then waits forever, so the test can tell when it is gone.
int hold_mutex_forever(const char* name)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), length);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) {
        return 12;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--second-launch") == 0) {
        return run_as_launch(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--restart-instance") == 0) {
        return restart_instance(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold-instance-lock") == 0) {
        return hold_instance_lock(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold-mutex") == 0) {
        return hold_mutex_forever(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
