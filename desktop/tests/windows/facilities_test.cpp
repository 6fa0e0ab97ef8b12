// The Win32 facilities against the real system calls (run under Wine on the build machine).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <wincred.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/windows/autostart.hpp"
#include "platform/windows/credential_store.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/global_shortcut.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/process_runner.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/tray.hpp"
#include "test_support.hpp"

namespace quillet::platform::windows {
namespace {

using testing::own_path;
using testing::unique_name;

// Every credential test uses this one service; unique_name keys keep runs apart within it.
constexpr const char* service = "com.quillet.time.tests";

// ---- text ----------------------------------------------------------------------------

TEST(text_test, converts_both_ways_and_refuses_broken_input)
{
    // The string mixes two-, three- and four-byte UTF-8 sequences. In UTF-16 it is five letters, a
    // space, two kanji, a space, and two units for the rocket: 11 in all.
    const std::string text = "Grüße 東京 🚀";
    auto wide = to_wide(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 11u); // the rocket is a surrogate pair
    EXPECT_EQ(to_utf8(*wide).value(), text);
    // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte, so strict conversion
    // fails.
    EXPECT_FALSE(to_wide("\xC3\x28"));
    // A lone high surrogate has no UTF-8 form, so it is refused.
    EXPECT_FALSE(to_utf8(std::wstring(1, wchar_t(0xD800))));
    // The lossy variant puts U+FFFD in place of the invalid byte instead of failing.
    EXPECT_EQ(to_wide_lossy("a\xFF"), L"a\uFFFD");
}

// ---- credential store ---------------------------------------------------------------

class credential_store_test : public ::testing::Test {
protected:
    // The result is discarded because the test may already have removed the key, and removing an
    // absent entry is not an error anyway.
    void TearDown() override { (void)store.remove(service, key); }

