/*
 * Runs helper programs with their standard output captured, and restarts or ends the current
 * process. run_impl converts the program and arguments to UTF-16, resolves the program path and
 * builds a quoted command line. It starts the child suspended, with standard input and error on
 * NUL, standard output on a pipe, and only those two handles inheritable, and puts it in a
 * kill-on-close job before resuming it. A reader thread drains the pipe while the caller waits up
 * to the run limit, and the child or its job is then stopped so the read ends. restart_impl starts
 * the same executable with the same command line, passing any handles from before_restart, then
 * ends through exit_impl.
 */
#include "platform/windows/process_runner.hpp"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "platform/windows/handles.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// Helper programs print a line or two; anything past this is read and dropped.
constexpr std::size_t max_output_bytes = 1 << 20;

// The list is deinitialised first, then its HeapAlloc memory is returned.
struct attribute_list_deleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const
    {
        DeleteProcThreadAttributeList(list);
        HeapFree(GetProcessHeap(), 0, list);
    }
};
using unique_attribute_list =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, attribute_list_deleter>;

// Limits what the child inherits to exactly `handles`, so pipes that other threads are
// creating at the same moment never leak into it.
result<unique_attribute_list> inherit_only(HANDLE* handles, std::size_t count)
{
    SIZE_T size = 0;
    // This call only reports the size one attribute needs; it is expected to fail, so its result
    // is not checked.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (raw == nullptr) {
        return make_error("out of memory");
    }
    // The memory is freed by hand here because the deleter would also call
    // DeleteProcThreadAttributeList on a list that was never initialised.
    if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
        const auto failure = last_system_error("InitializeProcThreadAttributeList");
        HeapFree(GetProcessHeap(), 0, raw);
        return failure;
    }
    unique_attribute_list list(raw);
    // The list refers to the caller's handle array, so that array has to stay alive until
    // CreateProcessW has run; both callers keep it in scope.
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr)) {
        return last_system_error("UpdateProcThreadAttribute");
    }
    return list;
}

// A backslash, slash or drive colon means the name is a path and is used as given.
bool has_path_separator(const std::wstring& program)
{
    return program.find_first_of(L"\\/:") != std::wstring::npos;
}

} // namespace

std::wstring quote_argument(const std::wstring& argument)
{
    // Empty arguments, and those with whitespace or a quote, are quoted; any other argument passes
    // unchanged.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    // Each pass counts a run of backslashes, then looks at what follows: before a quote they are
    // doubled plus one to escape it, before any other character they stay as they are. Examples:
    // say "hi" becomes "say \"hi\"", a\"b becomes "a\\\"b", and an empty argument becomes "".
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Backslashes before the closing quote are doubled so they stay literal.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
            quoted.push_back(L'"');
        } else {
            quoted.append(backslashes, L'\\');
            quoted.push_back(*it);
        }
    }
    quoted.push_back(L'"');
    return quoted;
}

// Example: C:\Windows\System32\cmd.exe with /c and a b gives "C:\Windows\System32\cmd.exe" /c "a
// b".
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    // The program name is parsed by simpler rules: quotes only, no escapes.
    std::wstring line = L"\"" + program + L"\"";
    for (const auto& argument : arguments) {
        line += L' ';
        line += quote_argument(argument);
    }
    return line;
}

std::wstring resolve_program(const std::wstring& program)
{
    if (has_path_separator(program)) {
        return program;
    }
    wchar_t system_directory[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure or a needed size of MAX_PATH or more when the
    // buffer is too small, so only a length strictly between these is a usable path.
    if (length > 0 && length < MAX_PATH) {
        std::wstring candidate = std::wstring(system_directory, length) + L"\\" + program;
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return candidate;
        }
    }
    // Elsewhere on PATH, but never the working directory.
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    wchar_t found[MAX_PATH] = {};
    const DWORD found_length = SearchPathW(nullptr, program.c_str(), nullptr, MAX_PATH, found, nullptr);
    // SearchPathW returns the needed size when the buffer is too small, so only a length below
    // MAX_PATH is a complete path; if nothing is found the bare name is returned unchanged.
    if (found_length > 0 && found_length < MAX_PATH) {
        return std::wstring(found, found_length);
    }
    return program;
}

create_process_runner::create_process_runner(std::function<std::vector<HANDLE>()> before_restart,
                                             std::function<void()> before_exit, std::chrono::milliseconds run_limit)
    : m_before_restart(std::move(before_restart)), m_before_exit(std::move(before_exit)), m_run_limit(run_limit)
{
}

