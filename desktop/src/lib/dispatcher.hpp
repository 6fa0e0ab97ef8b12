#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/bridge_protocol.hpp"
#include "lib/commands.hpp"

namespace quillet {

// Takes messages from the web views, runs each allowed call on a worker thread (commands
// may block on the credential store or the network) and hands exactly one reply per call
// back to the calling window.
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
    void run_worker();
    void note_malformed(const std::string& reason);

    const command_table& m_commands;
    origin_policy& m_origins;
    deliver_function m_deliver;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_busy = 0;
    bool m_stopping = false;
    std::set<std::string> m_reported;
    std::vector<std::thread> m_workers;
};

} // namespace quillet
