/*
 * Serves files from an optional web root and an optional downloads directory through cpp-httplib.
 * The constructor walks the web root once and keeps gzip and, when available, brotli copies of
 * text files in m_encoded, keyed by path. register_routes sends /downloads/ paths to
 * serve_download and all others to serve_web. Both map the URL to a disk path with confined_file,
 * which refuses anything outside the root. send_web_file uses a stored encoding only while the
 * file's size and modification time still match start-up. send_file sends pages with a policy
 * built from their inline scripts and streams other files.
 */
#include "web/static_files.hpp"

#include "assets/csp.hpp"
#include "assets/sha256.hpp"
#include "http/api_error.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace quillet::service::web {

namespace fs = std::filesystem;
using http::brotli_available;
using http::choose_encoding;
using http::compress;
using http::content_encoding;
using http::encoding_name;

namespace {
// Looks up the extension exactly as written, so case matters: "logo.PNG", or a file with no
// extension, gets application/octet-stream.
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
    // Each inline script's SHA-256 source expression is added to the base policy, so the header
    // names the scripts of this particular page; editing a script changes its hash.
    std::vector<std::string> hashes;
    for (const auto& script : assets::inline_scripts(html))
        hashes.push_back(assets::sha256_source(script));
    return assets::policy_with_script_hashes(
        std::string(assets::base_content_security_policy) + "; frame-ancestors 'none'", hashes);
}

// What a request gets of a web-root file: the stored encoding its Accept-Encoding allows. `varies`
// says the answer depends on that header, so caches must keep one copy per encoding.
struct representation {
    content_encoding encoding = content_encoding::identity;
    // Null means the disk file goes out unencoded, and set_encoding_headers then adds no
    // Content-Encoding.
    std::shared_ptr<const std::string> bytes;
    bool varies = false;
};

void set_encoding_headers(httplib::Response& res, const representation& chosen)
{
    // Set whenever the file has stored encodings, even when the plain form is chosen, because
    // another request may get a compressed copy.
    if (chosen.varies)
        res.set_header("Vary", "Accept-Encoding");
    if (chosen.bytes)
        res.set_header("Content-Encoding", std::string(encoding_name(chosen.encoding)));
}

// Bytes already in memory go out through a content provider of known length, which the HTTP
// library sends as they are (it compresses only plain bodies, and would do so on every request).
void send_bytes(httplib::Response& res, std::shared_ptr<const std::string> bytes, const std::string& type)
{
    // The size is taken first because the lambda capture moves `bytes` away, and argument
    // evaluation order is unspecified.
    const auto size = bytes->size();
    res.set_content_provider(
        size, type, [bytes = std::move(bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Returning false ends the body. The captured shared_ptr keeps the bytes alive for as
            // long as the response holds the provider.
            if (offset >= bytes->size())
                return false;
            // Writes no more than what is left: with 100 bytes, offset 80 and length 64, it writes
            // 20.
            sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
            return true;
        });
}

// Pages are small and read whole, since their policy depends on their inline scripts.
void send_page(httplib::Response& res, const fs::path& file, const std::string& cache_control,
               const representation& chosen)
{
    // The page is read from disk even when compressed bytes were chosen, because the policy must
    // be computed from the uncompressed HTML.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return http::render_error(res, http::not_found());
    std::ostringstream html;
    html << in.rdbuf();
    res.status = 200;
    res.set_header("Cache-Control", cache_control);
    res.set_header("Content-Security-Policy", page_policy(html.str()));
    // Repeats the frame-ancestors rule of the policy in the older header.
    res.set_header("X-Frame-Options", "DENY");
    set_encoding_headers(res, chosen);
    // Without a chosen encoding, the body is the HTML just read, sent uncompressed.
    send_bytes(res, chosen.bytes ? chosen.bytes : std::make_shared<const std::string>(html.str()), content_type(file));
}

// Streams the file so large installers never sit in memory whole.
void send_file(httplib::Response& res, const fs::path& file, const std::string& cache_control,
               const representation& chosen = {})
{
    // Every .html file goes through send_page, so each page carries its hashed policy whatever
    // encoding it has.
    if (file.extension() == ".html")
        return send_page(res, file, cache_control, chosen);
    if (chosen.bytes) {
        res.status = 200;
        res.set_header("Cache-Control", cache_control);
        // Keeps browsers from guessing a type other than the one content_type mapped.
        res.set_header("X-Content-Type-Options", "nosniff");
        set_encoding_headers(res, chosen);
        return send_bytes(res, chosen.bytes, content_type(file));
    }
    std::error_code error;
    // A failed size read and a failed open both answer 404.
    const auto size = fs::file_size(file, error);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (error || !*in) {
        http::render_error(res, http::not_found());
        return;
    }
    res.status = 200;
    res.set_header("Cache-Control", cache_control);
    res.set_header("X-Content-Type-Options", "nosniff");
    set_encoding_headers(res, chosen);
    // The length is the size taken before opening. The library asks for ranges, and the shared
    // stream serves them.
    res.set_content_provider(static_cast<std::size_t>(size), content_type(file),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Each call reads at most 64 KiB, however large a `length` the
                                 // library asks for.
                                 std::string chunk(std::min<std::size_t>(length, 64 * 1024), '\0');
                                 // The provider seeks to each offset it is given rather than
                                 // relying on the stream's current position.
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                 const auto got = in->gcount();
                                 // No bytes read ends the body, for example when the file shrank
                                 // after its size was taken.
                                 if (got <= 0)
                                     return false;
                                 sink.write(chunk.data(), static_cast<std::size_t>(got));
                                 return true;
                             });
}