    credential_manager_store store;
    // Each test instance gets its own key, so entries left by one test never reach another.
    std::string key = unique_name("access_token");
};

TEST_F(credential_store_test, round_trips_values_unchanged)
{
    // The values cover ASCII, multi-byte text, exactly 2560 chars (the largest value the limit
    // test allows) and the empty string. The empty string must read back as a present empty value,
    // not as absent.
    for (const std::string& value :
         std::vector<std::string>{"abc", "Grüße, 東京 🚀 — “quoted”", std::string(2560, 'x'), std::string()}) {
        auto stored = store.set(service, key, value);
        ASSERT_TRUE(stored) << stored.error_text();
        auto read = store.get(service, key);
        ASSERT_TRUE(read) << read.error_text();
        ASSERT_TRUE(read->has_value());
        // get returns a result that wraps an optional, hence the double dereference.
        EXPECT_EQ(**read, value);
    }
}

TEST_F(credential_store_test, replaces_an_earlier_value_and_keeps_keys_apart)
{
    const std::string other = key + "-refresh";
    ASSERT_TRUE(store.set(service, key, "first"));
    // Setting the same key again must overwrite the value, not fail because it already exists.
    ASSERT_TRUE(store.set(service, key, "second"));
    ASSERT_TRUE(store.set(service, other, "refresh"));
    EXPECT_EQ(store.get(service, key)->value(), "second");
    EXPECT_EQ(store.get(service, other)->value(), "refresh");
    // The extra key is removed here because TearDown removes only key.
    EXPECT_TRUE(store.remove(service, other));
}

TEST_F(credential_store_test, absent_entries_read_as_null_and_delete_quietly)
{
    auto never_set = store.get(service, key);
    ASSERT_TRUE(never_set) << never_set.error_text();
    // An absent entry reads as success with an empty optional, not as an error.
    EXPECT_FALSE(never_set->has_value());
    // Removing an entry that was never set also succeeds.
    EXPECT_TRUE(store.remove(service, key));

    ASSERT_TRUE(store.set(service, key, "abc"));
    ASSERT_TRUE(store.remove(service, key));
    auto after_delete = store.get(service, key);
    ASSERT_TRUE(after_delete);
    EXPECT_FALSE(after_delete->has_value());
    // A second remove after the value is gone still succeeds.
    EXPECT_TRUE(store.remove(service, key));
}

TEST_F(credential_store_test, over_long_values_and_keys_are_refused_with_the_limit)
{
    // 5 * 512 + 1 is 2561, one past the 2560-char password limit that the message names.
    auto secret = store.set(service, key, std::string(5 * 512 + 1, 'x'));
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error_text(), "Attribute 'password' is longer than platform limit of 2560 chars");
    // 40000 chars is over the 32767-char target limit, and even a read checks the key length.
    auto long_key = store.get(service, std::string(40000, 'k'));
    ASSERT_FALSE(long_key);
    EXPECT_EQ(long_key.error_text(), "Attribute 'target' is longer than platform limit of 32767 chars");
}

// ---- start at login -----------------------------------------------------------------

std::optional<std::wstring> read_string(const wchar_t* key, const std::wstring& name)
{
    // RegGetValueW takes the size in bytes, so sizeof buffer is 2048 bytes for 1024 wide chars. A
    // longer value makes the call fail, and it then reads as absent.
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

std::optional<std::vector<BYTE>> read_binary(const wchar_t* key, const std::wstring& name)
{
    // 64 bytes covers the 12-byte approval value; size is updated to the bytes read, and the
    // vector is trimmed to match.
    std::vector<BYTE> buffer(64);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_REG_BINARY, nullptr, buffer.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Trimming makes the size check below see the stored length, not the buffer's 64.
    buffer.resize(size);
    return buffer;
}

TEST(autostart_test, enable_writes_both_entries_and_disable_removes_them)
{
    // A unique value name keeps the test away from any real startup entry.
    const std::string name = unique_name("Quillet Time test");
    const std::wstring wide_name = to_wide_lossy(name);
    run_key_autostart autostart(name, "C:\\Program Files\\Quillet Time\\quillet-time.exe");

    auto before = autostart.is_enabled();
    ASSERT_TRUE(before) << before.error_text();
    // A fresh name must read as disabled, which also shows that absence is reported as false
    // rather than as an error.
    ASSERT_FALSE(*before);
    auto enabled = autostart.enable();
    ASSERT_TRUE(enabled) << enabled.error_text();
    // The path contains spaces, so it is written inside quotes.
    EXPECT_EQ(read_string(run_key_autostart::run_key, wide_name),
              L"\"C:\\Program Files\\Quillet Time\\quillet-time.exe\"");
    // Enabling also writes a 12-byte binary value under approved_key, whose first byte is 0x02
    // after enable.
    const auto approved = read_binary(run_key_autostart::approved_key, wide_name);
    ASSERT_TRUE(approved);
    ASSERT_EQ(approved->size(), 12u);
    EXPECT_EQ((*approved)[0], 0x02);
    EXPECT_TRUE(*autostart.is_enabled());
    // Enabling twice is harmless.
    EXPECT_TRUE(autostart.enable());

    ASSERT_TRUE(autostart.disable());
    // Disabling removes both values: the run entry and the approval entry.
    EXPECT_FALSE(read_string(run_key_autostart::run_key, wide_name));
    EXPECT_FALSE(read_binary(run_key_autostart::approved_key, wide_name));
    EXPECT_FALSE(*autostart.is_enabled());
    // Disabling what is not there is not an error.
    EXPECT_TRUE(autostart.disable());
}

TEST(autostart_test, an_entry_switched_off_in_task_manager_counts_as_disabled)
{
    const std::string name = unique_name("Quillet Time test");
    run_key_autostart autostart(name, "C:\\quillet-time.exe");
    ASSERT_TRUE(autostart.enable());
    // Only the first byte is set; the remaining 11 are zero.
    const BYTE switched_off[12] = {0x03};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key_autostart::approved_key, to_wide_lossy(name).c_str(),
                              REG_BINARY, switched_off, sizeof switched_off),
              ERROR_SUCCESS);
    // The run entry is still present, but the approval value alone makes is_enabled report false.
    EXPECT_FALSE(*autostart.is_enabled());
    // Enabling again switches it back on.
    ASSERT_TRUE(autostart.enable());
    // Enabling again rewrites the approval value, so is_enabled reads true again.
    EXPECT_TRUE(*autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());
}

// ---- single instance ----------------------------------------------------------------

