#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::service {

struct config_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct config {
    std::string listen_host = "127.0.0.1";
    int listen_port = 8765;
    std::string db_path = "quillet.db";
    std::optional<std::filesystem::path> web_root;
    std::optional<std::filesystem::path> downloads;
    std::vector<std::string> cors_origins;
    std::optional<std::string> token_secret;
    // A file holding the signing key, so it need not sit in the environment.
    std::optional<std::filesystem::path> token_secret_file;
    std::string public_origin; // empty: http://<listen address>
    bool self_signup = true;
    std::vector<std::string> regions = {"us", "eu", "au"};
    std::optional<std::string> oauth_config;
    // The built-in provider that signs in anyone by a typed email: development and tests only.
    bool simulated_sign_in = false;
    std::int64_t access_token_ttl_seconds = 15 * 60;
    // How long a just-rotated app refresh token may come back and receive the same successor.
    std::int64_t refresh_grace_seconds = 30;
    std::int64_t sign_in_starts_per_minute = 30; // per client address
    std::optional<std::string> seed;             // "demo" or "bench"
    std::size_t threads = 0;                     // 0: chosen from the number of cores
    // Connection limits. Each open connection holds a worker thread for as long as it is served or
    // waits for its next request, so an idle one is closed after the keep-alive timeout.
    std::chrono::seconds read_timeout{5};       // longest pause while a request arrives
    std::chrono::seconds write_timeout{5};      // longest stall while an answer is sent
    std::chrono::seconds keep_alive_timeout{2}; // longest wait for a connection's next request
    std::size_t max_connections = 0;            // held at once; 0: four per worker thread
    std::size_t max_body_bytes = 1024 * 1024;
    bool quiet = false; // no per-request log lines
};

// Reads the environment first, then the command line (which wins). Throws config_error with a
// message fit for the person starting the service.
config parse_config(const std::vector<std::string>& args,
                    const std::function<std::optional<std::string>(const char*)>& env);

// Refuses sign-in settings that would let anyone in: the simulated provider behind an https origin.
void check_sign_in(const config& c);

// Refuses a token-secret setting that cannot work: both a secret and a file, or neither on a database
// that has no place beside it to keep a generated one (PostgreSQL).
void check_token_secret(const config& c);

std::string usage();

} // namespace quillet::service
