/*
 * Builds the service's settings from environment variables first and then from command-line
 * arguments, which override them, starting from the defaults of `config`. The helpers in the
 * unnamed namespace parse and check single values and throw `config_error` naming the offending
 * option or variable. After both sources are read, `parse_config` checks the token secret's length
 * and strips trailing slashes from the public origin. It then runs `check_sign_in` and
 * `check_token_secret`, which are public so `server::start` can run them again on the settings it
 * was given. `usage` returns the matching help text.
 */
#include "app/config.hpp"

#include "db/database.hpp"

#include <charconv>

namespace quillet::service {

namespace {
void set_listen(config& c, const std::string& value)
{
    const auto colon = value.rfind(':');
    if (colon == std::string::npos)
        throw config_error("--listen needs host:port, got \"" + value + "\"");
    int port = -1;
    const auto* first = value.data() + colon + 1;
    const auto* last = value.data() + value.size();
    auto [end, error] = std::from_chars(first, last, port);
    // `end != last` refuses trailing text such as "80x", and an empty port makes `from_chars`
    // fail.
    if (error != std::errc() || end != last || port < 0 || port > 65535) {
        throw config_error("--listen has an invalid port: \"" + value + "\"");
    }
    c.listen_host = value.substr(0, colon);
    c.listen_port = port;
}

// Only these exact lowercase spellings are accepted, so "ON" or "yes" throws.
bool parse_switch(const std::string& name, const std::string& value)
{
    if (value == "on" || value == "true" || value == "1")
        return true;
    if (value == "off" || value == "false" || value == "0")
        return false;
    throw config_error(name + " must be on or off, got \"" + value + "\"");
}

// Empty items are dropped and nothing is trimmed: "us,,eu," gives {"us","eu"}, "" gives an empty
// list, and " eu" keeps its space. Looping while `pos <= size` reads the last item; after it `pos`
// becomes size + 1 and the loop ends.
std::vector<std::string> split_list(const std::string& value)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= value.size()) {
        auto end = value.find(',', pos);
        if (end == std::string::npos)
            end = value.size();
        if (end > pos)
            out.push_back(value.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A whole number from `least` to `most`; anything else is refused with the option's name.
std::int64_t parse_count(const std::string& name, const std::string& value, std::int64_t least, std::int64_t most)
{
    std::int64_t number = -1;
    const auto* last = value.data() + value.size();
    auto [end, error] = std::from_chars(value.data(), last, number);
    // `from_chars` refuses a leading '+' or spaces, and it reports a number too large for int64 as
    // an error, so neither slips through; "12abc" stops early and fails `end != last`.
    if (value.empty() || error != std::errc() || end != last || number < least || number > most) {
        throw config_error(name + " must be a whole number from " + std::to_string(least) + " to " +
                           std::to_string(most) + ", got \"" + value + "\"");
    }
    return number;
}

// Timeouts run from 1 to 3600 seconds, so a zero timeout is refused.
std::chrono::seconds parse_seconds(const std::string& name, const std::string& value)
{
    return std::chrono::seconds(parse_count(name, value, 1, 3600));
}

// Replaces the default regions instead of adding to them; an empty value leaves an empty list,
// which this check does not refuse.
void set_regions(config& c, const std::string& value)
{
    c.regions = split_list(value);
    for (const auto& r : c.regions) {
        if (r != "us" && r != "eu" && r != "au")
            throw config_error("unknown sign-in region \"" + r + "\"");
    }
}
} // namespace

void check_sign_in(const config& c)
{
    // The simulated provider believes any typed email, so it must never face real browsers.
    if (c.simulated_sign_in && c.public_origin.starts_with("https://")) {
        throw config_error("the simulated sign-in provider cannot be used with an https public origin (" +
                           c.public_origin + "); give real provider settings with --oauth-config instead");
    }
}

// The only way both can be set is when both come from the environment or both from the command
// line, because `parse_config` clears an environment value when the command line gives the other
// one.
void check_token_secret(const config& c)
{
    if (c.token_secret && c.token_secret_file) {
        throw config_error("give the token secret once: --token-secret (QUILLET_TOKEN_SECRET) or --token-secret-file "
                           "(QUILLET_TOKEN_SECRET_FILE), not both");
    }
    // A generated key is kept in a file beside an SQLite database. A PostgreSQL database is shared
    // by instances on other machines and has no "beside"; the key must never be stored in it either.
    const bool postgresql = db::is_postgresql_location(c.db_path);
    // With SQLite, neither setting is needed: `server::load_token_secret` then generates a key and
    // keeps it in "<db>.token-secret".
    if (postgresql && !c.token_secret && !c.token_secret_file) {
        throw config_error("a PostgreSQL database needs the access-token signing key from configuration: give "
                           "--token-secret-file PATH (QUILLET_TOKEN_SECRET_FILE) or --token-secret SECRET "
                           "(QUILLET_TOKEN_SECRET), the same on every instance");
    }
}

// The defaults printed here match the initial values in `config`; for example, 900 is the `15 *
// 60` access-token lifetime.
std::string usage()
{
    return "usage: quillet-service [options]\n"
           "  --listen HOST:PORT      address to serve on (QUILLET_LISTEN, default 127.0.0.1:8765)\n"
           "  --db PATH|URI           SQLite database file, or postgresql://… (QUILLET_DB, default quillet.db)\n"
           "  --web-root DIR          built web client to serve (QUILLET_WEB_ROOT)\n"
           "  --downloads DIR         update feed and installers under /downloads/ (QUILLET_DOWNLOADS)\n"
           "  --cors-origin ORIGIN    extra origin allowed to call the API; repeatable (QUILLET_CORS_ORIGINS, comma "
           "list)\n"
           "  --token-secret SECRET   access-token signing key (QUILLET_TOKEN_SECRET; default: generated, kept in "
           "<db>.token-secret)\n"
           "  --token-secret-file PATH  file holding the access-token signing key (QUILLET_TOKEN_SECRET_FILE);\n"
           "                          one of the two is required with a PostgreSQL database\n"
           "  --public-origin URL     origin browsers use to reach the service (QUILLET_PUBLIC_ORIGIN)\n"
           "  --self-signup on|off    let unknown companies create an organisation (QUILLET_SELF_SIGNUP, default on)\n"
           "  --regions LIST          sign-in regions offered, from us,eu,au (QUILLET_REGIONS)\n"
           "  --oauth-config FILE     real identity provider settings per region (QUILLET_OAUTH_CONFIG)\n"
           "  --simulated-sign-in     sign in through the built-in simulated provider where a region has no\n"
           "                          provider settings; development and tests only, never with an https\n"
           "                          public origin (QUILLET_SIMULATED_SIGN_IN=1)\n"
           "  --access-token-ttl SECONDS  access-token lifetime (QUILLET_ACCESS_TOKEN_TTL, default 900)\n"
           "  --refresh-grace SECONDS     how long a rotated app refresh token still gets its successor\n"
           "                              (QUILLET_REFRESH_GRACE, default 30)\n"
           "  --sign-in-rate N        sign-in starts per minute per client address (QUILLET_SIGN_IN_RATE, default 30)\n"
           "  --seed demo|bench       create the demo or benchmark records (idempotent), then serve\n"
           "  --threads N             worker threads (QUILLET_THREADS)\n"
           "  --max-connections N     connections held at once (QUILLET_MAX_CONNECTIONS, default 4 per thread)\n"
           "  --read-timeout S        longest pause while a request arrives, seconds (QUILLET_READ_TIMEOUT, default "
           "5)\n"
           "  --write-timeout S       longest stall while an answer is sent, seconds (QUILLET_WRITE_TIMEOUT, default "
           "5)\n"
           "  --keep-alive-timeout S  seconds an idle connection is kept (QUILLET_KEEP_ALIVE_TIMEOUT, default 2)\n"
           "  --quiet                 no per-request log lines\n";
}

// `env` returns nullopt for an unset variable and can be swapped out to test without the real
// environment. Every failure is a `config_error` except those of `std::stoul`.
config parse_config(const std::vector<std::string>& args,
                    const std::function<std::optional<std::string>(const char*)>& env)
{
    // Each source overwrites only what it sets, so a later value for the same option replaces an
    // earlier one.
    config c;
    if (auto v = env("QUILLET_LISTEN"))
        set_listen(c, *v);
    if (auto v = env("QUILLET_DB"))
        c.db_path = *v;
    if (auto v = env("QUILLET_WEB_ROOT"))
        c.web_root = *v;
    if (auto v = env("QUILLET_DOWNLOADS"))
        c.downloads = *v;
    // This list is the base that each `--cors-origin` on the command line appends to.
    if (auto v = env("QUILLET_CORS_ORIGINS"))
        c.cors_origins = split_list(*v);
    if (auto v = env("QUILLET_TOKEN_SECRET"))
        c.token_secret = *v;
    if (auto v = env("QUILLET_TOKEN_SECRET_FILE"))
        c.token_secret_file = *v;
    if (auto v = env("QUILLET_PUBLIC_ORIGIN"))
        c.public_origin = *v;
    if (auto v = env("QUILLET_SELF_SIGNUP"))
        c.self_signup = parse_switch("QUILLET_SELF_SIGNUP", *v);
    if (auto v = env("QUILLET_REGIONS"))
        set_regions(c, *v);
    if (auto v = env("QUILLET_OAUTH_CONFIG"))
        c.oauth_config = *v;
    if (auto v = env("QUILLET_SIMULATED_SIGN_IN"))
        c.simulated_sign_in = parse_switch("QUILLET_SIMULATED_SIGN_IN", *v);
    if (auto v = env("QUILLET_ACCESS_TOKEN_TTL"))
        c.access_token_ttl_seconds = parse_count("QUILLET_ACCESS_TOKEN_TTL", *v, 1, 86'400);
    if (auto v = env("QUILLET_REFRESH_GRACE"))
        c.refresh_grace_seconds = parse_count("QUILLET_REFRESH_GRACE", *v, 0, 300);
    if (auto v = env("QUILLET_SIGN_IN_RATE"))
        c.sign_in_starts_per_minute = parse_count("QUILLET_SIGN_IN_RATE", *v, 1, 100'000);
    if (auto v = env("QUILLET_THREADS"))
        c.threads = static_cast<std::size_t>(std::stoul(*v));
    if (auto v = env("QUILLET_MAX_CONNECTIONS")) {
        c.max_connections = static_cast<std::size_t>(parse_count("QUILLET_MAX_CONNECTIONS", *v, 1, 100000));
    }
    if (auto v = env("QUILLET_READ_TIMEOUT"))
        c.read_timeout = parse_seconds("QUILLET_READ_TIMEOUT", *v);
    if (auto v = env("QUILLET_WRITE_TIMEOUT"))
        c.write_timeout = parse_seconds("QUILLET_WRITE_TIMEOUT", *v);
    if (auto v = env("QUILLET_KEEP_ALIVE_TIMEOUT")) {
        c.keep_alive_timeout = parse_seconds("QUILLET_KEEP_ALIVE_TIMEOUT", *v);
    }

    // These flags record which form of the secret came from the command line. Example: with
    // QUILLET_TOKEN_SECRET set and `--token-secret-file f` given, the environment secret is
    // cleared and f is used. Giving both options on the command line keeps both, which
    // `check_token_secret` then refuses.
    bool secret_on_command_line = false;
    bool secret_file_on_command_line = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        // Takes the following argument as the value by advancing `i`, so the loop's `++i` moves
        // past it. An option given last with no value throws.
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw config_error(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--listen")
            set_listen(c, next());
        else if (arg == "--db")
            c.db_path = next();
        else if (arg == "--web-root")
            c.web_root = next();
        else if (arg == "--downloads")
            c.downloads = next();
        else if (arg == "--cors-origin")
            c.cors_origins.push_back(next());
        else if (arg == "--token-secret") {
            // The command line wins over the environment, also when it names the other of the two.
            c.token_secret = next();
            if (!secret_file_on_command_line)
                c.token_secret_file.reset();
            secret_on_command_line = true;
        } else if (arg == "--token-secret-file") {
            c.token_secret_file = next();
            if (!secret_on_command_line)
                c.token_secret.reset();
            secret_file_on_command_line = true;
        } else if (arg == "--public-origin")
            c.public_origin = next();
        else if (arg == "--self-signup")
            c.self_signup = parse_switch(arg, next());
        else if (arg == "--regions")
            set_regions(c, next());
        else if (arg == "--oauth-config")
            c.oauth_config = next();
        else if (arg == "--simulated-sign-in")
            c.simulated_sign_in = true;
        else if (arg == "--access-token-ttl")
            c.access_token_ttl_seconds = parse_count(arg, next(), 1, 86'400);
        else if (arg == "--refresh-grace")
            c.refresh_grace_seconds = parse_count(arg, next(), 0, 300);
        else if (arg == "--sign-in-rate")
            c.sign_in_starts_per_minute = parse_count(arg, next(), 1, 100'000);
        else if (arg == "--seed") {
            // The seed has no environment variable and is accepted only as exactly "demo" or
            // "bench".
            c.seed = next();
            if (*c.seed != "demo" && *c.seed != "bench")
                throw config_error("--seed takes demo or bench");
        } else if (arg == "--threads")
            c.threads = static_cast<std::size_t>(std::stoul(next()));
        else if (arg == "--max-connections")
            c.max_connections = static_cast<std::size_t>(parse_count(arg, next(), 1, 100000));
        else if (arg == "--read-timeout")
            c.read_timeout = parse_seconds(arg, next());
        else if (arg == "--write-timeout")
            c.write_timeout = parse_seconds(arg, next());
        else if (arg == "--keep-alive-timeout")
            c.keep_alive_timeout = parse_seconds(arg, next());
        else if (arg == "--quiet")
            c.quiet = true;
        else
            throw config_error("unknown option " + arg);
    }
    // Runs after both sources are read, so a short secret is refused wherever it came from. A
    // secret read from `token_secret_file` is not checked here.
    if (c.token_secret && c.token_secret->size() < 32) {
        throw config_error("the token secret must be at least 32 characters");
    }
    while (!c.public_origin.empty() && c.public_origin.back() == '/')
        c.public_origin.pop_back();
    // These checks run last because they look at the final merged values.
    check_sign_in(c);
    check_token_secret(c);
    return c;
}

} // namespace quillet::service
