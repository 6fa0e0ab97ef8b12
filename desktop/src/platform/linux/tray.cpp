/*
 * Publishes tray icons on the session D-Bus as StatusNotifierItem objects, each with its menu
 * exported as a dbusmenu object. sni_tray_system gets the session connection, builds an sni_icon
 * and calls start, which decodes the PNG, registers both object paths against one shared vtable,
 * claims a per-process unique bus name and hands that name to the watcher. After that the host
 * pulls state through on_method and on_get_property, which read the menu, tooltip, pixmap and
 * visibility under m_mutex. The setters change the same state under that mutex and then emit a
 * signal so the host fetches again. Menu-choice and click callbacks run only after the lock is
 * released.
 */
#include "platform/linux/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/linux/handles.hpp"

namespace quillet::tray {

namespace {

// Object path that carries the org.kde.StatusNotifierItem interface; the item's Menu property
// points hosts at menu_path.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
// The watcher's well-known name doubles as its interface name in the RegisterStatusNotifierItem
// call made by start.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// start picks interfaces by position, [0] for item_path and [1] for menu_path, so the
// StatusNotifierItem interface must stay first in this document.
constexpr const char* introspection_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
  </interface>
</node>)xml";

using owned_error = platform::linux_backend::gerror_ptr;
using owned_variant = platform::linux_backend::gvariant_ptr;

// Deleter that lets unique_ptr drop the parsed node info with GLib's unref.
struct node_info_unref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// Parses the XML once, on first use; the function-local static makes that first initialisation
// thread-safe, and the result lives until program exit.
const GDBusNodeInfo* node_info()
{
    static std::unique_ptr<GDBusNodeInfo, node_info_unref> info(
        g_dbus_node_info_new_for_xml(introspection_xml, nullptr));
    return info.get();
}

// One decoded image in the layout the IconPixmap property sends: width, height and width*height*4
// bytes.
struct pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb; // ARGB32 in network byte order, as the protocol wants
};

// Feeds every byte to a PNG-only loader, closes it to finish decoding, forces an alpha channel,
// then rewrites each pixel from the pixbuf's RGBA order to ARGB. For example the bytes 10 20 30 FF
// (red, green, blue, alpha) come out as FF 10 20 30.
result<pixmap> decode_png(std::span<const std::uint8_t> png)
{
    platform::linux_backend::gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) {
        return make_error("cannot decode PNG images");
    }
    // One error slot serves both calls; the || short-circuits, so close runs only after a
    // successful write.
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw_error)) {
        owned_error error(raw_error);
        return make_error(std::string("tray image is not a valid PNG: ") + (error ? error->message : ""));
    }
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded) {
        return make_error("tray image is not a valid PNG");
    }
    // Adding alpha guarantees four bytes per pixel even for PNGs without transparency (alpha then
    // becomes 255), which the x * 4 step below relies on.
    platform::linux_backend::gobject_ptr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    pixmap out;
    out.width = gdk_pixbuf_get_width(rgba.get());
    out.height = gdk_pixbuf_get_height(rgba.get());
    // Rows can be padded past width * 4, so each row start is found by rowstride rather than by
    // width.
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // Exact final size, for example 16 x 16 pixels gives 1024 bytes, so the inserts never
    // reallocate.
    out.argb.reserve(static_cast<std::size_t>(out.width * out.height * 4));
    for (int y = 0; y < out.height; ++y) {
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < out.width; ++x) {
            const guint8* p = row + x * 4;
            out.argb.insert(out.argb.end(), {p[3], p[0], p[1], p[2]});
        }
    }
    return out;
}

// Returns a floating a{sv} dictionary for one menu entry. Separators get only "type" and
// "visible"; every other entry gets "label", "enabled" (true only for enablement::enabled) and
// "visible". Every entry is marked visible. Callers pass the result through "@a{sv}" or ref_sink
// it, which takes the floating reference.
GVariant* item_properties(const platform::tray_menu_item& item)
{
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (item.kind == platform::menu_item_kind::separator) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
        g_variant_builder_add(&props, "{sv}", "enabled",
                              g_variant_new_boolean(item.state == platform::enablement::enabled));
    }
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
}

