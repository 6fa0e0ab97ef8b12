/*
 * Turns web-view messages into command calls and answers each decoded call with a reply script
 * sent through the deliver function. on_message filters by origin and decodes the message, then
 * wraps the call in a closure and queues it by lane and window. Workers in the quick or slow pool
 * take queues from their pool's ready list, one call at a time. All queues, counters and ready
 * lists share one mutex. The destructor lets workers finish every scheduled call before joining
 * them.
 */
#include "lib/dispatcher.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/thread_name.hpp"

namespace quillet {

dispatcher::dispatcher(const command_table& commands, origin_policy& origins, deliver_function deliver,
                       std::size_t worker_count)
    : m_commands(commands), m_origins(origins), m_deliver(std::move(deliver))
{
    // At least one quick worker is started even when worker_count is 0; the slow pool always has
    // exactly one.
    for (std::size_t i = 0; i < std::max<std::size_t>(worker_count, 1); ++i) {
        m_quick.workers.emplace_back([this] {
            name_this_thread("bridge-worker");
            run_worker(m_quick);
        });
    }
    m_slow.workers.emplace_back([this] {
        name_this_thread("bridge-slow");
        run_worker(m_slow);
    });
}

dispatcher::~dispatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    for (auto* serving : {&m_quick, &m_slow}) {
        serving->wake.notify_all();
    }
    for (auto* serving : {&m_quick, &m_slow}) {
        for (auto& worker : serving->workers) {
            worker.join();
        }
    }
}

void dispatcher::on_message(const platform::web_message& message)
{
    // Disallowed messages get no reply and no log line.
    if (!m_origins.allows(message)) {
        return;
    }
    decode_failure failure;
    auto call = decode_call(message.body, &failure);
    if (!call) {
        // A nonzero id means the page is waiting for an answer, so it gets an error reply; without
        // one there is no one to answer, and the failure is only logged.
        if (failure.id_for_reply != 0) {
            m_deliver(message.window_label, reply_script(failure.id_for_reply, false, json(failure.message)));
        } else {
            note_malformed(failure.message);
        }
        return;
    }
    const auto lane = m_commands.lane_of(call->command);
    // The closure owns the label and the call, because it runs after on_message has returned.
    auto work = [this, label = message.window_label, call = std::move(*call)] {
        result<json> outcome = make_error("command " + call.command + " failed");
        // A handler that throws a std::exception still produces an error reply, so the page's call
        // is answered.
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
    enqueue(lane, message.window_label, std::move(work));
}

void dispatcher::enqueue(command_lane lane, const std::string& window_label, std::function<void()> work)
{
    auto& serving = pool_for(lane);
    {
        std::lock_guard lock(m_mutex);
        // The lane is part of the key, so one window's quick and slow calls sit in separate queues
        // and keep order only within each lane.
        queue_key key{lane, window_label};
        auto& queue = m_queues[key];
        queue.calls.push_back(std::move(work));
        // m_outstanding counts calls not yet answered; drain waits for it to reach 0.
        ++m_outstanding;
        if (queue.scheduled) {
            // The worker running this queue takes the call when it is done with the earlier ones.
            return;
        }
        queue.scheduled = true;
        serving.ready.push_back(std::move(key));
    }
    serving.wake.notify_one();
}

void dispatcher::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_outstanding == 0; });
}

void dispatcher::run_worker(pool& serving)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A spurious wake-up with nothing ready and no stop waits again.
        serving.wake.wait(lock, [&] { return m_stopping || !serving.ready.empty(); });
        if (serving.ready.empty()) {
            return;
        }
        auto key = std::move(serving.ready.front());
        serving.ready.pop_front();
        auto& queue = m_queues[key];
        auto work = std::move(queue.calls.front());
        queue.calls.pop_front();
        // The lock is released while the command runs, so other workers and on_message can
        // proceed.
        lock.unlock();
        work();
        lock.lock();
        --m_outstanding;
        // The queue stays with this worker until its call is answered; only then may
        // another worker take the next call, so a window's calls never overtake.
        auto& after = m_queues[key];
        if (after.calls.empty()) {
            // Erasing the queue drops its scheduled flag with it, so the window's next call
            // creates a new queue and schedules it afresh.
            m_queues.erase(key);
        } else {
            // The queue goes to the back of the ready list, so queues from several windows take
            // turns, one call each.
            serving.ready.push_back(std::move(key));
            serving.wake.notify_one();
        }
        if (m_outstanding == 0) {
            m_idle.notify_all();
        }
    }
}

void dispatcher::note_malformed(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    // Each distinct reason is printed once per dispatcher.
    if (m_reported.insert(reason).second) {
        std::fprintf(stderr, "[bridge] ignored a malformed message: %s\n", reason.c_str());
    }
}

} // namespace quillet