TEST(single_instance_test, a_second_process_hands_its_arguments_and_directory_to_the_first)
{
    // The instance needs the loop: the hand-over callback below runs when the loop is run.
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop) << loop.error_text();
    mutex_single_instance instance(**loop);
    const std::string identifier = unique_name("com.quillet.time.tests");

    std::optional<second_launch> received;
    std::atomic<bool> handed_over{false};
    // The callback records the launch, sets the flag that the guard thread polls, and ends run()
    // with code 0.
    auto role = instance.acquire(identifier, second_launch{}, [&](const second_launch& launch) {
        received = launch;
        handed_over = true;
        (*loop)->quit(0);
    });
    ASSERT_TRUE(role) << role.error_text();
    ASSERT_EQ(*role, instance_role::primary);

    // The second launch starts in a directory of its own, with a deep link among its arguments.
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The directory name has a non-ASCII letter, which checks that the working directory survives
    // conversion to UTF-8.
    const std::wstring directory = std::wstring(temp) + to_wide_lossy(unique_name("launch dir ü"));
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    // The first two arguments make the child act as a later launch of identifier. The rest include
    // a percent-encoded link, a space and an embedded quote, which build_command_line must quote
    // so they arrive unchanged.
    const std::vector<std::wstring> arguments{L"--second-launch", to_wide_lossy(identifier),
                                              L"quillettime://auth?code=a%2Bb&state=x", L"two words", L"quote\"inside"};
    std::wstring command_line = build_command_line(own_path(), arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The child starts in the new directory, which the first instance must receive as
    // working_directory.
    ASSERT_TRUE(CreateProcessW(own_path().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               directory.c_str(), &startup, &started));
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);

    // A stuck or lost hand-over must fail the test, not hang it: once the second launch
    // has ended, the message it sent has a few seconds to arrive.
    auto* ui = loop->get();
    // The raw child handle stays open until after guard.join, because process is destroyed only at
    // the end of the test.
    std::thread guard([ui, child = started.hProcess, &handed_over] {
        WaitForSingleObject(child, 30000);
        // Polls every 50ms for up to 5000ms, at most 100 times.
        for (int waited = 0; waited < 5000 && !handed_over; waited += 50) {
            Sleep(50);
        }
        if (!handed_over) {
            // quit(1) makes run() return 1, so the assertion below fails with a message instead of
            // the test hanging.
            ui->quit(1);
        }
    });
    const int code = (*loop)->run();
    guard.join();
    ASSERT_EQ(code, 0) << "the first instance never heard from the second";

    DWORD exit_code = 0;
    WaitForSingleObject(process.get(), 30000);
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit_code));
    EXPECT_EQ(exit_code, 10u) << "the second launch did not see itself as secondary";
    ASSERT_TRUE(received);
    // The flag and the identifier are not part of the arguments handed over; only the user's
    // arguments are.
    EXPECT_EQ(received->arguments,
              (std::vector<std::string>{"quillettime://auth?code=a%2Bb&state=x", "two words", "quote\"inside"}));
    EXPECT_EQ(received->working_directory, to_utf8_lossy(directory));
    RemoveDirectoryW(directory.c_str());
}

// Starts this test program as a later launch of `identifier` and keeps the UI thread
// answering until that launch has ended; returns its exit code (10 handed over, 11
// became the running instance, 12 failed).
DWORD launch_again(win_event_loop& loop, const std::string& identifier)
{
    std::wstring command_line = build_command_line(own_path(), {L"--second-launch", to_wide_lossy(identifier)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(own_path().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        // 99 marks a launch that could not start at all, distinct from the codes the child
        // reports.
        return 99;
    }
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);
    // The guard waits for the child without a limit and then stops the loop. The loop must run
    // meanwhile so that the first instance can receive the hand-over.
    std::thread guard([&loop, child = started.hProcess] {
        WaitForSingleObject(child, INFINITE);
        loop.quit(0);
    });
    (void)loop.run();
    guard.join();
    DWORD exit_code = 99;
    // If GetExitCodeProcess fails, exit_code keeps 99.
    GetExitCodeProcess(process.get(), &exit_code);
    return exit_code;
}

TEST(single_instance_test, the_lock_admits_only_this_user)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    mutex_single_instance instance(**loop);
    const std::string identifier = unique_name("com.quillet.time.tests");
    ASSERT_EQ(instance.acquire(identifier, second_launch{}, [](const second_launch&) {}).value(),
              instance_role::primary);

    // The lock is a named mutex in the Local namespace, under the name instance_name derives from
    // the identifier.
    const auto name = instance_name(identifier);
    ASSERT_TRUE(name);
    // READ_CONTROL is enough access to read the security descriptor.
    unique_handle lock(OpenMutexW(READ_CONTROL, FALSE, (L"Local\\" + *name).c_str()));
    ASSERT_TRUE(lock);
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // GetSecurityInfo allocates descriptor, and owner and list point into it, so it is freed only
    // after the checks.
    ASSERT_EQ(GetSecurityInfo(lock.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE token_raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_raw));
    unique_handle token(token_raw);
    // 256 bytes holds a TOKEN_USER with the SID after it; size is updated to the bytes actually
    // needed.
    BYTE user_buffer[256] = {};
    DWORD size = sizeof user_buffer;
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user_buffer, size, &size));
    const PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;

    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, user));
    ASSERT_NE(list, nullptr);
    // A DACL with a single access-allowed entry for the current user grants no other account
    // access to the lock.
    ASSERT_EQ(list->AceCount, 1);
    ACE_HEADER* entry = nullptr;
    ASSERT_TRUE(GetAce(list, 0, reinterpret_cast<void**>(&entry)));
    ASSERT_EQ(entry->AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is the first field of the SID stored inline in the entry, so its address is that
    // SID.
    EXPECT_TRUE(EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user));
    LocalFree(descriptor);
}

