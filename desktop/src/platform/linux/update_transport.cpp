/*
 * Downloads update manifests and packages over libcurl and installs a package by replacing the
 * running program's file. fetch_impl and download_impl both go through get, which checks the URL
 * against the policy, caps the body size and reports progress. install_impl checks the package is
 * an x86-64 ELF file, writes it to a temporary file in the program's directory, and renames it
 * over the program. Before that rename, install_journal keeps the old program as a hard link with
 * a small state file. At later starts, on_start and confirm use that state either to keep the
 * update or to put the old program back.
 */
#include "platform/linux/update_transport.hpp"

#include "platform/linux/file_descriptor.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quillet::self_heal {

namespace {

// Runs libcurl's global setup once per process, before the first URL parse or easy handle this
// file creates; call_once also covers two first calls racing.
void ensure_curl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free each libcurl object with its matching cleanup call on every
// return path.
struct curl_url_deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct curl_easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct curl_text_deleter {
    void operator()(char* text) const { curl_free(text); }
};

// Returns an empty string when the part is absent or cannot be read, so a URL with no host reaches
// check_update_url_parts with an empty host. The text is copied into the std::string before
// curl_free runs.
std::string url_part(CURLU* url, CURLUPart part)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) {
        return {};
    }
    std::unique_ptr<char, curl_text_deleter> owned(raw);
    return owned.get();
}

// Per-request state that get hands to on_body through CURLOPT_WRITEDATA. started makes on_started
// fire at most once, and too_large tells the size cap apart from curl's other write errors.
struct transfer {
    CURL* handle = nullptr;
    std::uint64_t limit = 0;
    const platform::download_progress* progress = nullptr;
    std::vector<std::uint8_t> body;
    bool started = false;
    bool too_large = false;

    void announce_start()
    {
        if (started) {
            return;
        }
        started = true;
        if (progress && progress->on_started) {
            // libcurl gives -1 when the server sent no length, which reaches on_started as
            // nullopt.
            curl_off_t length = -1;
            curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            progress->on_started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                             : std::nullopt);
        }
    }
};

// libcurl calls this for each received chunk of size * count bytes. The size check comes before
// the append, so body never grows past limit. For example, with limit 1024, 1000 bytes held and a
// 100-byte chunk, 1100 > 1024, so the transfer stops with nothing appended.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<transfer*>(user);
    const auto length = size * count;
    t.announce_start();
    if (t.body.size() + length > t.limit) {
        t.too_large = true;
        return 0; // makes curl stop with a write error
    }
    t.body.insert(t.body.end(), data, data + length);
    if (t.progress && t.progress->on_chunk && length > 0) {
        t.progress->on_chunk(length);
    }
    return length;
}

std::string errno_text(const std::filesystem::path& path, int code)
{
    return path.string() + ": " + std::strerror(code);
}

void sync_directory(const std::filesystem::path& directory)
{
    // The parent path of a bare file name is empty, which stands for the current directory. A
    // failed open or fsync is ignored.
    const int dir_fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

// Creates or truncates the file with mode 0600 and fsyncs it before closing, so ok means the
// contents are on disk. Errors carry the path and strerror text.
status write_whole_file(const std::filesystem::path& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return make_error(errno_text(path, errno));
    }
    if (const int code = platform::linux_backend::write_all(fd, text); code != 0) {
        ::close(fd);
        return make_error(errno_text(path, code));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        return make_error(errno_text(path, errno));
    }
    return ok();
}

// Makes one read of at most 64 bytes. A missing, unreadable or empty file gives an empty string,
// which on_start treats like an absent journal. Longer contents are cut and then match neither
// state.
std::string read_small_file(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[64];
    const auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// These are compared byte for byte, trailing newline included.
constexpr std::string_view journal_installed = "installed\n";
constexpr std::string_view journal_started = "started\n";

std::uint16_t little_endian_16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The caller must keep at + 1 inside bytes. For example, bytes 0x3E 0x00 give 62.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

} // namespace

