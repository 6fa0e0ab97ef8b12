#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/updater_transport.hpp"
#include "self_heal/update_url.hpp"

namespace quillet::self_heal {

struct transport_options {
    http_policy policy = http_policy::https_only;
    // The program file an installed update replaces.
    std::filesystem::path executable;
    std::uint64_t max_manifest_bytes = 1024 * 1024;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
};

// What a start finds after an installed update.
enum class after_update {
    // No installed update is waiting for its first start to come up.
    none,
    // This is the first start of a freshly installed update.
    first_start,
    // The update's first start never reported ready: the program it replaced is back in
    // place, and the process must restart into it.
    rolled_back,
};

// Keeps the program an update replaces for one rollback. Two files beside the program
// record it: ".<name>.previous" (the replaced program, a hard link made before the
// rename) and ".<name>.pending" ("installed", then "started" once the update has run).
// A start that finds "started" knows the update ran once and never reported ready, so
// it puts the previous program back. Reporting ready deletes both files.
class install_journal {
public:
    explicit install_journal(std::filesystem::path executable);

    // Before an update is renamed over the program.
    status keep_previous();
    // Undoes keep_previous when the rename failed.
    void discard();
    // Once per process start, in the primary instance only.
    result<after_update> on_start();
    // The web client reported ready: the update stays.
    void confirm();

    std::filesystem::path previous_path() const;
    std::filesystem::path pending_path() const;

private:
    std::filesystem::path m_executable;
};

// Refuses anything but a 64-bit little-endian x86-64 ELF executable or shared object
// (position-independent executables are the latter), so a package for another machine or
// a script never replaces the program.
status check_linux_executable(std::span<const std::uint8_t> package);

// Downloads with libcurl and installs by writing the package next to the executable and
// renaming it over, so the program file is either the old one or the whole new one.
class posix_update_transport final : public platform::updater_transport {
public:
    explicit posix_update_transport(transport_options options);

    // The running program's own file.
    static std::filesystem::path current_executable();

private:
    result<platform::http_response> fetch_impl(const std::string& url) override;
    result<platform::http_response> download_impl(const std::string& url,
                                                  const platform::download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    result<platform::http_response> get(const std::string& url, std::uint64_t limit,
                                        const platform::download_progress* progress);

    transport_options m_options;
};

// Whether `url` may be requested under `policy`: libcurl parses it, the shared rule
// (check_update_url_parts) decides.
status check_update_url(const std::string& url, http_policy policy);

} // namespace quillet::self_heal