TEST(single_instance_test, the_lock_stays_held_while_a_restart_hands_it_on)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    mutex_single_instance instance(**loop);
    const std::string identifier = unique_name("com.quillet.time.tests");
    std::vector<second_launch> received;
    ASSERT_EQ(
        instance.acquire(identifier, second_launch{}, [&](const second_launch& launch) { received.push_back(launch); })
            .value(),
        instance_role::primary);

    // A non-null result shows the hand-over was prepared; the rest of the test checks that the
    // lock is still held afterwards.
    ASSERT_NE(instance.hand_over_for_restart(), nullptr);
    // Only the relaunched copy is the heir; the later launch below is an ordinary one.
    SetEnvironmentVariableW(L"QUILLET_INSTANCE_HEIR", nullptr);
    // Until this process has ended, a launch still reaches it instead of becoming a
    // second running instance.
    EXPECT_EQ(launch_again(**loop, identifier), 10u);
    (*loop)->pump_pending();
    // pump_pending delivers the queued message from the later launch, which must arrive exactly
    // once.
    EXPECT_EQ(received.size(), 1u);
}

TEST(single_instance_test, a_restarted_process_becomes_the_running_instance)
{
    const std::string identifier = unique_name("com.quillet.time.tests");
    // The child becomes the running instance and then restarts itself; it exits 0 only when that
    // succeeds.
    std::wstring command_line = build_command_line(own_path(), {L"--restart-instance", to_wide_lossy(identifier)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(own_path().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);
    // Waits up to 60s for the first process to end.
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD exit_code = 99;
    GetExitCodeProcess(process.get(), &exit_code);
    ASSERT_EQ(exit_code, 0u) << "the first process did not restart";

    // The restarted process answers once the first has ended and its window is up.
    const auto name = instance_name(identifier);
    ASSERT_TRUE(name);
    HWND heir = nullptr;
    // Polls 1200 times at 50ms, about 60s, for the heir's message-only window. The window is
    // matched by class QuilletTimeInstance and by a title equal to the instance name.
    for (int tries = 0; tries < 1200 && heir == nullptr; ++tries) {
        heir = FindWindowExW(HWND_MESSAGE, nullptr, L"QuilletTimeInstance", name->c_str());
        if (heir == nullptr) {
            Sleep(50);
        }
    }
    ASSERT_NE(heir, nullptr) << "no process took the lock over";
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    // A fresh launch must hand over to the heir rather than become a second running instance.
    EXPECT_EQ(launch_again(**loop, identifier), 10u);
}

TEST(single_instance_test, launch_messages_round_trip_and_reject_malformed_text)
{
    const second_launch launch{{"quillettime://x?code=1", "ü"}, "C:\\Users\\me"};
    // Encoding and then decoding must keep the arguments, including non-ASCII text, and the
    // working directory unchanged.
    const auto decoded = decode_launch(encode_launch(launch));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments, launch.arguments);
    EXPECT_EQ(decoded->working_directory, launch.working_directory);
    // The rejected inputs are: empty text, text that is not JSON, the wrong top-level type,
    // arguments that are not an array, an array with a non-string, and a missing
    // working_directory.
    for (const char* bad : {"", "not json", "[]", R"({"arguments":"x","working_directory":""})",
                            R"({"arguments":[1],"working_directory":""})", R"({"arguments":[]})"}) {
        EXPECT_FALSE(decode_launch(bad)) << bad;
    }
}

// ---- process runner and device information -----------------------------------------

TEST(process_runner_test, arguments_reach_the_child_exactly_as_given)
{
    // These cases need careful quoting: an empty argument, a trailing backslash before the closing
    // quote, backslashes before a quote, and a tab.
    const std::vector<std::wstring> arguments{L"plain",     L"two words", L"", L"trailing\\", L"back\\\\slash\"quote",
                                              L"tab\there", L"ünï"};
    const auto line = build_command_line(L"C:\\Program Files\\x.exe", arguments);
    int count = 0;
    // CommandLineToArgvW serves as the reference parser; its array is freed with LocalFree.
    wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    // The program path contains a space, so it must be quoted too.
    EXPECT_STREQ(parsed[0], L"C:\\Program Files\\x.exe");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(parsed[i + 1], arguments[i]) << i;
    }
    LocalFree(parsed);
}