// Text worth compressing; images, fonts and archives are compressed already.
bool compressible(const fs::path& file)
{
    // Text formats, plus .wasm and .ico; the image, font and archive types of content_type are
    // left out.
    static const std::set<std::string> extensions = {".html", ".js",  ".mjs", ".css", ".json", ".webmanifest",
                                                     ".svg",  ".txt", ".xml", ".map", ".wasm", ".ico"};
    return extensions.contains(file.extension().string());
}

// Larger files are served as they are rather than held in memory in two more forms.
constexpr std::uintmax_t max_compressed_source = 32u * 1024 * 1024;

// Returns nothing for empty, unreadable or over-32-MiB files and for files no encoding shrinks;
// those are streamed from disk. The size and modification time are kept so send_web_file can tell
// whether the file has changed.
std::optional<encoded_file> encode(const fs::path& file)
{
    encoded_file encoded;
    std::error_code error;
    encoded.size = fs::file_size(file, error);
    if (error || encoded.size == 0 || encoded.size > max_compressed_source)
        return std::nullopt;
    encoded.modified = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const auto bytes = content.str();
    // A read that fails or differs in length from the size taken above means the file changed
    // while being read.
    if (!in || bytes.size() != encoded.size)
        return std::nullopt;
    // An encoding that does not make the file smaller is not worth a header.
    const auto keep = [&](content_encoding encoding) -> std::shared_ptr<const std::string> {
        // For a 1000-byte file, a compressed form of 1000 bytes or more is dropped.
        auto compressed = compress(encoding, bytes);
        if (!compressed || compressed->size() >= bytes.size())
            return nullptr;
        return std::make_shared<const std::string>(std::move(*compressed));
    };
    encoded.gzip = keep(content_encoding::gzip);
    // Brotli copies are made only when the library reports brotli support.
    if (brotli_available())
        encoded.brotli = keep(content_encoding::brotli);
    if (!encoded.gzip && !encoded.brotli)
        return std::nullopt;
    return encoded;
}

// Looks for a dot only after the last slash: "/v1.2/report" has no extension, while "/report.pdf"
// has one.
bool has_extension(const std::string& url_path)
{
    const auto slash = url_path.rfind('/');
    return url_path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}
} // namespace

