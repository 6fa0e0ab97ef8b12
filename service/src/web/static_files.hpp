#pragma once

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quillet::service::web {

// A file below `root` named by a URL path, or nothing when the path is malformed, leaves the root
// (by "..", a symbolic link or otherwise) or names no regular file.
std::optional<std::filesystem::path> confined_file(const std::filesystem::path& root, const std::string& url_path);

// The built web client at "/", its browser routes and assets, and the update feed under "/downloads/".
class static_files {
public:
    static_files(std::optional<std::filesystem::path> web_root, std::optional<std::filesystem::path> downloads);
    // Register after every API route: the web client's handler answers every remaining GET.
    void register_routes(httplib::Server& server);

private:
    void serve_web(const httplib::Request& req, httplib::Response& res) const;
    void serve_download(const httplib::Request& req, httplib::Response& res) const;

    std::optional<std::filesystem::path> m_web_root;
    std::optional<std::filesystem::path> m_downloads;
};

} // namespace quillet::service::web