// One tray item. Its D-Bus handlers are static functions that reach the object through the
// user-data pointer given at registration. Everything the host can read after start is guarded by
// m_mutex.
class sni_icon final : public platform::tray_icon {
public:
    // Takes its own reference on the connection and moves the menu and both callbacks out of
    // options; nothing is exported until start runs.
    sni_icon(std::string id, std::string title, platform::tray_options options, GDBusConnection* bus)
        : tray_icon(std::move(id)),
          m_title(std::move(title)),
          m_bus(G_DBUS_CONNECTION(g_object_ref(bus))),
          m_menu(std::move(options.menu)),
          m_on_menu_choice(std::move(options.on_menu_choice)),
          m_on_event(std::move(options.on_event))
    {
    }

    // Undoes only what start recorded, namely each successful registration and the bus name once
    // owned, so an icon whose start failed halfway is still torn down correctly. ReleaseName waits
    // at most one second and its reply is ignored.
    ~sni_icon() override
    {
        for (auto registration : m_registrations) {
            g_dbus_connection_unregister_object(m_bus.get(), registration);
        }
        if (!m_bus_name.empty()) {
            g_dbus_connection_call_sync(m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", m_bus_name.c_str()),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        }
    }

    // Steps run in a fixed order: decode first, so a bad image exports nothing; then both object
    // paths; then the bus name; then the watcher registration. A failure returns at once and
    // leaves the earlier steps for the destructor to undo.
    status start(std::span<const std::uint8_t> png)
    {
        auto image = decode_png(png);
        if (!image) {
            return image.failure();
        }
        m_pixmap = std::move(*image);

        // One static table serves every icon, since `this` travels as user data. No set-property
        // handler is given because all properties are read-only.
        static const GDBusInterfaceVTable vtable = {&sni_icon::on_method, &sni_icon::on_get_property, nullptr, {}};
        for (const char* path : {item_path, menu_path}) {
            const auto* interface = node_info()->interfaces[path == item_path ? 0 : 1];
            GError* raw_error = nullptr;
            const auto registration = g_dbus_connection_register_object(
                m_bus.get(), path, const_cast<GDBusInterfaceInfo*>(interface), &vtable, this, nullptr, &raw_error);
            owned_error error(raw_error);
            if (registration == 0) {
                return make_error(std::string("cannot export the tray icon: ") + (error ? error->message : ""));
            }
            m_registrations.push_back(registration);
        }

        // Counting across all icons keeps names unique within one process: the second icon of
        // process 4242 asks for org.kde.StatusNotifierItem-4242-2.
        static std::atomic<int> counter{0};
        const auto name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        GError* raw_error = nullptr;
        owned_variant reply(g_dbus_connection_call_sync(
            m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &raw_error));
        owned_error error(raw_error);
        if (!reply) {
            return make_error(std::string("cannot name the tray icon on the session bus: ") +
                              (error ? error->message : ""));
        }
        guint32 outcome = 0;
        g_variant_get(reply.get(), "(u)", &outcome);
        // Any reply besides primary owner, for example an existing owner, fails the start without
        // storing the name.
        if (outcome != 1 /* primary owner */) {
            return make_error("cannot name the tray icon on the session bus: " + name + " is taken");
        }
        // Stored only once owned, so the destructor never releases a name this icon does not hold.
        m_bus_name = name;

        // raw_error is still null here because RequestName succeeded, so it can carry this call's
        // error; only a missing reply counts as failure.
        reply.reset(g_dbus_connection_call_sync(m_bus.get(), watcher_name, watcher_path, watcher_name,
                                                "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error));
        error.reset(raw_error);
        if (!reply) {
            return make_error(std::string("no StatusNotifierWatcher on the session bus: ") +
                              (error ? error->message : ""));
        }
        return ok();
    }

private:
    // Replaces the menu and bumps the revision under one lock, then signals LayoutUpdated for
    // parent 0 outside the lock so the host fetches the whole tree again through GetLayout. The
    // revision starts at 1, so the first call announces 2.
    status set_menu_impl(const std::vector<platform::tray_menu_item>& items) override
    {
        std::uint32_t revision = 0;
        {
            std::lock_guard lock(m_mutex);
            m_menu = items;
            revision = ++m_revision;
        }
        return emit(menu_path, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", revision, 0));
    }

    status set_tooltip_impl(std::string text) override
    {
        {
            std::lock_guard lock(m_mutex);
            // Every signal wakes the connection's worker thread and the host; an unchanged
            // text gives the host nothing new to fetch.
            if (m_tooltip_sent && m_tooltip == text) {
                return ok();
            }
            m_tooltip = std::move(text);
        }
        // The signal goes out without the lock held; only its outcome is recorded afterwards, so a
        // failed send is retried even for the same text.
        auto sent = emit(item_path, "org.kde.StatusNotifierItem", "NewToolTip", nullptr);
        std::lock_guard lock(m_mutex);
        m_tooltip_sent = sent.has_value();
        return sent;
    }

    // Decoding happens before locking, and a PNG that fails to decode leaves the current pixmap
    // and sends nothing. On success NewIcon makes the host read IconPixmap again.
    status set_icon_impl(const platform::tray_image& image) override
    {
        auto decoded = decode_png(image.png);
        if (!decoded) {
            return decoded.failure();
        }
        {
            std::lock_guard lock(m_mutex);
            m_pixmap = std::move(*decoded);
        }
        return emit(item_path, "org.kde.StatusNotifierItem", "NewIcon", nullptr);
    }

    // Stores the mode for later reads of the Status property and also sends the derived text
    // inside the NewStatus signal.
    status set_visible_impl(platform::visibility mode) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_visibility = mode;
        }
        return emit(item_path, "org.kde.StatusNotifierItem", "NewStatus", g_variant_new("(s)", status_text(mode)));
    }

    static const char* status_text(platform::visibility mode)
    {
        // Hosts hide "Passive" items.
        return mode == platform::visibility::shown ? "Active" : "Passive";
    }

    // A null destination broadcasts the signal to every listener; arguments may be null for
    // signals without arguments, as NewIcon and NewToolTip are.
    status emit(const char* path, const char* interface, const char* signal, GVariant* arguments)
    {
        GError* raw_error = nullptr;
        if (!g_dbus_connection_emit_signal(m_bus.get(), nullptr, path, interface, signal, arguments, &raw_error)) {
            owned_error error(raw_error);
            return make_error(error ? error->message : "cannot signal the tray host");
        }
        return ok();
    }

    // Caller must hold m_mutex. Builds root id 0, marked as having a submenu, with one childless
    // node per menu entry whose id is its index plus one: three entries give ids 1, 2 and 3.
    GVariant* layout_locked() const
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        for (std::size_t i = 0; i < m_menu.size(); ++i) {
            GVariantBuilder empty;
            g_variant_builder_init(&empty, G_VARIANT_TYPE("av"));
            g_variant_builder_add(
                &children, "v",
                g_variant_new("(i@a{sv}av)", static_cast<gint32>(i + 1), item_properties(m_menu[i]), &empty));
        }
        GVariantBuilder root_props;
        g_variant_builder_init(&root_props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&root_props, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_new("(ia{sv}av)", 0, &root_props, &children);
    }

    // Caller must hold m_mutex and have checked the id with valid_id_locked. Id 0 is the root; any
    // other id indexes m_menu at id - 1 with no bounds check here.
    GVariant* properties_of_locked(gint32 id) const
    {
        if (id == 0) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
            return g_variant_builder_end(&props);
        }
        return item_properties(m_menu[static_cast<std::size_t>(id - 1)]);
    }

    // Valid ids run from 0 (the root) through the menu's size; with three entries 0 to 3 pass,
    // while 4 and any negative id fail.
    bool valid_id_locked(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= m_menu.size(); }

    // Only a "clicked" event on an enabled action entry reaches the callback; id 0 is refused
    // since the root is not an entry. The entry's id is copied under the lock and the callback
    // runs after release, because std::mutex is not recursive and a callback that calls set_menu
    // would otherwise deadlock.
    void handle_menu_event(gint32 id, const char* event_id)
    {
        std::string chosen;
        {
            std::lock_guard lock(m_mutex);
            if (g_strcmp0(event_id, "clicked") != 0 || id < 1 || !valid_id_locked(id)) {
                return;
            }
            const auto& item = m_menu[static_cast<std::size_t>(id - 1)];
            if (item.kind != platform::menu_item_kind::action || item.state != platform::enablement::enabled) {
                return;
            }
            chosen = item.id;
        }
        if (m_on_menu_choice) {
            m_on_menu_choice(chosen);
        }
    }

    // Activate and SecondaryActivate each arrive as a single call, so each is reported as one
    // click with the button already up.
    void handle_activation(platform::mouse_button button, gint32 x, gint32 y)
    {
        if (!m_on_event) {
            return;
        }
        platform::tray_event event;
        event.kind = platform::tray_event_kind::click;
        event.button = button;
        event.state = platform::button_state::up;
        // The host reports only where the pointer was; that stands in for the icon's place.
        event.icon_rect = {x, y, 1, 1};
        event.pointer = {x, y};
        m_on_event(event);
    }

    // Dispatches first by interface, then by method name. Each branch sends exactly one reply or
    // error on the invocation, and any user callback runs only after that reply, so the host is
    // not kept waiting on application code.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user)
    {
        auto& self = *static_cast<sni_icon*>(user);
        // Copied so the branches below can compare with ==.
        const std::string name = method;
        if (g_strcmp0(interface, "org.kde.StatusNotifierItem") == 0) {
            gint32 x = 0;
            gint32 y = 0;
            // Activate maps to the left button and SecondaryActivate to the middle button.
            if (name == "Activate" || name == "SecondaryActivate") {
                g_variant_get(parameters, "(ii)", &x, &y);
                g_dbus_method_invocation_return_value(invocation, nullptr);
                self.handle_activation(
                    name == "Activate" ? platform::mouse_button::left : platform::mouse_button::middle, x, y);
                return;
            }
            // The host shows the exported menu itself; scrolling means nothing here.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }

        // Recursion depth and property names are ignored: a nonzero parent returns only that node
        // with no children, and parent 0 returns the full tree. The revision is read under the
        // same lock as the layout, so the two always match.
        if (name == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = 0;
            GVariantIter* names = nullptr;
            g_variant_get(parameters, "(iias)", &parent, &depth, &names);
            // The requested names are not used because every property is always sent, so the
            // iterator is freed straight away.
            g_variant_iter_free(names);
            std::lock_guard lock(self.m_mutex);
            if (parent != 0) {
                if (!self.valid_id_locked(parent)) {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                               "no such menu item");
                    return;
                }
                GVariantBuilder empty;
                g_variant_builder_init(&empty, G_VARIANT_TYPE("av"));
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(u(i@a{sv}av))", self.m_revision, parent,
                                                                    self.properties_of_locked(parent), &empty));
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", self.m_revision, self.layout_locked()));
            return;
        }
        // Ids that fail validation are left out of the reply instead of raising an error; the name
        // filter is not applied.
        if (name == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            GVariantIter* names = nullptr;
            g_variant_get(parameters, "(aias)", &ids, &names);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            {
                std::lock_guard lock(self.m_mutex);
                gint32 id = 0;
                while (g_variant_iter_next(ids, "i", &id)) {
                    if (self.valid_id_locked(id)) {
                        g_variant_builder_add(&out, "(i@a{sv})", id, self.properties_of_locked(id));
                    }
                }
            }
            g_variant_iter_free(ids);
            g_variant_iter_free(names);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
            return;
        }
        // Builds the entry's whole dictionary and looks one key up in it; ref_sink takes the
        // floating dictionary so owned_variant can free it. A key the entry lacks, such as "label"
        // on a separator, returns InvalidArgs.
        if (name == "GetProperty") {
            gint32 id = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            std::lock_guard lock(self.m_mutex);
            if (!self.valid_id_locked(id)) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "no such menu item");
                return;
            }
            const owned_variant props(g_variant_ref_sink(self.properties_of_locked(id)));
            const owned_variant value(g_variant_lookup_value(props.get(), property, nullptr));
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
            return;
        }
        // The event data is not used and is released at once; the reply goes out before
        // handle_menu_event runs the callback.
        if (name == "Event") {
            gint32 id = 0;
            const gchar* event_id = nullptr;
            GVariant* data = nullptr;
            guint32 timestamp = 0;
            g_variant_get(parameters, "(i&svu)", &id, &event_id, &data, &timestamp);
            const std::string event_name = event_id;
            g_variant_unref(data);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self.handle_menu_event(id, event_name.c_str());
            return;
        }
        // Each id is checked under its own short lock, valid events are gathered with their names
        // copied out of the message, and invalid ids go back in idErrors. handle_menu_event checks
        // the id again later under its own lock, since the menu may change in between.
        if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            std::vector<std::pair<gint32, std::string>> chosen;
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const gchar* event_id = nullptr;
            GVariant* data = nullptr;
            guint32 timestamp = 0;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, &data, &timestamp)) {
                g_variant_unref(data);
                bool valid = false;
                {
                    std::lock_guard lock(self.m_mutex);
                    valid = self.valid_id_locked(id);
                }
                if (valid) {
                    chosen.emplace_back(id, event_id);
                } else {
                    g_variant_builder_add(&errors, "i", id);
                }
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            for (const auto& [item, event_name] : chosen) {
                self.handle_menu_event(item, event_name.c_str());
            }
            return;
        }
        // Always answers that no update is needed: GetLayout builds from the current m_menu, and
        // every change is already announced by LayoutUpdated.
        if (name == "AboutToShow") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
            return;
        }
        // Answers with an empty update list and an empty error list, whatever ids were asked for.
        if (name == "AboutToShowGroup") {
            GVariantBuilder none;
            GVariantBuilder errors;
            g_variant_builder_init(&none, G_VARIANT_TYPE("ai"));
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &none, &errors));
            return;
        }
        // Any other method name on either interface ends here.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }

    // Every lookup happens under m_mutex. The dbusmenu interface returns fixed values, while the
    // item interface reads id, title, visibility, tooltip and pixmap. Values are returned floating
    // for GDBus to take, and unknown names set UnknownProperty and return null.
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                     const gchar* property, GError** error, gpointer user)
    {
        auto& self = *static_cast<sni_icon*>(user);
        const std::string name = property;
        std::lock_guard lock(self.m_mutex);
        if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
            if (name == "Version")
                return g_variant_new_uint32(3);
            if (name == "TextDirection")
                return g_variant_new_string("ltr");
            if (name == "Status")
                return g_variant_new_string("normal");
            if (name == "IconThemePath")
                return g_variant_new_strv(nullptr, 0);
        } else {
            if (name == "Category")
                return g_variant_new_string("ApplicationStatus");
            if (name == "Id")
                return g_variant_new_string(self.id().c_str());
            if (name == "Title")
                return g_variant_new_string(self.m_title.c_str());
            if (name == "Status")
                return g_variant_new_string(status_text(self.m_visibility));
            if (name == "WindowId")
                return g_variant_new_int32(0);
            // The icon is offered only as pixels, through IconPixmap.
            if (name == "IconName")
                return g_variant_new_string("");
            if (name == "ItemIsMenu")
                return g_variant_new_boolean(FALSE);
            if (name == "Menu")
                return g_variant_new_object_path(menu_path);
            if (name == "IconPixmap")
                return self.pixmaps_locked();
            // The tuple is icon name, icon pixmaps, heading and body: no icon, the tray title as
            // heading and the stored tooltip text as body.
            if (name == "ToolTip") {
                GVariantBuilder no_icon;
                g_variant_builder_init(&no_icon, G_VARIANT_TYPE("a(iiay)"));
                return g_variant_new("(sa(iiay)ss)", "", &no_icon, self.m_title.c_str(), self.m_tooltip.c_str());
            }
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
        return nullptr;
    }

    // Caller must hold m_mutex. Wraps the single current pixmap as a one-element array of width,
    // height and ARGB bytes.
    GVariant* pixmaps_locked() const
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, m_pixmap.argb.data(), m_pixmap.argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", m_pixmap.width, m_pixmap.height, bytes);
        return g_variant_builder_end(&list);
    }

    // Fixed after construction, so handlers read it without the lock.
    std::string m_title;
    const platform::linux_backend::gobject_ptr<GDBusConnection> m_bus;
    // Ids returned by each successful object registration, unregistered by the destructor.
    std::vector<guint> m_registrations;
    // Empty until RequestName makes this icon the primary owner.
    std::string m_bus_name;

    // Guards every field from m_menu through m_visibility, shared between the setters and the
    // D-Bus handlers.
    mutable std::mutex m_mutex;
    std::vector<platform::tray_menu_item> m_menu;
    // Only set_menu increments it; each GetLayout reply reports its current value.
    std::uint32_t m_revision = 1;
    std::string m_tooltip;
    // Whether hosts were told about m_tooltip; a failed signal is sent again next time.
    bool m_tooltip_sent = false;
    pixmap m_pixmap;
    platform::visibility m_visibility = platform::visibility::shown;

    // Both callbacks are set at construction and never replaced, which is why they are called
    // without the lock.
    std::function<void(const std::string&)> m_on_menu_choice;
    std::function<void(const platform::tray_event&)> m_on_event;
};

