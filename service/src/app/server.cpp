#include "app/server.hpp"

#include "app/resource.hpp"

#include "auth/token_secret.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "db/migrations.hpp"
#include "http/router.hpp"
#include "seed/seed.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillet::service {

namespace {
thread_local std::chrono::steady_clock::time_point t_request_started;

// Connections the system queues for the server before it accepts them.
constexpr int listen_backlog = 512;

// Serves accepted connections on a fixed set of threads and holds at most `capacity` of them at
// once, served or waiting for a thread. When it is full the accepting thread waits, so further
// connections wait in the system's listen queue instead of piling up in this process.
class connection_pool final : public httplib::TaskQueue {
public:
    connection_pool(std::size_t threads, std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1))
    {
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~connection_pool() override { shutdown(); }

    void enqueue(std::function<void()> connection) override
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_held < m_capacity; });
        ++m_held;
        m_waiting.push_back(std::move(connection));
        m_ready.notify_one();
    }

    // Lets the threads finish the connections already taken, then ends them.
    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (auto& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> connection;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
                if (m_waiting.empty())
                    return;
                connection = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            connection();
            {
                std::lock_guard lock(m_mutex);
                --m_held;
            }
            m_room.notify_one();
        }
    }

    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_ready; // a connection is waiting, or the pool stops
    std::condition_variable m_room;  // a connection has been closed
    std::deque<std::function<void()>> m_waiting;
    std::size_t m_held = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
} // namespace

bool http_server::set_listen_backlog(int pending)
{
    // Listening again on a listening socket only changes the length of its queue.
    return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, pending) == 0;
}

const clock& server::default_clock()
{
    static const system_clock instance;
    return instance;
}

server::server(config settings, const clock& time) : m_config(std::move(settings)), m_clock(time)
{
}

server::~server()
{
    stop();
}

std::string server::origin() const
{
    const std::string host = m_config.listen_host == "0.0.0.0" ? "127.0.0.1" : m_config.listen_host;
    return "http://" + host + ":" + std::to_string(m_port);
}

std::string server::load_token_secret()
{
    if (m_config.token_secret)
        return *m_config.token_secret;
    if (m_config.token_secret_file)
        return auth::read_configured_token_secret(*m_config.token_secret_file);
    // A PostgreSQL database has no folder to keep a key beside, and its instances must share one.
    if (db::is_postgresql_location(m_config.db_path))
        throw config_error("--token-secret or --token-secret-file is required with a PostgreSQL database");
    // Generated once per database and kept beside it, so restarts keep existing sessions valid.
    auto conn = m_pool->acquire_writer();
    return auth::load_token_secret(*conn, m_config.db_path + ".token-secret");
}