// Any program name or argument that cannot be converted fails the run before anything starts.
result<process_output> create_process_runner::run_impl(const std::string& program,
                                                       const std::vector<std::string>& arguments)
{
    auto wide_program = to_wide(program);
    if (!wide_program) {
        return wide_program.failure();
    }
    std::vector<std::wstring> wide_arguments;
    for (const auto& argument : arguments) {
        auto wide = to_wide(argument);
        if (!wide) {
            return wide.failure();
        }
        wide_arguments.push_back(std::move(wide).value());
    }
    const std::wstring path = resolve_program(*wide_program);
    std::wstring command_line = build_command_line(path, wide_arguments);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) {
        return last_system_error("CreatePipe");
    }
    unique_handle read_end(read_raw);
    unique_handle write_end(write_raw);
    // Both pipe ends were created inheritable; only the write end may reach the child.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    // NUL serves as standard input and standard error, so the child reads end of file and its
    // error output is dropped.
    unique_handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!is_valid(null_device)) {
        return last_system_error("cannot open NUL");
    }

    // Handles in the list must themselves be inheritable, which is why the write end and NUL were
    // made so; the list still keeps every other inheritable handle away from the child.
    HANDLE inherited[] = {write_end.get(), null_device.get()};
    auto attributes = inherit_only(inherited, 2);
    if (!attributes) {
        return attributes.failure();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = attributes->get();

    // The child and whatever it starts live in a job, so a helper that hangs can be
    // stopped with its descendants, which would otherwise keep the output pipe open.
    unique_handle job(CreateJobObjectW(nullptr, nullptr));
    // Without a job the run goes on anyway. With KILL_ON_JOB_CLOSE, closing the job handle when
    // run_impl returns ends any process still in it.
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    PROCESS_INFORMATION started{};
    // The child starts suspended so it is in the job before it can run or start processes;
    // CREATE_NO_WINDOW keeps a console helper from opening a console.
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup.StartupInfo, &started)) {
        return last_system_error("cannot start " + program);
    }
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);
    if (job && !AssignProcessToJobObject(job.get(), process.get())) {
        // Without the job only the child itself can be stopped.
        job.reset();
    }
    // Processes the child starts from now on belong to its job too.
    ResumeThread(thread.get());
    // Only the child holds the write end now, so the read below ends when it exits.
    write_end.reset();

    // The output is read on its own thread so this one can give up waiting.
    process_output output;
    // The handle is captured raw; read_end keeps it open until after the join.
    std::thread reader([&output, pipe = read_end.get()] {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            // Reading goes on past the cap so the child never blocks on a full pipe. The check
            // comes before each append, so output can exceed the cap by up to 4095 bytes: at one
            // byte under 1 MiB a full 4096-byte read is still kept.
            if (output.standard_output.size() < max_output_bytes) {
                output.standard_output.append(buffer, read);
            }
        }
    });
    // The limit is 30 000 ms by default; after a timeout the child is ended with exit code 1 and
    // waited for without limit.
    const bool finished = WaitForSingleObject(process.get(), static_cast<DWORD>(m_run_limit.count())) == WAIT_OBJECT_0;
    if (!finished) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    // Descendants left behind would keep the pipe open.
    if (job) {
        // Ending the job stops descendants still holding the write end; without a job, CancelIoEx
        // aborts the reader's pending ReadFile instead.
        TerminateJobObject(job.get(), 1);
    } else {
        CancelIoEx(read_end.get(), nullptr);
    }
    // The reader writes into output by reference, so it must finish before output is used.
    reader.join();
    // A timed-out run fails, and whatever output was read is discarded.
    if (!finished) {
        return make_error(program + " did not finish within " + std::to_string(m_run_limit.count()) +
                          " ms and was stopped");
    }
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code)) {
        return last_system_error("GetExitCodeProcess");
    }
    // Exit codes of 2^31 or more come out negative after the cast.
    output.exit_code = static_cast<int>(exit_code);
    return output;
}

status create_process_runner::restart_impl()
{
    std::wstring executable(MAX_PATH, L'\0');
    // GetModuleFileNameW fills the whole buffer when the path is truncated, so a length equal to
    // the size doubles the buffer and retries, from 260 to 520 and so on.
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
        if (length == 0) {
            return last_system_error("GetModuleFileNameW");
        }
        if (length < executable.size()) {
            executable.resize(length);
            break;
        }
        executable.resize(executable.size() * 2);
    }
    std::wstring command_line = GetCommandLineW();
    std::vector<HANDLE> inherited;
    if (m_before_restart) {
        inherited = m_before_restart();
    }
    STARTUPINFOEXW startup{};
    unique_attribute_list attributes;
    // With no handles to pass no list is built and inheritance is off; otherwise the list limits
    // the new process to exactly those handles.
    if (!inherited.empty()) {
        auto list = inherit_only(inherited.data(), inherited.size());
        if (!list) {
            return list.failure();
        }
        attributes = std::move(list).value();
        startup.lpAttributeList = attributes.get();
    }
    // The size tells CreateProcessW which startup structure it was given, and must agree with
    // EXTENDED_STARTUPINFO_PRESENT.
    startup.StartupInfo.cb = attributes ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (attributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, attributes ? TRUE : FALSE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &started)) {
        return last_system_error("cannot restart");
    }
    // Nothing waits on the new process; exit_impl does not return, so no status follows a
    // successful start.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    exit_impl(0);
}

void create_process_runner::exit_impl(int exit_code)
{
    if (m_before_exit) {
        m_before_exit();
    }
    // Every C output stream is flushed before ExitProcess ends the process without unwinding the
    // stack.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(exit_code));
}

} // namespace quillet::platform::windows
