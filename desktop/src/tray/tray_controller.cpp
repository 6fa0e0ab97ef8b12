#include "tray/tray_controller.hpp"

#include <atomic>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>

namespace quillet::tray {

namespace {

enum class cached_icon : int { none, idle, recording };

cached_icon cache_value(tray_image_kind image)
{
    return image == tray_image_kind::recording ? cached_icon::recording : cached_icon::idle;
}

} // namespace

struct tray_controller::state {
    tray_hooks hooks;
    event_sink& events;
    const clock& time;
    scheduler& tasks;

    // Which image was last set successfully, so it is only replaced on a change.
    std::atomic<cached_icon> last_icon{cached_icon::none};

    // The last unmatched release and the click count; a click and the single-click task read
    // and change them together, so a release is answered either as a single or as half of a
    // double click, never both.
    std::mutex click_mutex;
    std::optional<clock::time_point> unmatched_release;
    std::uint64_t click_sequence = 0;

    std::mutex tasks_mutex;
    std::shared_ptr<scheduled_task> ticker;
    std::vector<std::shared_ptr<scheduled_task>> click_tasks;

    state(tray_hooks h, event_sink& e, const clock& c, scheduler& s)
        : hooks(std::move(h)), events(e), time(c), tasks(s)
    {
    }

    void diagnostic(std::string_view line) const
    {
        if (hooks.diagnostic) {
            hooks.diagnostic(line);
        } else {
            std::cerr << line << '\n';
        }
    }

    std::shared_ptr<platform::tray_icon> tray() const { return hooks.find_tray ? hooks.find_tray() : nullptr; }

    void refresh_menu()
    {
        auto view = tray();
        if (!view || !hooks.snapshot) {
            return;
        }
        auto snap = hooks.snapshot();
        if (!snap) {
            return;
        }
        // A failed set keeps the previous menu; there is no one to tell.
        (void)view->set_menu(build_menu(*snap));
    }

    void refresh_status()
    {
        auto view = tray();
        if (!view || !hooks.snapshot) {
            return;
        }
        auto snap = hooks.snapshot();
        if (!snap) {
            return;
        }
        (void)view->set_tooltip(tooltip_text(*snap));
        const auto wanted = image_for(*snap);
        if (last_icon.load() != cache_value(wanted)) {
            // On failure the cache stays as it was, so the next refresh tries again.
            const auto& image = wanted == tray_image_kind::recording ? hooks.recording_image : hooks.idle_image;
            if (view->set_icon(image)) {
                last_icon.store(cache_value(wanted));
            }
        }
    }

    void forget_finished_click_tasks_locked(std::size_t keep)
    {
        if (click_tasks.size() > keep) {
            click_tasks.erase(click_tasks.begin(), click_tasks.end() - static_cast<long>(keep));
        }
    }
};

tray_controller::tray_controller(tray_hooks hooks, event_sink& events, const clock& time, scheduler& tasks)
    : m_state(std::make_shared<state>(std::move(hooks), events, time, tasks))
{
}

tray_controller::~tray_controller()
{
    std::lock_guard lock(m_state->tasks_mutex);
    if (m_state->ticker) {
        m_state->ticker->cancel();
    }
    for (auto& task : m_state->click_tasks) {
        task->cancel();
    }
}

void tray_controller::refresh_menu() { m_state->refresh_menu(); }

void tray_controller::refresh_status() { m_state->refresh_status(); }

void tray_controller::start_ticker()
{
    std::lock_guard lock(m_state->tasks_mutex);
    if (m_state->ticker) {
        return;
    }
    std::weak_ptr<state> weak = m_state;
    m_state->ticker = m_state->tasks.schedule(tick_period, repeat::every_period, [weak] {
        auto self = weak.lock();
        if (!self || !self->hooks.is_recording) {
            return;
        }
        // While nothing runs the tooltip is left alone: one lock and one flag per tick.
        auto recording = self->hooks.is_recording();
        if (recording && *recording) {
            self->refresh_status();
        }
    });
}

void tray_controller::on_menu_choice(std::string_view item_id)
{
    auto& hooks = m_state->hooks;
    const auto choice = interpret_choice(item_id);
    switch (choice.kind) {
    case choice_kind::toggle_timer:
        m_state->events.emit("tray-toggle-timer", nullptr);
        break;
    case choice_kind::resume_recent:
        m_state->events.emit("tray-resume-recent", choice.recent_id);
        break;
    case choice_kind::open_web_app: {
        auto opened = hooks.open_url ? hooks.open_url(hooks.web_app_url)
                                     : status(make_error("no browser opener"));
        if (!opened) {
            m_state->diagnostic("failed to open " + hooks.web_app_url + ": " + opened.error_text());
        }
        break;
    }
    case choice_kind::quit:
        if (hooks.quit) {
            hooks.quit(0);
        }
        break;
    case choice_kind::unknown:
        break;
    }
}

void tray_controller::on_icon_event(const platform::tray_event& event)
{
    auto& s = *m_state;
    if (event.kind != platform::tray_event_kind::double_click && s.hooks.remember_icon_rect) {
        s.hooks.remember_icon_rect(event.icon_rect);
    }
    if (event.kind != platform::tray_event_kind::click || event.button != platform::mouse_button::left ||
        event.state != platform::button_state::up) {
        return;
    }

    const auto now = s.time.now();
    bool is_double = false;
    std::uint64_t remembered = 0;
    {
        std::lock_guard lock(s.click_mutex);
        if (s.unmatched_release && now - *s.unmatched_release <= double_click_window) {
            s.unmatched_release.reset();
            is_double = true;
        } else {
            s.unmatched_release = now;
        }
        // Any later click makes a pending single-click task stand down.
        remembered = ++s.click_sequence;
    }

    if (is_double) {
        if (s.hooks.hide_popover) {
            s.hooks.hide_popover();
        }
        s.events.emit("tray-resume-latest", nullptr);
        return;
    }

    std::weak_ptr<state> weak = m_state;
    auto task = s.tasks.schedule(double_click_window, repeat::once, [weak, remembered] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->click_mutex);
            if (self->click_sequence != remembered) {
                return;
            }
            // This release is answered as a single click now; a release from here on starts
            // a fresh click instead of pairing with it.
            self->unmatched_release.reset();
        }
        if (self->hooks.toggle_popover) {
            self->hooks.toggle_popover();
        }
    });
    std::lock_guard lock(s.tasks_mutex);
    // Only the latest few tasks can still be pending; older ones have run or stood down.
    s.forget_finished_click_tasks_locked(7);
    s.click_tasks.push_back(std::move(task));
}

} // namespace quillet::tray
