#pragma once

#include "http/compression.hpp"

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillet::service::web {

// A file below `root` named by a URL path, or nothing when the path is malformed, leaves the root
// (by "..", a symbolic link or otherwise) or names no regular file.
std::optional<std::filesystem::path> confined_file(const std::filesystem::path& root, const std::string& url_path);

// A text file of the web root compressed once, with the size and time of the file it was made from.
struct encoded_file {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::shared_ptr<const std::string> gzip;
    std::shared_ptr<const std::string> brotli;
};

// The built web client at "/", its browser routes and assets, and the update feed under "/downloads/".
// Text files of the web client are compressed once, at start-up, and each request picks the stored
// encoding its Accept-Encoding allows; nothing is compressed per request.
class static_files {
public:
    static_files(std::optional<std::filesystem::path> web_root, std::optional<std::filesystem::path> downloads);
    // Register after every API route: the web client's handler answers every remaining GET.
    void register_routes(httplib::Server& server);

private:
    void serve_web(const httplib::Request& req, httplib::Response& res) const;
    void serve_download(const httplib::Request& req, httplib::Response& res) const;
    void send_web_file(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& file,
                       const std::string& cache_control) const;

    std::optional<std::filesystem::path> m_web_root;
    std::optional<std::filesystem::path> m_downloads;
    // Keyed by canonical path; filled in the constructor and only read afterwards, so the
    // request threads share it without a lock.
    std::map<std::filesystem::path, encoded_file> m_encoded;
};

} // namespace quillet::service::web
