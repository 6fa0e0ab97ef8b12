#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/bridge_protocol.hpp"
#include "lib/commands.hpp"

namespace quillet {

// Takes messages from the web views, runs each allowed call on a worker thread (commands
// may block on the credential store or the network) and hands exactly one reply per call
// back to the calling window.
//
// A window's calls run one after another in the order it posted them, so a page that
// changes a setting twice in quick succession ends with the second value; calls from
// different windows may run side by side. Slow commands (command_lane::slow) run on a
// worker of their own, in order among themselves, so a hanging download never holds up
// a window's quick calls.
class dispatcher {
public:
    // `deliver` sends script text to the window with the given label; it must be safe to
    // call from any thread.
    using deliver_function = std::function<void(const std::string& window_label, std::string script)>;

    dispatcher(const command_table& commands, origin_policy& origins, deliver_function deliver,
               std::size_t worker_count = 2);
    ~dispatcher();
    dispatcher(const dispatcher&) = delete;
    dispatcher& operator=(const dispatcher&) = delete;

    // Called by the backend for every posted message, on the UI thread.
    void on_message(const platform::web_message& message);
    // Waits until every queued call has been answered (tests and shutdown).
    void drain();

private:
    // One window's calls of one lane, run in order by one worker at a time.
    using queue_key = std::pair<command_lane, std::string>;
    struct call_queue {
        std::deque<std::function<void()>> calls;
        // Waiting in a pool's ready list or being run; never both, never twice.
        bool scheduled = false;
    };
    // Workers and the queues that have a call ready for them.
    struct pool {
        std::condition_variable wake;
        std::deque<queue_key> ready;
        std::vector<std::thread> workers;
    };

    void enqueue(command_lane lane, const std::string& window_label, std::function<void()> work);
    void run_worker(pool& serving);
    pool& pool_for(command_lane lane) { return lane == command_lane::slow ? m_slow : m_quick; }
    void note_malformed(const std::string& reason);

    const command_table& m_commands;
    origin_policy& m_origins;
    deliver_function m_deliver;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<queue_key, call_queue> m_queues;
    std::size_t m_outstanding = 0;
    bool m_stopping = false;
    std::set<std::string> m_reported;
    pool m_quick;
    pool m_slow;
};

} // namespace quillet