int server::start()
{
    // Sign-in settings are checked before anything else, so a refused start changes nothing on disk.
    check_sign_in(m_config);
    check_token_secret(m_config);
    std::map<std::string, auth::oauth_settings> real;
    if (m_config.oauth_config)
        real = auth::load_oauth_config(*m_config.oauth_config);
    std::string unconfigured;
    for (const auto& region : m_config.regions) {
        if (!real.contains(region))
            unconfigured += (unconfigured.empty() ? "" : ", ") + region;
    }
    if (!unconfigured.empty() && !m_config.simulated_sign_in) {
        throw config_error("no sign-in provider settings for region(s) " + unconfigured +
                           ": give them in --oauth-config, offer fewer with --regions, or pass --simulated-sign-in "
                           "for development");
    }

    const std::size_t threads =
        m_config.threads ? m_config.threads : std::max<std::size_t>(64, std::thread::hardware_concurrency() * 8);
    // Each kept-alive connection holds a worker thread, so there are many threads; requests hold a
    // database connection only briefly, so far fewer of those.
    m_pool = std::make_unique<db::pool>(m_config.db_path, std::min<std::size_t>(threads, 16));
    {
        auto conn = m_pool->acquire();
        db::migrate(*conn);
        if (m_config.seed) {
            const auto now = to_iso8601(m_clock.now());
            if (*m_config.seed == "demo")
                seed::demo(*conn, now);
            else
                seed::bench(*conn, now);
            log::write(log::level::info, "seeded", {{"set", *m_config.seed}});
        }
    }
    m_signer = std::make_unique<auth::token_signer>(load_token_secret(), m_clock,
                                                    std::chrono::seconds(m_config.access_token_ttl_seconds));

    // Small JSON answers must not wait for the peer's delayed acknowledgement.
    m_http.set_tcp_nodelay(true);
    // Address reuse only: with the library's default port sharing, a second service started on
    // the same port would quietly take part of the connections instead of failing to start.
    m_http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_port = m_config.listen_port == 0
                 ? m_http.bind_to_any_port(m_config.listen_host)
                 : (m_http.bind_to_port(m_config.listen_host, m_config.listen_port) ? m_config.listen_port : -1);
    if (m_port <= 0)
        throw std::runtime_error("cannot listen on " + m_config.listen_host + ":" +
                                 std::to_string(m_config.listen_port));
    if (!m_http.set_listen_backlog(listen_backlog)) {
        throw std::runtime_error("cannot set the listen queue on " + m_config.listen_host + ":" +
                                 std::to_string(m_port));
    }
    const std::string public_origin = m_config.public_origin.empty() ? origin() : m_config.public_origin;
    const std::string callback = public_origin + "/api/auth/smartsheet/callback";

    // Regions without real provider settings sign in through the built-in simulated provider, which
    // only exists when it was asked for.
    if (m_config.simulated_sign_in) {
        m_simulated = std::make_unique<auth::simulated_provider>(*m_pool, m_clock, "quillet-time-simulated",
                                                                 crypto::random_token(), callback);
    }
    std::map<std::string, auth::identity_provider*> providers;
    for (const auto& region : m_config.regions) {
        auto found = real.find(region);
        m_providers.push_back(std::make_unique<auth::oauth2_client>(
            found != real.end() ? found->second : m_simulated->client_settings(origin())));
        providers[region] = m_providers.back().get();
    }
    auth::auth_settings auth_settings;
    auth_settings.self_signup = m_config.self_signup;
    auth_settings.regions = m_config.regions;
    auth_settings.public_origin = public_origin;
    auth_settings.refresh_grace = std::chrono::seconds(m_config.refresh_grace_seconds);
    auth_settings.sign_in_starts_per_minute = m_config.sign_in_starts_per_minute;
    m_auth = std::make_unique<auth::auth_service>(*m_pool, m_clock, *m_signer, providers, auth_settings);
    m_cors = std::make_unique<http::cors_policy>(m_config.cors_origins);
    m_static = std::make_unique<web::static_files>(m_config.web_root, m_config.downloads);

    const std::size_t max_connections = m_config.max_connections ? m_config.max_connections : threads * 4;
    m_http.new_task_queue = [threads, max_connections] { return new connection_pool(threads, max_connections); };
    m_http.set_payload_max_length(m_config.max_body_bytes);
    m_http.set_keep_alive_max_count(1000);
    // An open connection holds its worker while it waits, so none may wait for long: a request
    // that stalls, an answer the peer stops reading and a connection left idle all end.
    m_http.set_read_timeout(m_config.read_timeout);
    m_http.set_write_timeout(m_config.write_timeout);
    m_http.set_keep_alive_timeout(m_config.keep_alive_timeout.count());
    m_http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        t_request_started = std::chrono::steady_clock::now();
        res.set_header("X-Content-Type-Options", "nosniff");
        return m_cors->apply(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    // Statuses produced by the library itself (unknown path, oversized body) get the same envelope.
    m_http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = res.status;
        const char* code = status == 413 ? "payload_too_large" : status == 404 ? "not_found" : "http_error";
        const char* message = status == 413   ? "Request body is too large."
                              : status == 404 ? "Not found."
                                              : "Request failed.";
        http::render_error(res, http::api_error(status, code, message));
        return httplib::Server::HandlerResponse::Handled;
    }));
    m_http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string reason = "unknown";
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        log::write(log::level::error, "request_failed", {{"path", req.path}, {"reason", reason}});
        http::render_error(res, http::api_error(500, "internal_error", "Something went wrong. Please try again."));
    });
    if (!m_config.quiet) {
        // The path is logged without its query, which can carry sign-in codes.
        m_http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                      t_request_started)
                                    .count();
            log::write(log::level::info, "request",
                       {{"method", req.method},
                        {"path", req.path.substr(0, 300)},
                        {"status", std::to_string(res.status)},
                        {"ms", std::to_string(micros / 1000) + "." + std::to_string((micros % 1000) / 100)}});
        });
    }

    http::router api(m_http, [this](const std::string& token) { return m_auth->authenticate(token); });
    const resource_context context{*m_pool, m_clock, *m_auth};
    for (const auto& r : resources())
        api.add(r.routes(context));
    m_routes = api.declared();
    if (m_simulated)
        m_simulated->register_routes(m_http);
    api.finish();
    m_static->register_routes(m_http);
    return m_port;
}

void server::run()
{
    log::write(log::level::info, "listening", {{"origin", origin()}});
    m_http.listen_after_bind();
}

void server::stop()
{
    m_http.stop();
}

} // namespace quillet::service