TEST(process_runner_test, reports_exit_code_and_output_and_fails_for_missing_programs)
{
    create_process_runner runner;
    // cmd runs exit 3 after the echo, so one run yields both the output and the exit code, and
    // there is no space before the & to end up in the output.
    auto echoed = runner.run("cmd.exe", {"/C", "echo hello& exit 3"});
    ASSERT_TRUE(echoed) << echoed.error_text();
    EXPECT_EQ(echoed->exit_code, 3);
    // Only the first line is compared, so the line ending does not matter.
    EXPECT_EQ(echoed->standard_output.substr(0, echoed->standard_output.find_first_of("\r\n")), "hello");

    auto missing = runner.run("no-such-program-quillet.exe", {});
    // A program that cannot be started is a failed run, not an exit code.
    EXPECT_FALSE(missing);
}

TEST(process_runner_test, a_helper_that_never_finishes_is_stopped_and_the_run_fails)
{
    const std::string name = unique_name("quillet-hung-helper");
    const std::wstring wide_name = to_wide_lossy(name);
    // The named mutex is created unowned here, and the helper started with --hold-mutex takes it
    // by name.
    unique_handle mutex(CreateMutexW(nullptr, FALSE, wide_name.c_str()));
    ASSERT_TRUE(mutex);

    // The third argument is the time limit of 1000 ms, which the failure message repeats.
    create_process_runner runner({}, {}, std::chrono::milliseconds(1000));
    auto outcome = runner.run(to_utf8(own_path()).value(), {"--hold-mutex", name});
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error_text().find("did not finish within 1000 ms"), std::string::npos) << outcome.error_text();
    // A helper still alive would keep the mutex (and this wait) forever; a stopped one
    // leaves it abandoned, or free when it was stopped before it took it.
    const DWORD waited = WaitForSingleObject(mutex.get(), INFINITE);
    // WAIT_ABANDONED means the helper held the mutex when it was stopped. In both cases this
    // thread now owns the mutex and must release it.
    EXPECT_TRUE(waited == WAIT_ABANDONED || waited == WAIT_OBJECT_0) << waited;
    ReleaseMutex(mutex.get());
}

// ---- global shortcut ----------------------------------------------------------------

