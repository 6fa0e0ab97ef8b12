#pragma once

#include <string>

#include "platform/platform.hpp"
#include "platform/sim/autostart.hpp"
#include "platform/sim/credential_store.hpp"
#include "platform/sim/event_loop.hpp"
#include "platform/sim/global_shortcut.hpp"
#include "platform/sim/idle_clock.hpp"
#include "platform/sim/opener.hpp"
#include "platform/sim/process_runner.hpp"
#include "platform/sim/single_instance.hpp"
#include "platform/sim/tray.hpp"
#include "platform/sim/update_transport.hpp"
#include "platform/sim/window.hpp"

// An in-memory backend for unit tests, one fake per facility (platform/sim/<facility>.hpp).
// Every facility records what the shell asked of it and lets the test inject failures and
// user actions. The UI thread is whichever thread calls run_pending(); posted work waits
// in a queue until then.
namespace quillet::platform::sim {

class sim_facilities final : public facilities {
public:
    std::string name() const override { return "linux"; }
    std::string embedded_origin() const override { return "quillet://localhost"; }

    sim_event_loop& loop() override { return m_loop; }
    sim_window_system& windows() override { return m_windows; }
    sim_tray_system& trays() override { return m_trays; }
    sim_global_shortcut& shortcut() override { return m_shortcut; }
    sim_idle_clock& idle() override { return m_idle; }
    sim_credential_store& credentials() override { return m_credentials; }
    sim_autostart& start_at_login() override { return m_autostart; }
    sim_opener& urls() override { return m_opener; }
    sim_single_instance& instance() override { return m_instance; }
    sim_process_runner& processes() override { return m_processes; }
    sim_updater_transport& updates() override { return m_updates; }

private:
    sim_event_loop m_loop;
    sim_window_system m_windows;
    sim_tray_system m_trays;
    sim_global_shortcut m_shortcut;
    sim_idle_clock m_idle;
    sim_credential_store m_credentials;
    sim_autostart m_autostart;
    sim_opener m_opener;
    sim_single_instance m_instance;
    sim_process_runner m_processes;
    sim_updater_transport m_updates;
};

} // namespace quillet::platform::sim