// The 64-byte minimum is the size of a 64-bit ELF header, so the reads at offsets 4, 5, 16 and 18
// stay in range. It checks the magic first, then the class, the byte order, the file type and the
// machine.
status check_linux_executable(std::span<const std::uint8_t> package)
{
    constexpr std::size_t header_size = 64;
    constexpr std::uint8_t class_64 = 2;
    constexpr std::uint8_t little_endian = 1;
    constexpr std::uint16_t type_executable = 2;
    constexpr std::uint16_t type_shared_object = 3;
    constexpr std::uint16_t machine_x86_64 = 62;
    const bool is_elf = package.size() >= header_size && package[0] == 0x7F && package[1] == 'E' && package[2] == 'L' &&
                        package[3] == 'F';
    if (!is_elf) {
        return make_error("the update package is not an ELF executable");
    }
    const auto type = little_endian_16(package, 16);
    if (package[4] != class_64 || package[5] != little_endian || little_endian_16(package, 18) != machine_x86_64 ||
        (type != type_executable && type != type_shared_object)) {
        return make_error("the update package is not a 64-bit x86-64 Linux executable");
    }
    return ok();
}

install_journal::install_journal(std::filesystem::path executable) : m_executable(std::move(executable))
{
}

std::filesystem::path install_journal::previous_path() const
{
    // For example, "/dir/prog" gives "/dir/.prog.previous". It sits in the same directory, which
    // is needed because a hard link cannot cross filesystems.
    return m_executable.parent_path() / ("." + m_executable.filename().string() + ".previous");
}

std::filesystem::path install_journal::pending_path() const
{
    return m_executable.parent_path() / ("." + m_executable.filename().string() + ".pending");
}

// The order matters. A stale pending file goes first, and an old previous file is removed because
// link fails when its target exists. Only after the link exists is "installed" written. If that
// write fails, the link is removed again, so no half-made journal is left.
status install_journal::keep_previous()
{
    const auto previous = previous_path();
    ::unlink(pending_path().c_str());
    // ENOENT just means there was no earlier copy to remove.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
        return make_error(errno_text(previous, errno));
    }
    // A hard link costs no space and survives the rename of the update over the program.
    if (::link(m_executable.c_str(), previous.c_str()) != 0) {
        return make_error(errno_text(previous, errno));
    }
    if (auto recorded = write_whole_file(pending_path(), journal_installed); !recorded) {
        ::unlink(previous.c_str());
        return recorded;
    }
    return ok();
}

// Removes pending before previous, so there is never a pending file that points at a previous file
// that has already gone.
void install_journal::discard()
{
    ::unlink(pending_path().c_str());
    ::unlink(previous_path().c_str());
}

// This is a small state machine over the pending file. An install writes "installed", so the first
// start sees it, writes "started" and returns first_start. If confirm runs during that process,
// both files go and the next start gets none. If it does not, the next start finds "started" and
// renames the previous program back over the update.
result<after_update> install_journal::on_start()
{
    const auto pending = pending_path();
    const auto state = read_small_file(pending);
    if (state == journal_installed) {
        // "started" is written before the update runs any further. That way a crash or hang during
        // this first start is caught by the next start.
        if (auto marked = write_whole_file(pending, journal_started); !marked) {
            return marked.failure();
        }
        return after_update::first_start;
    }
    if (state == journal_started) {
        const auto previous = previous_path();
        // On failure the pending file is still removed, so later starts do not retry the rollback.
        // The previous file is left in place.
        if (::rename(previous.c_str(), m_executable.c_str()) != 0) {
            const int code = errno;
            ::unlink(pending.c_str());
            return make_error("cannot put the previous program back: " + errno_text(previous, code));
        }
        ::unlink(pending.c_str());
        sync_directory(m_executable.parent_path());
        return after_update::rolled_back;
    }
    // Absent, or a state this program does not know: nothing to roll back.
    ::unlink(pending.c_str());
    return after_update::none;
}

void install_journal::confirm()
{
    // The previous copy is deleted only when a pending file was actually removed. A confirm with
    // no journal changes nothing.
    if (::unlink(pending_path().c_str()) == 0) {
        ::unlink(previous_path().c_str());
        sync_directory(m_executable.parent_path());
    }
}

status check_update_url(const std::string& url, http_policy policy)
{
    ensure_curl();
    std::unique_ptr<CURLU, curl_url_deleter> parsed(curl_url());
    std::optional<update_url_parts> parts;
    // If parsing fails, parts stays empty and check_update_url_parts decides on that.
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        parts = update_url_parts{url_part(parsed.get(), CURLUPART_SCHEME), url_part(parsed.get(), CURLUPART_HOST)};
    }
    return check_update_url_parts(url, parts, policy);
}

posix_update_transport::posix_update_transport(transport_options options) : m_options(std::move(options))
{
}

