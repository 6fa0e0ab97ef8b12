/*
 * Opens GTK windows that each hold a WebKit view showing pages served from the embedded scheme out
 * of an asset_source. gtk_window_system owns one shared context: the web context, assets, bridge
 * script, frame token and link opener. The scheme handler and every window read from it. The first
 * view is given the web context; later views are made related to it, and their creation is queued
 * until the first view settles. Public window calls are run on the UI thread with run_on_ui, and
 * created windows are kept by label in a map guarded by a mutex.
 */
#include "platform/linux/window.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/linux/handles.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/navigation.hpp"

namespace quillet::platform::linux_backend {

namespace {

std::string origin_of_uri(const char* uri)
{
    if (!uri) {
        return "null";
    }
    std::string text(uri);
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos) {
        return "null";
    }
    const auto path = text.find_first_of("/?#", scheme_end + 3);
    return text.substr(0, path);
}

} // namespace

// Shared through shared_ptr by the system and every window. The scheme handler gets only a raw
// pointer to it, registered in the constructor.
struct gtk_window_system::context {
    std::shared_ptr<const asset_source> assets;
    std::string bridge_script;
    std::string frame_token;
    std::string dev_server_origin;
    // Points at the opener given to the constructor, which must outlive every window that can open
    // links.
    opener* links = nullptr;
    WebKitWebContext* web_context = nullptr;
    // The first window's view. Later views are created related to it, so every window
    // shares its one web process: a second process would add its start-up time and its
    // memory to the shell's. Windows live until the process ends, so it stays valid.
    WebKitWebView* first_view = nullptr;
    // Later views wait until the first view's page has committed its first load. A view
    // related to a page that is still choosing its process makes WebKit start one for that
    // page in the middle of its navigation; on a slow start the first page then never
    // loaded and WebKit killed the shared process, leaving both windows blank.
    bool first_view_settled = false;
    // Creation callbacks from windows built before the first view settled, kept in the order the
    // windows were built.
    std::vector<std::function<void()>> waiting_views;

    // Runs at most once; later calls return at once. The queue is moved out before the callbacks
    // run, so it is left empty.
    void settle_first_view()
    {
        if (first_view_settled) {
            return;
        }
        first_view_settled = true;
        auto waiting = std::move(waiting_views);
        for (auto& create : waiting) {
            create();
        }
    }

    // Requests for any other origin under the scheme end in a not-found error. For the embedded
    // origin, the path (default "/") goes to the assets. No match, or no assets at all, gives a
    // 404 with a plain "Not found" body. The body is copied with g_memdup2 because the local
    // string dies when this returns, while the stream frees its copy with g_free.
    static void serve(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<context*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // Only the one host exists; anything else under the scheme is not ours.
        if (origin_of_uri(uri) != embedded_origin) {
            const gerror_ptr failure(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
            webkit_uri_scheme_request_finish_error(request, failure.get());
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = self->assets ? self->assets->serve(path ? path : "/") : std::nullopt;
        const std::string body = served ? served->body : std::string("Not found");
        const gobject_ptr<GInputStream> stream(
            g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), body.size(), g_free));
        const gobject_ptr<WebKitURISchemeResponse> owned_response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
        WebKitURISchemeResponse* response = owned_response.get();
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        const std::string content_type = served ? served->content_type : std::string("text/plain");
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        // Given headers replace the response's own, and with nosniff WebKit reads a style
        // sheet's type from the Content-Type header: without it every style sheet is refused.
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        if (served) {
            if (!served->content_security_policy.empty()) {
                soup_message_headers_append(headers, "Content-Security-Policy",
                                            served->content_security_policy.c_str());
            }
        } else {
            webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        }
        // nosniff is sent on every response, the 404 included.
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
    }
};

namespace {

// Each window holds one toplevel GTK window. Every signal handler is given this raw pointer and
// none is ever disconnected, which relies on windows living until the process ends.
class gtk_web_window final : public window {
public:
    gtk_web_window(std::shared_ptr<gtk_window_system::context> shared, const window_options& options,
                   window_handlers handlers)
        : window(options.label), m_context(std::move(shared)), m_handlers(std::move(handlers))
    {
        m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(m_window, options.title.c_str());
        gtk_window_set_default_size(m_window, options.inner_size.width, options.inner_size.height);
        if (options.min_inner_size) {
            GdkGeometry hints{};
            hints.min_width = options.min_inner_size->width;
            hints.min_height = options.min_inner_size->height;
            gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_decorated(m_window, options.frame == decorations::title_bar_and_border);
        gtk_window_set_keep_above(m_window, options.level == stacking::always_on_top);
        gtk_window_set_skip_taskbar_hint(m_window, options.taskbar == taskbar_button::hidden);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);

        // Kept because create_view may run later, from the queue.
        m_uri = std::string(embedded_origin) + "/" + options.content_path;
        // The very first window, or any window once the first view has settled, builds its view
        // now. Any other window queues it, and the queued lambda captures this.
        if (!m_context->first_view || m_context->first_view_settled) {
            create_view();
        } else {
            m_context->waiting_views.push_back([this] { create_view(); });
        }
        // A window can be shown before its view exists; the view is added to it later.
        if (options.initial == visibility::shown) {
            gtk_widget_show(GTK_WIDGET(m_window));
        }
    }