std::optional<fs::path> confined_file(const fs::path& root, const std::string& url_path)
{
    // The path must start with a slash and be at most 1024 characters long.
    if (url_path.empty() || url_path.front() != '/' || url_path.size() > 1024)
        return std::nullopt;
    if (url_path.find('\\') != std::string::npos || url_path.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path relative;
    std::size_t pos = 1;
    // Splits on slashes. An empty segment is refused, so "/", "/a/" and "//a" all fail, while
    // "/a/b" gives "a" then "b".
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
    // canonical fails for a missing path, so both an unusable root and a missing target return
    // nothing.
    const auto base = fs::canonical(root, error);
    if (error)
        return std::nullopt;
    const auto target = fs::canonical(base / relative, error);
    if (error)
        return std::nullopt;
    // Compares path elements, not characters. The target must begin with every element of the
    // root, so a link that leads outside the root, or a sibling such as "web2" next to "web", is
    // refused.
    const auto [mismatch, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    // Directories and other non-regular entries are refused.
    if (mismatch != base.end() || !fs::is_regular_file(target, error))
        return std::nullopt;
    return target;
}

static_files::static_files(std::optional<fs::path> web_root, std::optional<fs::path> downloads)
    : m_web_root(std::move(web_root)), m_downloads(std::move(downloads))
{
    // Without a web root, or with one that cannot be resolved, m_encoded stays empty and every
    // file is served from disk.
    if (!m_web_root)
        return;
    std::error_code error;
    const auto base = fs::canonical(*m_web_root, error);
    if (error)
        return;
    // Directory links are not followed and hidden entries skipped, as requests never reach them.
    for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // The iteration stops at the first error and keeps whatever was already encoded. Paths are
        // built under the canonical root, so they match the canonical paths that confined_file
        // returns.
        const auto& entry = *it;
        // Hidden names are skipped, and a hidden directory is not entered.
        if (entry.path().filename().string().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        // Links and non-text files get no stored encodings.
        if (entry.is_symlink(error) || !entry.is_regular_file(error) || !compressible(entry.path()))
            continue;
        if (auto encoded = encode(entry.path()))
            m_encoded.emplace(entry.path(), std::move(*encoded));
    }
}

void static_files::register_routes(httplib::Server& server)
{
    // Registered before the catch-all because handlers are tried in registration order, and `.*`
    // would otherwise also take download paths.
    server.Get("/downloads/.*", [this](const auto& req, auto& res) { serve_download(req, res); });
    server.Get(".*", [this](const auto& req, auto& res) { serve_web(req, res); });
}

void static_files::serve_download(const httplib::Request& req, httplib::Response& res) const
{
    // Strips the prefix and keeps the slash: "/downloads/app.zip" becomes "/app.zip" under the
    // downloads root.
    const auto file =
        m_downloads ? confined_file(*m_downloads, req.path.substr(std::string("/downloads").size())) : std::nullopt;
    if (!file)
        return http::render_error(res, http::not_found("No such download."));
    // The update manifest must be re-read on every check; installers may be cached briefly.
    send_file(res, *file, file->filename() == "updater.json" ? "no-cache" : "public, max-age=300");
}

void static_files::send_web_file(const httplib::Request& req, httplib::Response& res, const fs::path& file,
                                 const std::string& cache_control) const
{
    // A file with no stored encodings goes out from disk with no Vary header.
    const auto found = m_encoded.find(file);
    if (found == m_encoded.end())
        return send_file(res, file, cache_control);
    representation chosen;
    chosen.varies = true;
    // A file replaced since start-up no longer matches its stored encodings; it goes out as it now is.
    std::error_code size_error;
    std::error_code time_error;
    const auto& stored = found->second;
    // Both sizes and both times must match, and both reads must succeed; otherwise `bytes` stays
    // null and the current disk file is sent plainly, still marked as varying.
    if (fs::file_size(file, size_error) == stored.size && fs::last_write_time(file, time_error) == stored.modified &&
        !size_error && !time_error) {
        // choose_encoding is told which stored forms exist. An identity choice leaves `bytes`
        // null.
        chosen.encoding =
            choose_encoding(req.get_header_value("Accept-Encoding"), stored.gzip != nullptr, stored.brotli != nullptr);
        if (chosen.encoding == content_encoding::gzip)
            chosen.bytes = stored.gzip;
        else if (chosen.encoding == content_encoding::brotli)
            chosen.bytes = stored.brotli;
    }
    send_file(res, file, cache_control, chosen);
}

void static_files::serve_web(const httplib::Request& req, httplib::Response& res) const
{
    if (!m_web_root)
        return http::render_error(res, http::not_found());
    const std::string& path = req.path;
    // The root URL serves index.html, or app.html when there is no index.
    if (path == "/") {
        auto index = confined_file(*m_web_root, "/index.html");
        if (!index)
            index = confined_file(*m_web_root, "/app.html");
        if (!index)
            return http::render_error(res, http::not_found());
        return send_web_file(req, res, *index, "no-cache");
    }
    if (auto file = confined_file(*m_web_root, path)) {
        // Hashed asset names change with their content, so they may be kept for a year.
        const bool hashed = path.rfind("/assets/", 0) == 0;
        // Only paths under /assets/ get the year-long immutable policy; everything else is
        // revalidated on each use.
        return send_web_file(req, res, *file, hashed ? "public, max-age=31536000, immutable" : "no-cache");
    }
    // A missing asset must fail loudly, not come back as the application page.
    if (path.rfind("/assets/", 0) == 0 || has_extension(path))
        return http::render_error(res, http::not_found());
    // An unknown path with no extension, outside /assets/, such as "/projects/42", gets the
    // application page; "/logo.png" gets 404 instead.
    auto app = confined_file(*m_web_root, "/app.html");
    if (!app)
        return http::render_error(res, http::not_found());
    send_web_file(req, res, *app, "no-cache");
}

} // namespace quillet::service::web
