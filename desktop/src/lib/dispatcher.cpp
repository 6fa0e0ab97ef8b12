#include "lib/dispatcher.hpp"

#include <cstdio>
#include <exception>

namespace quillet {

dispatcher::dispatcher(const command_table& commands, origin_policy& origins, deliver_function deliver,
                       std::size_t worker_count)
    : m_commands(commands), m_origins(origins), m_deliver(std::move(deliver))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(worker_count, 1); ++i) {
        m_workers.emplace_back([this] { run_worker(); });
    }
}

dispatcher::~dispatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) {
        worker.join();
    }
}

void dispatcher::on_message(const platform::web_message& message)
{
    if (!m_origins.allows(message)) {
        return;
    }
    decode_failure failure;
    auto call = decode_call(message.body, &failure);
    if (!call) {
        if (failure.id_for_reply != 0) {
            m_deliver(message.window_label, reply_script(failure.id_for_reply, false, json(failure.message)));
        } else {
            note_malformed(failure.message);
        }
        return;
    }
    auto work = [this, label = message.window_label, call = std::move(*call)] {
        result<json> outcome = make_error("command " + call.command + " failed");
        try {
            outcome = m_commands.invoke(call_context{label}, call.command, call.args);
        } catch (const std::exception& failure_inside) {
            outcome = make_error("command " + call.command + " failed: " + failure_inside.what());
        }
        if (outcome) {
            m_deliver(label, reply_script(call.id, true, *outcome));
        } else {
            m_deliver(label, reply_script(call.id, false, json(outcome.error_text())));
        }
    };
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void dispatcher::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
}

void dispatcher::run_worker()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        work();
        lock.lock();
        --m_busy;
        if (m_queue.empty() && m_busy == 0) {
            m_idle.notify_all();
        }
    }
}

void dispatcher::note_malformed(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (m_reported.insert(reason).second) {
        std::fprintf(stderr, "[bridge] ignored a malformed message: %s\n", reason.c_str());
    }
}

} // namespace quillet