std::filesystem::path posix_update_transport::current_executable()
{
    std::error_code error;
    // Gives an empty path when the link cannot be read; install_impl refuses an empty executable
    // path.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

// The URL is checked before any network use. The size cap is applied twice:
// CURLOPT_MAXFILESIZE_LARGE can refuse early when the server states a size, and on_body enforces
// it on the bytes that actually arrive. Any HTTP status, not just success, is returned as a
// response for the caller to judge.
result<platform::http_response> posix_update_transport::get(const std::string& url, std::uint64_t limit,
                                                            const platform::download_progress* progress)
{
    if (auto allowed = check_update_url(url, m_options.policy); !allowed) {
        return allowed.failure();
    }
    std::unique_ptr<CURL, curl_easy_deleter> handle(curl_easy_init());
    if (!handle) {
        return make_error("cannot start a download");
    }
    transfer t;
    t.handle = handle.get();
    t.limit = limit;
    t.progress = progress;
    char error_text[CURL_ERROR_SIZE] = {};
    // Under https_only even the first request cannot use plain http.
    const char* protocols = m_options.policy == http_policy::https_only ? "https" : "http,https";

    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    // A redirect never downgrades to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Stops libcurl from using signals, which would otherwise reach whatever thread of this
    // process runs the download.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls for a minute is given up rather than left hanging.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "quillet-time-updater");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // curl_off_t is signed, so a larger limit is left to on_body alone.
    if (limit <= static_cast<std::uint64_t>(INT64_MAX)) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    }

    const auto outcome = curl_easy_perform(h);
    // Checked first because on_body's zero return surfaces as a write error; this makes it report
    // as the size cap instead.
    if (t.too_large || outcome == CURLE_FILESIZE_EXCEEDED) {
        return make_error("the download from " + url + " is larger than " + std::to_string(limit) + " bytes");
    }
    if (outcome != CURLE_OK) {
        std::string text = curl_easy_strerror(outcome);
        if (error_text[0] != '\0') {
            text += ": ";
            text += error_text;
        }
        return make_error(text);
    }
    // An empty body never calls on_body, so this still fires on_started once for such a download.
    t.announce_start();
    long status_code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_code);
    return platform::http_response{static_cast<int>(status_code), std::move(t.body)};
}

result<platform::http_response> posix_update_transport::fetch_impl(const std::string& url)
{
    return get(url, m_options.max_manifest_bytes, nullptr);
}

result<platform::http_response> posix_update_transport::download_impl(const std::string& url,
                                                                      const platform::download_progress& progress)
{
    return get(url, m_options.max_package_bytes, &progress);
}

// Steps: validate the bytes, stat the program for its mode, create a temporary file beside it,
// write, copy the mode, fsync and close. Then keep_previous runs, the temporary file is renamed
// over the program, and the directory is synced. The temporary file is removed on every failure
// after it exists.
status posix_update_transport::install_impl(std::span<const std::uint8_t> package)
{
    if (auto runnable = check_linux_executable(package); !runnable) {
        return runnable;
    }
    const auto& target = m_options.executable;
    if (target.empty()) {
        return make_error("cannot find this program's file to update");
    }
    struct stat current {};
    if (::stat(target.c_str(), &current) != 0) {
        return make_error(errno_text(target, errno));
    }
    const auto directory = target.parent_path();
    // The file must be in the target's directory because rename is atomic only within one
    // filesystem. mkostemp replaces the XXXXXX in place, which is why a writable string is used.
    auto temp = (directory / ("." + target.filename().string() + ".update-XXXXXX")).string();
    // Not inherited by programs started meanwhile: one holding it open for writing would
    // make the restart into the update fail with "Text file busy".
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return make_error(errno_text(directory, errno));
    }
    auto fail = [&](int code, const std::filesystem::path& where) {
        ::close(fd);
        ::unlink(temp.c_str());
        return make_error(errno_text(where, code));
    };
    const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
    if (const int code = platform::linux_backend::write_all(fd, bytes); code != 0) {
        return fail(code, temp);
    }
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    if (::fchmod(fd, current.st_mode & 07777) != 0 || ::fsync(fd) != 0) {
        return fail(errno, temp);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return make_error(errno_text(temp, code));
    }
    // The journal is touched only once the new file is complete, so a failed write leaves an
    // earlier journal as it was.
    install_journal journal(target);
    if (auto kept = journal.keep_previous(); !kept) {
        ::unlink(temp.c_str());
        return kept;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        // Undoes keep_previous so no pending file is left behind claiming an install that never
        // happened.
        journal.discard();
        return make_error(errno_text(target, code));
    }
    // Make the rename itself durable.
    sync_directory(directory);
    return ok();
}

} // namespace quillet::self_heal
