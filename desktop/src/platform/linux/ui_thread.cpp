/*
 * Queues callables onto the GLib default main context from any thread, and keeps the UI thread's
 * id that on_ui_thread compares against.
 */
#include "platform/linux/ui_thread.hpp"

namespace quillet::platform::linux_backend {

std::thread::id& ui_thread_id()
{
    static std::thread::id id;
    return id;
}

void post_to_ui(std::function<void()> work)
{
    // The callable lives on the heap until the idle source is removed after its single run, when
    // the destroy notify deletes it.
    auto* heap = new std::function<void()>(std::move(work));
    // g_idle_add_full always queues, even on the UI thread itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace quillet::platform::linux_backend