TEST(global_shortcut_test, a_taken_combination_fails_and_the_previous_one_stays_registered)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    hot_key_shortcut shortcut(**loop);
    // Hot keys registered on this separate window are held apart from the shortcut object, as
    // another program's would be.
    auto window = message_window::create(window_kind::message_only, L"QuilletTimeTestOther", L"",
                                         [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; });
    ASSERT_TRUE(window);

    const accelerator previous{modifier::control | modifier::shift, "F7"};
    const accelerator taken{modifier::control | modifier::alt, "F8"};
    // Another program owns the second combination.
    ASSERT_TRUE(RegisterHotKey(window->handle(), 1, hot_key_modifiers(taken.modifiers), VK_F8));

    auto noop = [](key_state) {};
    ASSERT_TRUE(shortcut.register_shortcut(previous, noop));
    // Unregistering first models a change of combination: the old one is dropped, the new one is
    // refused, and the old one is registered again.
    ASSERT_TRUE(shortcut.unregister_all());
    auto refused = shortcut.register_shortcut(taken, noop);
    ASSERT_FALSE(refused);
    // The error text names the Win32 call that failed.
    EXPECT_NE(refused.error_text().find("RegisterHotKey"), std::string::npos) << refused.error_text();
    ASSERT_TRUE(shortcut.register_shortcut(previous, noop));

    // The previous combination is ours again: nobody else can take it.
    EXPECT_FALSE(RegisterHotKey(window->handle(), 2, hot_key_modifiers(previous.modifiers), VK_F7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    ASSERT_TRUE(shortcut.unregister_all());
    EXPECT_TRUE(RegisterHotKey(window->handle(), 2, hot_key_modifiers(previous.modifiers), VK_F7));
    // Frees ids 1 and 2 on the helper window.
    UnregisterHotKey(window->handle(), 1);
    UnregisterHotKey(window->handle(), 2);
}

TEST(global_shortcut_test, a_press_reaches_the_handler_on_the_ui_thread)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    hot_key_shortcut shortcut(**loop);
    std::vector<key_state> seen;
    ASSERT_TRUE(shortcut.register_shortcut({modifier::control | modifier::shift, "F9"}, [&](key_state state) {
        EXPECT_TRUE((*loop)->is_ui_thread());
        seen.push_back(state);
    }));
    // Deliver the hot-key message the system would send for a press.
    const HWND target = FindWindowExW(HWND_MESSAGE, nullptr, L"QuilletTimeHotKeys", nullptr);
    ASSERT_NE(target, nullptr);
    // The message is posted, not sent, so nothing reaches the handler until the loop pumps.
    PostMessageW(target, WM_HOTKEY, 1, 0);
    (*loop)->pump_pending();
    // One WM_HOTKEY gives exactly one pressed state; the handler also checks that it ran on the UI
    // thread.
    EXPECT_EQ(seen, std::vector<key_state>{key_state::pressed});
}

TEST(global_shortcut_test, key_names_map_to_virtual_keys)
{
    // Letters and digits map to their own character codes. F1 to F24 are accepted but F0 and F25
    // are not, and names with no mapping, such as Menu or a non-ASCII letter, give nullopt.
    const std::vector<std::pair<std::string, std::optional<UINT>>> cases{{"T", 'T'},
                                                                         {"7", '7'},
                                                                         {"F1", VK_F1},
                                                                         {"F24", VK_F24},
                                                                         {"F25", std::nullopt},
                                                                         {"F0", std::nullopt},
                                                                         {"Space", VK_SPACE},
                                                                         {"PageDown", VK_NEXT},
                                                                         {"Backspace", VK_BACK},
                                                                         {";", VK_OEM_1},
                                                                         {"/", VK_OEM_2},
                                                                         {"\\", VK_OEM_5},
                                                                         {"Menu", std::nullopt},
                                                                         {"é", std::nullopt}};
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(virtual_key_for(name), key) << name;
    }
    // MOD_NOREPEAT is added in both cases, so holding the combination sends no repeated presses;
    // super maps to MOD_WIN.
    EXPECT_EQ(hot_key_modifiers(modifier::control | modifier::shift), UINT(MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT));
    EXPECT_EQ(hot_key_modifiers(modifier::alt | modifier::super), UINT(MOD_ALT | MOD_WIN | MOD_NOREPEAT));
}

// ---- tray ---------------------------------------------------------------------------

