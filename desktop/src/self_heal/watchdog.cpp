/*
 * Arms one timer at start, and when it fires checks once whether the web client is ready. If it
 * is, on_ready is called; otherwise a diagnostic is written and the update repair runs through
 * run_repair or on a thread the watchdog owns. The destructor cancels the timer and joins that
 * thread before the members go away.
 */
#include "self_heal/watchdog.hpp"

#include <iostream>

namespace quillet::self_heal {

watchdog::watchdog(repair_hooks hooks, scheduler& tasks) : m_hooks(std::move(hooks)), m_tasks(tasks)
{
}

watchdog::~watchdog()
{
    // The thread is moved out under the same lock decide() uses to assign it, then joined after
    // the lock is released.
    if (m_timer) {
        m_timer->cancel();
    }
    std::thread repair;
    {
        std::lock_guard lock(m_thread_mutex);
        repair = std::move(m_repair_thread);
    }
    if (repair.joinable()) {
        repair.join();
    }
}

void watchdog::start()
{
    // A second start() is ignored, so at most one verdict timer is scheduled.
    if (m_timer) {
        return;
    }
    m_timer = m_tasks.schedule(ready_time_limit, repeat::once, [this] { decide(); });
}

void watchdog::write(std::string_view line) const
{
    if (m_hooks.diagnostic) {
        m_hooks.diagnostic(line);
    } else {
        std::cerr << line << '\n';
    }
}

void watchdog::decide()
{
    // An unset is_ready counts as not ready, so the repair path runs.
    if (m_hooks.is_ready && m_hooks.is_ready()) {
        if (m_hooks.on_ready) {
            m_hooks.on_ready();
        }
        return;
    }
    write("[self-heal] frontend did not signal ready within 15s; attempting to recover a broken bundle via an update");
    if (m_hooks.run_repair) {
        m_hooks.run_repair([this] { repair(); });
    } else {
        std::lock_guard lock(m_thread_mutex);
        // The thread runs repair() on this object, which is why the destructor must join it.
        m_repair_thread = std::thread([this] { repair(); });
    }
}

void watchdog::repair()
{
    // Both hooks are required; if either is missing, the repair stops after one failure line.
    if (!m_hooks.check_for_update || !m_hooks.install_update) {
        write("[self-heal] update check/install failed: no updater is configured");
        return;
    }
    auto found = m_hooks.check_for_update();
    if (!found) {
        write("[self-heal] update check/install failed: " + found.error_text());
        return;
    }
    if (!*found) {
        write("[self-heal] no update available \u2014 cannot auto-recover a broken frontend (a fixed build must be "
              "published)");
        return;
    }
    write("[self-heal] installing update " + **found);
    if (auto installed = m_hooks.install_update(); !installed) {
        write("[self-heal] update check/install failed: " + installed.error_text());
    }
}

} // namespace quillet::self_heal
