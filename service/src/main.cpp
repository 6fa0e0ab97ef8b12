/*
 * Reads settings from the command-line arguments and the environment, then starts the server and
 * runs it on the main thread until SIGTERM or SIGINT arrives. A detached waiter thread takes the
 * signal and calls stop, which lets run return. It exits with 0 after help or a clean stop, 2 for
 * a configuration error from parsing or from start, and 1 for any other start failure. The
 * "listening on" line is printed only after start has succeeded.
 */
#include "app/config.hpp"
#include "app/server.hpp"
#include "common/log.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv)
{
    using namespace quillet::service;
    // argv[0] is the program name, so only the arguments after it are passed on.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage();
        return 0;
    }
    config settings;
    try {
        // Environment lookups go in as a callback. An unset variable gives nullopt, so the parser
        // can tell an unset variable from one set to the empty string.
        settings = parse_config(args, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    } catch (const config_error& error) {
        std::cerr << "quillet-service: " << error.what() << "\n" << usage();
        return 2;
    }

    // Termination signals are taken by one thread with sigwait, so shutdown runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // This must happen before start creates any threads. New threads inherit the mask, so SIGTERM
    // and SIGINT stay pending for sigwait instead of ending the process or reaching a worker.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a peer that has closed its connection fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    server app(settings);
    try {
        app.start();
    } catch (const config_error& error) {
        std::cerr << "quillet-service: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        log::write(log::level::error, "start_failed", {{"reason", error.what()}});
        return 1;
    }
    // The thread blocks until one of the two blocked signals is pending, logs which one it was,
    // and asks the server to stop.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        log::write(log::level::info, "stopping", {{"signal", received == SIGTERM ? "SIGTERM" : "SIGINT"}});
        app.stop();
    });
    waiter.detach();
    std::printf("listening on %s\n", app.origin().c_str());
    // Flushed at once, so a process reading stdout through a pipe sees the line without waiting
    // for the buffer to fill.
    std::fflush(stdout);
    app.run();
    log::write(log::level::info, "stopped");
    return 0;
}