TEST(tray_test, icon_is_created_with_tooltip_image_swap_and_menu)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    win_tray_system trays(**loop);
    // Two solid images with different colours let the icon swap between distinct bitmaps.
    const auto idle_png = testing::solid_png(32, 0x7F3FBFFF);
    const auto recording_png = testing::solid_png(32, 0x20C040FF);
    // The first title contains an ampersand, which a Win32 menu would read as a mnemonic marker.
    // The second item is disabled, and the third is a separator.
    std::vector<tray_menu_item> items{
        tray_menu_item::action("toggle-timer", "Stop \u201cR&D review\u201d", enablement::enabled),
        tray_menu_item::action("recent:a:b", "Start \u201cEmail\u201d", enablement::disabled),
        tray_menu_item::separator(), tray_menu_item::action("open", "Open Quillet Time", enablement::enabled),
        tray_menu_item::action("quit", "Quit", enablement::enabled)};

    tray_options options;
    options.id = "main";
    options.image = tray_image{"idle", idle_png};
    options.menu = items;
    auto created = trays.create(std::move(options));
    ASSERT_TRUE(created) << created.error_text();
    // The concrete type lets the test inspect the tooltip, the menu, the shown state and the
    // window handle.
    auto icon = std::dynamic_pointer_cast<win_tray_icon>(*created);
    ASSERT_TRUE(icon);
    EXPECT_EQ(trays.find("main"), *created);
    EXPECT_TRUE(icon->is_shown());

    ASSERT_TRUE(icon->set_tooltip("Quillet Time \u2014 1:15"));
    // The tooltip is kept as UTF-16, so the dash survives conversion.
    EXPECT_EQ(icon->tooltip(), L"Quillet Time \u2014 1:15");
    ASSERT_TRUE(icon->set_icon(tray_image{"recording", recording_png}));
    ASSERT_TRUE(icon->set_icon(tray_image{"idle", idle_png}));
    // menu() returns the items given at creation, unchanged.
    EXPECT_EQ(icon->menu(), items);

    auto menu = build_popup_menu(items);
    ASSERT_TRUE(menu) << menu.error_text();
    // Five items give five native entries, the separator included.
    ASSERT_EQ(GetMenuItemCount(menu->get()), 5);
    wchar_t text[128] = {};
    GetMenuStringW(menu->get(), 0, text, 128, MF_BYPOSITION);
    // The ampersand is doubled in the native string, so it shows literally.
    EXPECT_STREQ(text, L"Stop \u201cR&&D review\u201d");
    EXPECT_FALSE(GetMenuState(menu->get(), 0, MF_BYPOSITION) & MF_GRAYED);
    // The disabled item is greyed, while the enabled one above it is not.
    EXPECT_TRUE(GetMenuState(menu->get(), 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu->get(), 2, MF_BYPOSITION) & MF_SEPARATOR);

    ASSERT_TRUE(icon->set_visible(visibility::hidden));
    EXPECT_FALSE(icon->is_shown());
    ASSERT_TRUE(icon->set_visible(visibility::shown));
    EXPECT_TRUE(icon->is_shown());

    // Before the process ends every icon leaves the notification area.
    trays.remove_all();
    // remove_all takes the icon out of the notification area, so is_shown reads false even though
    // the test still holds the pointer.
    EXPECT_FALSE(icon->is_shown());
}

TEST(tray_test, clicks_and_the_menu_key_arrive_as_tray_events)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    win_tray_system trays(**loop);
    const auto png = testing::solid_png(16, 0x808080FF);
    std::vector<tray_event> events;
    tray_options options;
    options.id = "events";
    options.image = tray_image{"grey", png};
    options.on_event = [&](const tray_event& event) { events.push_back(event); };
    auto created = trays.create(std::move(options));
    ASSERT_TRUE(created) << created.error_text();
    // This hidden window receives the icon's callback messages.
    const HWND window = std::dynamic_pointer_cast<win_tray_icon>(*created)->window_handle();

    // The anchor point packs x=500 into the low word and y=700 into the high word, and arrives as
    // the event's pointer.
    const WPARAM anchor = MAKEWPARAM(500, 700);
    for (UINT message : {UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP), UINT(WM_LBUTTONDBLCLK), UINT(NIN_KEYSELECT)}) {
        // The notification code goes in the low word of lParam. SendMessageW runs the handler
        // before it returns, so all four events are recorded before the checks.
        SendMessageW(window, WM_APP + 10, anchor, MAKELPARAM(message, 1));
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].state, button_state::down);
    EXPECT_EQ(events[1].kind, tray_event_kind::click);
    EXPECT_EQ(events[1].button, mouse_button::left);
    EXPECT_EQ(events[1].state, button_state::up);
    EXPECT_EQ(events[1].pointer, (position{500, 700}));
    EXPECT_GT(events[1].icon_rect.width, 0);
    // A double click has its own event kind, and NIN_KEYSELECT arrives as a click in the up state.
    EXPECT_EQ(events[2].kind, tray_event_kind::double_click);
    EXPECT_EQ(events[3].kind, tray_event_kind::click);
    EXPECT_EQ(events[3].state, button_state::up);
}

} // namespace
} // namespace quillet::platform::windows
