#include "web/static_files.hpp"

#include "assets/csp.hpp"
#include "assets/sha256.hpp"
#include "http/api_error.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace quillet::service::web {

namespace fs = std::filesystem;

namespace {
std::string content_type(const fs::path& file)
{
    static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                             {".js", "text/javascript; charset=utf-8"},
                                                             {".mjs", "text/javascript; charset=utf-8"},
                                                             {".css", "text/css; charset=utf-8"},
                                                             {".json", "application/json"},
                                                             {".webmanifest", "application/manifest+json"},
                                                             {".svg", "image/svg+xml"},
                                                             {".png", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".jpeg", "image/jpeg"},
                                                             {".webp", "image/webp"},
                                                             {".gif", "image/gif"},
                                                             {".ico", "image/x-icon"},
                                                             {".woff2", "font/woff2"},
                                                             {".woff", "font/woff"},
                                                             {".txt", "text/plain; charset=utf-8"},
                                                             {".xml", "application/xml"},
                                                             {".map", "application/json"},
                                                             {".wasm", "application/wasm"},
                                                             {".sig", "text/plain; charset=utf-8"},
                                                             {".exe", "application/vnd.microsoft.portable-executable"},
                                                             {".dmg", "application/x-apple-diskimage"},
                                                             {".zip", "application/zip"},
                                                             {".gz", "application/gzip"}};
    auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

// The shell's own policy for the same pages, with each inline script allowed by its hash, and the
// pages never framed by another site.
std::string page_policy(const std::string& html)
{
    std::vector<std::string> hashes;
    for (const auto& script : assets::inline_scripts(html))
        hashes.push_back(assets::sha256_source(script));
    return assets::policy_with_script_hashes(
        std::string(assets::base_content_security_policy) + "; frame-ancestors 'none'", hashes);
}

// Pages are small and read whole, since their policy depends on their inline scripts.
void send_page(httplib::Response& res, const fs::path& file, const std::string& cache_control)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return http::render_error(res, http::not_found());
    std::ostringstream html;
    html << in.rdbuf();
    res.status = 200;
    res.set_header("Cache-Control", cache_control);
    res.set_header("Content-Security-Policy", page_policy(html.str()));
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(html.str(), content_type(file));
}

// Streams the file so large installers never sit in memory whole.
void send_file(httplib::Response& res, const fs::path& file, const std::string& cache_control)
{
    if (file.extension() == ".html")
        return send_page(res, file, cache_control);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (error || !*in) {
        http::render_error(res, http::not_found());
        return;
    }
    res.status = 200;
    res.set_header("Cache-Control", cache_control);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content_provider(static_cast<std::size_t>(size), content_type(file),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::string chunk(std::min<std::size_t>(length, 64 * 1024), '\0');
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                 const auto got = in->gcount();
                                 if (got <= 0)
                                     return false;
                                 sink.write(chunk.data(), static_cast<std::size_t>(got));
                                 return true;
                             });
}

bool has_extension(const std::string& url_path)
{
    const auto slash = url_path.rfind('/');
    return url_path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}
} // namespace

std::optional<fs::path> confined_file(const fs::path& root, const std::string& url_path)
{
    if (url_path.empty() || url_path.front() != '/' || url_path.size() > 1024)
        return std::nullopt;
    if (url_path.find('\\') != std::string::npos || url_path.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path relative;
    std::size_t pos = 1;
    while (pos <= url_path.size()) {
        auto end = url_path.find('/', pos);
        if (end == std::string::npos)
            end = url_path.size();
        const auto segment = url_path.substr(pos, end - pos);
        // Hidden files and parent steps are never served.
        if (segment.empty() || segment.front() == '.')
            return std::nullopt;
        relative /= segment;
        pos = end + 1;
    }
    std::error_code error;
    const auto base = fs::canonical(root, error);
    if (error)
        return std::nullopt;
    const auto target = fs::canonical(base / relative, error);
    if (error)
        return std::nullopt;
    const auto [mismatch, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (mismatch != base.end() || !fs::is_regular_file(target, error))
        return std::nullopt;
    return target;
}

static_files::static_files(std::optional<fs::path> web_root, std::optional<fs::path> downloads)
    : m_web_root(std::move(web_root)), m_downloads(std::move(downloads))
{
}

void static_files::register_routes(httplib::Server& server)
{
    server.Get("/downloads/.*", [this](const auto& req, auto& res) { serve_download(req, res); });
    server.Get(".*", [this](const auto& req, auto& res) { serve_web(req, res); });
}

void static_files::serve_download(const httplib::Request& req, httplib::Response& res) const
{
    const auto file =
        m_downloads ? confined_file(*m_downloads, req.path.substr(std::string("/downloads").size())) : std::nullopt;
    if (!file)
        return http::render_error(res, http::not_found("No such download."));
    // The update manifest must be re-read on every check; installers may be cached briefly.
    send_file(res, *file, file->filename() == "updater.json" ? "no-cache" : "public, max-age=300");
}

void static_files::serve_web(const httplib::Request& req, httplib::Response& res) const
{
    if (!m_web_root)
        return http::render_error(res, http::not_found());
    const std::string& path = req.path;
    if (path == "/") {
        auto index = confined_file(*m_web_root, "/index.html");
        if (!index)
            index = confined_file(*m_web_root, "/app.html");
        if (!index)
            return http::render_error(res, http::not_found());
        return send_file(res, *index, "no-cache");
    }
    if (auto file = confined_file(*m_web_root, path)) {
        // Hashed asset names change with their content, so they may be kept for a year.
        const bool hashed = path.rfind("/assets/", 0) == 0;
        return send_file(res, *file, hashed ? "public, max-age=31536000, immutable" : "no-cache");
    }
    // A missing asset must fail loudly, not come back as the application page.
    if (path.rfind("/assets/", 0) == 0 || has_extension(path))
        return http::render_error(res, http::not_found());
    auto app = confined_file(*m_web_root, "/app.html");
    if (!app)
        return http::render_error(res, http::not_found());
    send_file(res, *app, "no-cache");
}

} // namespace quillet::service::web
