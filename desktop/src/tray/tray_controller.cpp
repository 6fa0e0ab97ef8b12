#include "tray/tray_controller.hpp"

#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillet::tray {

namespace {

enum class cached_icon : int {
    none,
    idle,
    recording
};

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

    // The last unmatched release and the click count; a click and the single-click task read
    // and change them together, so a release is answered either as a single or as half of a
    // double click, never both.
    std::mutex click_mutex;
    std::optional<clock::time_point> unmatched_release;
    std::uint64_t click_sequence = 0;

    // Tray writes come from the bridge workers, the ticker and the UI thread. One caller at
    // a time writes; a request made meanwhile is left to that writer, which takes a fresh
    // snapshot for it. So the last write always shows the newest state, and no caller
    // waits for a tray call in progress.
    std::mutex write_mutex;
    bool writing = false;
    bool menu_requested = false;
    bool status_requested = false;

    // What was last written, touched only by the writer. Equal texts and menus are not
    // sent again, so an unchanged tray costs no call into the backend.
    const platform::tray_icon* written_to = nullptr;
    cached_icon last_icon = cached_icon::none;
    std::optional<std::string> last_tooltip;
    std::optional<std::vector<platform::tray_menu_item>> last_menu;

    std::mutex tasks_mutex;
    // Set by start_ticker; the ticker runs only while a timer does.
    bool ticker_enabled = false;
    std::shared_ptr<scheduled_task> ticker;
    std::vector<std::shared_ptr<scheduled_task>> click_tasks;

    state(tray_hooks h, event_sink& e, const clock& c, scheduler& s) : hooks(std::move(h)), events(e), time(c), tasks(s)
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

    enum class write_kind {
        menu,
        status
    };

    void request(write_kind kind, const std::shared_ptr<state>& self)
    {
        {
            std::lock_guard lock(write_mutex);
            (kind == write_kind::menu ? menu_requested : status_requested) = true;
            if (writing) {
                return;
            }
            writing = true;
        }
        for (;;) {
            bool menu = false;
            bool status = false;
            {
                std::lock_guard lock(write_mutex);
                std::swap(menu, menu_requested);
                std::swap(status, status_requested);
                if (!menu && !status) {
                    writing = false;
                    return;
                }
            }
            // The snapshots are taken after the requests were collected, so a change that
            // raced with this write is covered by the next round.
            if (menu) {
                write_menu();
            }
            if (status) {
                write_status(self);
            }
        }
    }

    void forget_written_if_replaced(const platform::tray_icon& view)
    {
        if (written_to != &view) {
            written_to = &view;
            last_icon = cached_icon::none;
            last_tooltip.reset();
            last_menu.reset();
        }
    }

    void write_menu()
    {
        auto view = tray();
        if (!view || !hooks.snapshot) {
            return;
        }
        auto snap = hooks.snapshot();
        if (!snap) {
            return;
        }
        forget_written_if_replaced(*view);
        auto items = build_menu(*snap);
        if (last_menu == items) {
            return;
        }
        // A failed set keeps the previous menu; there is no one to tell.
        if (view->set_menu(items)) {
            last_menu = std::move(items);
        }
    }

    void write_status(const std::shared_ptr<state>& self)
    {
        auto view = tray();
        if (!view || !hooks.snapshot) {
            set_ticking(false, self);
            return;
        }
        auto snap = hooks.snapshot();
        if (!snap) {
            return;
        }
        set_ticking(snap->recording, self);
        forget_written_if_replaced(*view);
        auto text = tooltip_text(*snap);
        if (last_tooltip != text) {
            if (view->set_tooltip(text)) {
                last_tooltip = std::move(text);
            } else {
                last_tooltip.reset();
            }
        }
        const auto wanted = image_for(*snap);
        if (last_icon != cache_value(wanted)) {
            // On failure the cache stays as it was, so the next refresh tries again.
            const auto& image = wanted == tray_image_kind::recording ? hooks.recording_image : hooks.idle_image;
            if (view->set_icon(image)) {
                last_icon = cache_value(wanted);
            }
        }
    }

    // The ticker exists only while a timer runs, so an idle shell is never woken by it.
    // Called by the writer (and start_ticker), so the last call follows the newest state.
    void set_ticking(bool recording, const std::shared_ptr<state>& self)
    {
        std::lock_guard lock(tasks_mutex);
        if (!ticker_enabled || recording == (ticker != nullptr)) {
            return;
        }
        if (!recording) {
            ticker->cancel();
            ticker.reset();
            return;
        }
        std::weak_ptr<state> weak = self;
        ticker = tasks.schedule(tick_period, repeat::every_period, [weak] {
            if (auto owner = weak.lock()) {
                owner->request(write_kind::status, owner);
            }
        });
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
    m_state->ticker_enabled = false;
    if (m_state->ticker) {
        m_state->ticker->cancel();
    }
    for (auto& task : m_state->click_tasks) {
        task->cancel();
    }
}

void tray_controller::refresh_menu()
{
    m_state->request(state::write_kind::menu, m_state);
}

void tray_controller::refresh_status()
{
    m_state->request(state::write_kind::status, m_state);
}

void tray_controller::start_ticker()
{
    {
        std::lock_guard lock(m_state->tasks_mutex);
        if (m_state->ticker_enabled) {
            return;
        }
        m_state->ticker_enabled = true;
    }
    // A timer reported before now starts the ticker here; later ones through the status
    // refresh that follows each report.
    if (!m_state->hooks.is_recording) {
        return;
    }
    if (auto recording = m_state->hooks.is_recording(); recording && *recording) {
        m_state->set_ticking(true, m_state);
    }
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
        auto opened = hooks.open_url ? hooks.open_url(hooks.web_app_url) : status(make_error("no browser opener"));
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
