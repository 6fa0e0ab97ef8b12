/*
 * Supplies the access-token signing key. It comes either from a service-managed file, which is
 * created if needed and which takes over a key stored in the database, or from an operator-named
 * file that is read as it is. Both paths strip trailing line breaks and require at least 32
 * characters. A new file is written under a random staging name, synced, and hard-linked into
 * place, so concurrent starts settle on one key.
 */
#include "auth/token_secret.hpp"

#include "auth/auth_repository.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace quillet::service::auth {

namespace {
namespace fs = std::filesystem;

constexpr const char* setting_key = "token_secret";
constexpr auto owner_only = fs::perms::owner_read | fs::perms::owner_write;

std::runtime_error file_error(const std::string& what, const fs::path& file)
{
    // Reads errno when the error is built, so call this immediately after the failing system call.
    return std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

std::string trimmed(std::string secret)
{
    // Only trailing \n and \r are removed; other whitespace stays and counts towards the 32
    // characters.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    return secret;
}

std::optional<std::string> read_secret(const fs::path& file)
{
    std::error_code error;
    const auto status = fs::status(file, error);
    // A missing file also sets `error`, so not_found must be tested before `error`, or a first
    // start would throw.
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (error || status.type() != fs::file_type::regular)
        throw std::runtime_error("cannot use token secret file " + file.string());
    // Anyone who can read the key can sign access tokens for any person.
    if ((status.permissions() & ~owner_only) != fs::perms::none) {
        // replace drops every group and other bit, leaving owner read and write only.
        fs::permissions(file, owner_only, fs::perm_options::replace, error);
        if (error)
            throw std::runtime_error("cannot restrict the permissions of " + file.string());
        log::write(log::level::warn, "token_secret_permissions_restricted", {{"file", file.string()}});
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw file_error("cannot read token secret file", file);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string secret = trimmed(text.str());
    if (secret.size() < 32)
        throw std::runtime_error("token secret file " + file.string() + " holds fewer than 32 characters");
    return secret;
}

// Creates the file with the secret unless it exists; answers false when another start created it
// first. The secret is complete on disk before the file appears under its name.
bool create_secret_file(const fs::path& file, const std::string& secret)
{
    // The random suffix keeps concurrent starts from sharing a staging file, and O_EXCL refuses
    // one that already exists.
    const auto staging = fs::path(file.string() + ".new-" + crypto::hex(crypto::random_bytes(6)));
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw file_error("cannot create token secret file", staging);
    const std::string text = secret + "\n";
    // A short write counts as failure. fsync makes the content durable before the name is linked.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(staging.c_str());
        throw file_error("cannot write token secret file", staging);
    }
    // link() refuses an existing name, so two starts cannot replace each other's key.
    const bool created = ::link(staging.c_str(), file.c_str()) == 0;
    // Saved before unlink, which may overwrite errno.
    const int link_error = errno;
    ::unlink(staging.c_str());
    // EEXIST means another start linked its file first. Answering false makes the caller read that
    // file instead.
    if (!created && link_error != EEXIST) {
        errno = link_error;
        throw file_error("cannot create token secret file", file);
    }
    return created;
}
} // namespace

// Order matters here: read the file; if it is absent, use the database copy or a fresh
// 48-character token; link it into place; and remove the database copy only after that.
std::string load_token_secret(db::connection& conn, const fs::path& file)
{
    auth_repository repo(conn);
    auto secret = read_secret(file);
    if (!secret) {
        const auto stored = repo.setting(setting_key);
        const auto candidate = stored ? *stored : crypto::random_token(48);
        // If the race is lost, the winner's file is read so that both starts use the same key.
        secret = create_secret_file(file, candidate) ? candidate : read_secret(file);
        if (!secret)
            throw std::runtime_error("token secret file " + file.string() + " vanished while starting");
        log::write(log::level::info, stored ? "token_secret_moved_to_file" : "token_secret_created",
                   {{"file", file.string()}});
    }
    // Only once the file holds the key is the database's copy removed.
    if (repo.setting(setting_key))
        repo.remove_setting(setting_key);
    return *secret;
}

// Unlike read_secret, this never creates the file or changes its permissions; it only warns.
// in.bad catches a failure partway through the read.
std::string read_configured_token_secret(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw file_error("cannot read --token-secret-file", file);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw file_error("cannot read --token-secret-file", file);
    const std::string secret = trimmed(text.str());
    if (secret.size() < 32)
        throw std::runtime_error("--token-secret-file " + file.string() + " holds fewer than 32 characters");
    std::error_code error;
    if ((fs::status(file, error).permissions() & (fs::perms::group_read | fs::perms::others_read)) != fs::perms::none)
        log::write(log::level::warn, "token_secret_file_readable_by_others", {{"file", file.string()}});
    return secret;
}

} // namespace quillet::service::auth
