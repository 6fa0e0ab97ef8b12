#pragma once

#include <functional>

#include "core/result.hpp"

namespace quillet::platform {

// The window system's event loop. It runs on the thread that called run(); every window
// and tray call is carried out there. post() is the one way to hand work to it from any
// other thread.
class event_loop {
public:
    virtual ~event_loop() = default;

    // Runs until quit() and returns the code given to quit().
    int run() { return run_impl(); }
    void quit(int exit_code) { quit_impl(exit_code); }
    // Queues work for the UI thread; safe from any thread, never runs it inline.
    void post(std::function<void()> work)
    {
        if (work) {
            post_impl(std::move(work));
        }
    }
    bool is_ui_thread() const { return is_ui_thread_impl(); }

private:
    virtual int run_impl() = 0;
    virtual void quit_impl(int exit_code) = 0;
    virtual void post_impl(std::function<void()> work) = 0;
    virtual bool is_ui_thread_impl() const = 0;
};

} // namespace quillet::platform