// Creates icons and keeps each one in a map under its id, so find can return it later.
class sni_tray_system final : public platform::tray_system {
public:
    explicit sni_tray_system(std::string title) : m_title(std::move(title)) {}

private:
    // g_bus_get_sync returns the process's shared session connection. The image and id are copied
    // before options is moved into the icon, and the icon joins the map only after start succeeds;
    // a failed icon is destroyed on return, which undoes its partial export. A repeated id
    // replaces the map entry, and the older icon lives on only while other owners hold it.
    result<std::shared_ptr<platform::tray_icon>> create_impl(platform::tray_options options) override
    {
        GError* raw_error = nullptr;
        platform::linux_backend::gobject_ptr<GDBusConnection> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
        owned_error error(raw_error);
        if (!bus) {
            return make_error(std::string("no session bus: ") + (error ? error->message : ""));
        }
        const auto image = options.image;
        const auto id = options.id;
        // sni_icon takes its own reference on the connection, so the local handle can drop its
        // reference when this function returns.
        auto icon = std::make_shared<sni_icon>(id, m_title, std::move(options), bus.get());
        if (auto started = icon->start(image.png); !started) {
            return started.failure();
        }
        std::lock_guard lock(m_mutex);
        m_icons[id] = icon;
        return std::shared_ptr<platform::tray_icon>(icon);
    }

    // Returns null for an unknown id. The map holds shared ownership, so a created icon stays
    // exported at least as long as this system exists.
    std::shared_ptr<platform::tray_icon> find_impl(const std::string& id) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_icons.find(id);
        return it == m_icons.end() ? nullptr : it->second;
    }

    std::string m_title;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<sni_icon>> m_icons;
};

} // namespace

// No bus connection is made here; the first one is made when the first icon is created.
std::unique_ptr<platform::tray_system> make_sni_tray_system(std::string title)
{
    return std::make_unique<sni_tray_system>(std::move(title));
}

} // namespace quillet::tray