    ~gtk_web_window() override
    {
        // Windows live until the process ends; nothing to tear down on the way out.
    }

private:
    // Each view gets its own content manager, which injects the bridge script at document start in
    // the top frame only and delivers "quillet" messages to this window. The signals are connected
    // before load_uri, so the first navigation already passes through decide-policy.
    void create_view()
    {
        m_content = webkit_user_content_manager_new();
        WebKitUserScript* script =
            webkit_user_script_new(m_context->bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
        g_signal_connect(m_content, "script-message-received::quillet", G_CALLBACK(on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(m_content, "quillet");

        // A related view takes its web context from the first view. Each view keeps its
        // own content manager, since the message handler is bound to its window.
        if (m_context->first_view) {
            m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_context->first_view,
                                                  "user-content-manager", m_content, nullptr));
        } else {
            m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context->web_context,
                                                  "user-content-manager", m_content, nullptr));
            // Only the first window's view ends up here, so every later view relates to it.
            m_context->first_view = m_view;
        }
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show(GTK_WIDGET(m_view));
        webkit_web_view_load_uri(m_view, m_uri.c_str());
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* js_result, gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(js_result);
        // Values that are not strings are dropped without reaching on_message.
        if (!jsc_value_is_string(value)) {
            return;
        }
        const gchar_ptr text(jsc_value_to_string(value));
        std::string body = text ? text.get() : "";
        // Only the main frame's injected object knows the token; anything else posting
        // on the channel is a sub-frame.
        web_message message;
        message.window_label = self->label();
        // The origin comes from the view's current URI, not from the frame that posted.
        message.origin = origin_of_uri(webkit_web_view_get_uri(self->m_view));
        const std::string prefix = self->m_context->frame_token + "\n";
        // For example, with token "T", the body "T\n{...}" becomes a main-frame message "{...}". A
        // body shorter than the prefix fails the compare and is treated as a sub-frame message.
        if (body.compare(0, prefix.size(), prefix) == 0) {
            message.frame = frame_kind::main;
            message.body = body.substr(prefix.size());
        } else {
            message.frame = frame_kind::sub;
            message.body = std::move(body);
        }
        if (self->m_handlers.on_message) {
            self->m_handlers.on_message(message);
        }
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        // Returning FALSE leaves the decision to WebKit's default handling; response decisions
        // always take that path.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return FALSE;
        }
        // Every other decision type is a navigation or new-window action, both of which are
        // navigation policy decisions.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // WebKit asks the same question for sub-frames, which are held to the page's rule.
        const navigation_request request{
            uri ? uri : "",
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? navigation_kind::new_window
                                                                  : navigation_kind::main_frame,
            webkit_navigation_action_is_user_gesture(action) ? initiator::user_gesture : initiator::script};
        // The first navigation to m_uri also goes through decide_navigation.
        const auto verdict = decide_navigation(request, embedded_origin, self->m_context->dev_server_origin);
        if (verdict == navigation_verdict::proceed) {
            return FALSE;
        }
        // Returning TRUE below tells WebKit this decision has been handled. A failure to open the
        // link externally is only logged.
        webkit_policy_decision_ignore(decision);
        if (verdict == navigation_verdict::block_and_open_externally) {
            if (auto opened = self->m_context->links->open_url(request.url); !opened) {
                std::fprintf(stderr, "failed to open %s: %s\n", uri, opened.error_text().c_str());
            }
        }
        return TRUE;
    }

    // The windows share one web process, so when it ends every page is gone, and WebKit
    // starts no other until a page loads again: the shell would show blank windows for the
    // rest of the session. Each window loads its page again, which starts a new process.
    // A page whose process keeps ending before it has loaded is given up after a few tries.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                               : "it was terminated";
        // A shutdown made through the API is never retried. The counter goes back to 0 at each
        // finished load, so three endings in a row reload three times, and the fourth gives up (3
        // >= 3).
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->m_reloads_before_load >= max_reloads_before_load) {
            std::fprintf(stderr, "[window] the web process of %s ended (%s)\n", self->label().c_str(), why);
            // The other windows are not kept waiting for a page that will not load.
            self->m_context->settle_first_view();
            return;
        }
        ++self->m_reloads_before_load;
        std::fprintf(stderr, "[window] the web process of %s ended (%s); loading the page again\n",
                     self->label().c_str(), why);
        webkit_web_view_reload(view);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        // Only the first view's commit releases the queued views, and it settles only once.
        if (event == WEBKIT_LOAD_COMMITTED && view == self->m_context->first_view) {
            self->m_context->settle_first_view();
        }
        if (event == WEBKIT_LOAD_FINISHED) {
            self->m_reloads_before_load = 0;
        }
    }

    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        if (view == self->m_context->first_view) {
            // A failed first load also settles, so queued windows do not wait forever. Returning
            // FALSE keeps WebKit's default failure handling.
            self->m_context->settle_first_view();
        }
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<gtk_web_window*>(data);
        // Returning TRUE stops GTK's default handler from destroying the window. A refusal leaves
        // the window as it was.
        if (self->m_handlers.on_close_requested &&
            self->m_handlers.on_close_requested(*self) == close_decision::refuse) {
            return TRUE;
        }
        // Closing only ever hides: the window and its page stay for the next reveal.
        gtk_widget_hide(GTK_WIDGET(self->m_window));
        return TRUE;
    }

    // This and the other _impl methods run their GTK calls on the UI thread through run_on_ui. A
    // caller on another thread blocks until the call has run.
    status show_impl() override
    {
        return run_on_ui([this] {
            gtk_widget_show(GTK_WIDGET(m_window));
            return ok();
        });
    }
    status hide_impl() override
    {
        return run_on_ui([this] {
            gtk_widget_hide(GTK_WIDGET(m_window));
            return ok();
        });
    }
    status focus_impl() override
    {
        return run_on_ui([this] {
            gtk_window_present(m_window);
            return ok();
        });
    }
    result<bool> is_visible_impl() const override
    {
        return run_on_ui([this] { return result<bool>(gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE); });
    }
    status move_to_impl(position where) override
    {
        return run_on_ui([this, where] {
            gtk_window_move(m_window, where.x, where.y);
            return ok();
        });
    }
    result<extent> outer_size_impl() const override
    {
        // GTK reports a size in logical units, and multiplying by the scale gives device pixels.
        // For example, 800x600 at scale 2 gives 1600x1200.
        return run_on_ui([this] {
            int width = 0;
            int height = 0;
            gtk_window_get_size(m_window, &width, &height);
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
            return result<extent>(extent{width * scale, height * scale});
        });
    }
    status set_taskbar_button_impl(taskbar_button mode) override
    {
        return run_on_ui([this, mode] {
            gtk_window_set_skip_taskbar_hint(m_window, mode == taskbar_button::hidden);
            return ok();
        });
    }
    status set_title_impl(std::string title) override
    {
        // Capturing title by reference works because run_on_ui returns only after the lambda has
        // run.
        return run_on_ui([this, &title] {
            gtk_window_set_title(m_window, title.c_str());
            return ok();
        });
    }
    status start_dragging_impl() override
    {
        // Starts a move with button 1 from the pointer's current root position. It fails only when
        // the display has no pointer.
        return run_on_ui([this]() -> status {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer) {
                return make_error("no pointer to drag with");
            }
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
            return ok();
        });
    }
    status evaluate_script_impl(std::string script) override
    {
        return run_on_ui([this, &script] {
            // A view still waiting for the first page has no page to run anything in yet.
            if (!m_view) {
                return ok();
            }
            // The result and any script error are not collected; the call only queues the script.
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            return ok();
        });
    }

    std::shared_ptr<gtk_window_system::context> m_context;
    window_handlers m_handlers;
    std::string m_uri;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    // Caps reloads after the web process ends, counted per window since its last finished load.
    static constexpr int max_reloads_before_load = 3;
    int m_reloads_before_load = 0;
};

} // namespace

