#include "platform/linux/status_icon_tray.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>

#include "platform/linux/handles.hpp"
#include "platform/linux/ui_thread.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one tray GTK itself still offers on X11.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quillet::platform::linux_backend {

namespace {

// Decoded images, kept for the life of the process.
GdkPixbuf* decoded(const tray_image& image)
{
    static std::mutex mutex;
    static std::map<std::string, GdkPixbuf*> cache;
    std::lock_guard lock(mutex);
    const std::string name(image.name);
    if (auto found = cache.find(name); found != cache.end()) {
        return found->second;
    }
    const gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GdkPixbuf* pixbuf = nullptr;
    if (loader && gdk_pixbuf_loader_write(loader.get(), image.png.data(), image.png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (pixbuf) {
            g_object_ref(pixbuf);
            cache[name] = pixbuf;
        }
    }
    return pixbuf;
}

class status_icon final : public tray_icon, public std::enable_shared_from_this<status_icon> {
public:
    explicit status_icon(tray_options options) : tray_icon(options.id), m_options(std::move(options))
    {
        m_icon = gtk_status_icon_new();
        g_signal_connect(m_icon, "notify::embedded", G_CALLBACK(on_embedded_changed), this);
        if (GdkPixbuf* pixbuf = decoded(m_options.image)) {
            gtk_status_icon_set_from_pixbuf(m_icon, pixbuf);
        }
        gtk_status_icon_set_title(m_icon, m_options.id.c_str());
        g_signal_connect(m_icon, "button-press-event", G_CALLBACK(on_button), this);
        g_signal_connect(m_icon, "button-release-event", G_CALLBACK(on_button), this);
        g_signal_connect(m_icon, "popup-menu", G_CALLBACK(on_popup), this);
        rebuild_menu(m_options.menu);
        watch_pointer();
        gtk_status_icon_set_visible(m_icon, TRUE);
    }

private:
    rect icon_rect() const
    {
        GdkRectangle area{};
        if (gtk_status_icon_get_geometry(m_icon, nullptr, &area, nullptr)) {
            return rect{area.x, area.y, area.width, area.height};
        }
        return rect{};
    }

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* self = static_cast<status_icon*>(data);
        tray_event report;
        report.kind = event->type == GDK_2BUTTON_PRESS ? tray_event_kind::double_click : tray_event_kind::click;
        report.button = event->button == 1   ? mouse_button::left
                        : event->button == 2 ? mouse_button::middle
                                             : mouse_button::right;
        report.state = event->type == GDK_BUTTON_RELEASE ? button_state::up : button_state::down;
        report.icon_rect = self->icon_rect();
        report.pointer = position{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
        if (self->m_options.on_event) {
            self->m_options.on_event(report);
        }
        // The right button still opens the menu through "popup-menu".
        return FALSE;
    }

    static void on_popup(GtkStatusIcon*, guint, guint32, gpointer data)
    {
        auto* self = static_cast<status_icon*>(data);
        if (self->m_menu) {
            gtk_menu_popup_at_pointer(self->m_menu, nullptr);
        }
    }

    static void on_activate(GtkMenuItem* item, gpointer data)
    {
        auto* self = static_cast<status_icon*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillet-id"));
        if (id && self->m_options.on_menu_choice) {
            self->m_options.on_menu_choice(id);
        }
    }

    void rebuild_menu(const std::vector<tray_menu_item>& items)
    {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : items) {
            GtkWidget* entry = nullptr;
            if (item.kind == menu_item_kind::separator) {
                entry = gtk_separator_menu_item_new();
            } else {
                entry = gtk_menu_item_new_with_label(item.text.c_str());
                g_object_set_data_full(G_OBJECT(entry), "quillet-id", g_strdup(item.id.c_str()), g_free);
                gtk_widget_set_sensitive(entry, item.state == enablement::enabled);
                g_signal_connect(entry, "activate", G_CALLBACK(on_activate), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_widget_show_all(menu);
        if (m_menu) {
            gtk_widget_destroy(GTK_WIDGET(m_menu));
        }
        m_menu = GTK_MENU(menu);
        g_object_ref_sink(m_menu);
    }

    status set_menu_impl(const std::vector<tray_menu_item>& items) override
    {
        return run_on_ui([&] {
            rebuild_menu(items);
            return ok();
        });
    }
    // Setting a tooltip makes GTK ask the X server where the pointer is, and the ticker sets
    // one every second, so the text goes to GTK only while it can be seen: while a tray
    // shows the icon and the pointer rests on it. The latest text is applied as the pointer
    // enters, before GTK shows the tooltip. The caller never waits for the UI thread: a
    // burst of texts costs one UI-thread wake-up, which applies the latest.
    status set_tooltip_impl(std::string text) override
    {
        {
            std::lock_guard lock(m_tooltip_mutex);
            m_tooltip = std::move(text);
            if (!tooltip_visible_locked() || m_tooltip_posted) {
                return ok();
            }
            m_tooltip_posted = true;
        }
        post_to_ui([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->apply_tooltip();
            }
        });
        return ok();
    }

    // On the UI thread.
    void apply_tooltip()
    {
        std::string text;
        {
            std::lock_guard lock(m_tooltip_mutex);
            m_tooltip_posted = false;
            if (!m_tooltip) {
                return;
            }
            text = *m_tooltip;
        }
        gtk_status_icon_set_tooltip_text(m_icon, text.c_str());
    }

    bool tooltip_visible_locked() const { return m_embedded && (!m_pointer_watched || m_pointer_inside); }

    // On the UI thread, when a tray takes the icon in or lets it go.
    static void on_embedded_changed(GtkStatusIcon* icon, GParamSpec*, gpointer data)
    {
        auto* self = static_cast<status_icon*>(data);
        bool visible = false;
        {
            std::lock_guard lock(self->m_tooltip_mutex);
            self->m_embedded = gtk_status_icon_is_embedded(icon);
            visible = self->tooltip_visible_locked();
        }
        if (visible) {
            self->apply_tooltip();
        }
    }

    // Follows the pointer in and out of the icon's tray window (the XEmbed plug behind the
    // status icon). Without that window, tooltips go to GTK whenever a tray shows the icon.
    void watch_pointer()
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display)) {
            return;
        }
        GdkWindow* window = gdk_x11_window_lookup_for_display(display, gtk_status_icon_get_x11_window_id(m_icon));
        gpointer owner = nullptr;
        if (window) {
            gdk_window_get_user_data(window, &owner);
        }
        if (!owner || !GTK_IS_WIDGET(owner)) {
            return;
        }
        GtkWidget* plug = GTK_WIDGET(owner);
        gtk_widget_add_events(plug, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(plug, "enter-notify-event", G_CALLBACK(on_crossing), this);
        g_signal_connect(plug, "leave-notify-event", G_CALLBACK(on_crossing), this);
        std::lock_guard lock(m_tooltip_mutex);
        m_pointer_watched = true;
    }

    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data)
    {
        auto* self = static_cast<status_icon*>(data);
        // Moving onto a child window of the icon does not leave it.
        if (event->detail == GDK_NOTIFY_INFERIOR) {
            return FALSE;
        }
        bool visible = false;
        {
            std::lock_guard lock(self->m_tooltip_mutex);
            self->m_pointer_inside = event->type == GDK_ENTER_NOTIFY;
            visible = self->tooltip_visible_locked();
        }
        if (visible) {
            self->apply_tooltip();
        }
        return FALSE;
    }
    status set_icon_impl(const tray_image& image) override
    {
        return run_on_ui([&]() -> status {
            GdkPixbuf* pixbuf = decoded(image);
            if (!pixbuf) {
                return make_error("tray image " + std::string(image.name) + " is not a valid PNG");
            }
            gtk_status_icon_set_from_pixbuf(m_icon, pixbuf);
            return ok();
        });
    }
    status set_visible_impl(visibility mode) override
    {
        return run_on_ui([&] {
            gtk_status_icon_set_visible(m_icon, mode == visibility::shown);
            return ok();
        });
    }

    tray_options m_options;
    GtkStatusIcon* m_icon = nullptr;
    GtkMenu* m_menu = nullptr;

    std::mutex m_tooltip_mutex;
    // The latest text asked for, none before the first.
    std::optional<std::string> m_tooltip;
    bool m_embedded = false;
    bool m_pointer_watched = false;
    bool m_pointer_inside = false;
    // A UI-thread task that will apply m_tooltip is queued.
    bool m_tooltip_posted = false;
};

} // namespace

result<std::shared_ptr<tray_icon>> status_icon_tray_system::create_impl(tray_options options)
{
    auto id = options.id;
    auto created = run_on_ui([&]() -> result<std::shared_ptr<tray_icon>> {
        if (!decoded(options.image)) {
            return make_error("tray image " + std::string(options.image.name) + " is not a valid PNG");
        }
        return std::shared_ptr<tray_icon>(std::make_shared<status_icon>(std::move(options)));
    });
    if (!created) {
        return created;
    }
    std::lock_guard lock(m_mutex);
    m_icons[id] = *created;
    return created;
}

std::shared_ptr<tray_icon> status_icon_tray_system::find_impl(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

} // namespace quillet::platform::linux_backend