// Creates the one web context and registers the scheme handler with a raw pointer to the context,
// which m_context keeps alive. The scheme is marked secure and CORS-enabled.
gtk_window_system::gtk_window_system(std::shared_ptr<const asset_source> assets, std::string bridge_script,
                                     std::string frame_token, std::string dev_server_origin, opener& links)
    : m_context(std::make_shared<context>())
{
    m_context->assets = std::move(assets);
    m_context->bridge_script = std::move(bridge_script);
    m_context->frame_token = std::move(frame_token);
    m_context->dev_server_origin = std::move(dev_server_origin);
    m_context->links = &links;
    m_context->web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(m_context->web_context, embedded_scheme, &context::serve, m_context.get(),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, embedded_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, embedded_scheme);
}

gtk_window_system::~gtk_window_system() = default;

// The window is built on the UI thread, since GTK objects are created there. A window already
// stored under the same label is replaced in the map.
result<std::shared_ptr<window>> gtk_window_system::create_impl(const window_options& options, window_handlers handlers)
{
    auto created = run_on_ui([&] {
        return std::shared_ptr<window>(std::make_shared<gtk_web_window>(m_context, options, std::move(handlers)));
    });
    std::lock_guard lock(m_mutex);
    m_windows[options.label] = created;
    return created;
}

std::shared_ptr<window> gtk_window_system::find_impl(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    // An unknown label gives nullptr.
    return found == m_windows.end() ? nullptr : found->second;
}

result<rect> gtk_window_system::work_area_at_impl(position point) const
{
    // The work area is scaled to device pixels the same way outer_size does. For example,
    // 1920x1080 at scale 2 gives 3840x2160.
    return run_on_ui([point]() -> result<rect> {
        GdkDisplay* display = gdk_display_get_default();
        // The monitor containing the point, or the nearest one.
        GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, point.x, point.y) : nullptr;
        if (!monitor) {
            return make_error("no monitor");
        }
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        return rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
    });
}

} // namespace quillet::platform::linux_backend
