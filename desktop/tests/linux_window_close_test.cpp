// The window close cases on the GTK backend, against a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "assets/lookup.hpp"
#include "platform/platform.hpp"
#include "window_close_cases.hpp"

namespace quillet::assets {
asset_table fixture_assets();
} // namespace quillet::assets

namespace quillet {
namespace {

void run_pending_gtk_work()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The shell's two windows are told apart by their frame: "main" has a title bar, the
// popover has none.
GtkWindow* toplevel_for(const platform::window& window)
{
    const bool framed = window.label() == main_window_label;
    GtkWindow* match = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each != nullptr; each = each->next) {
        auto* candidate = GTK_WINDOW(each->data);
        if (gtk_widget_get_visible(GTK_WIDGET(candidate)) &&
            static_cast<bool>(gtk_window_get_decorated(candidate)) == framed) {
            match = candidate;
        }
    }
    g_list_free(toplevels);
    return match;
}

TEST(LinuxWindows, ClosingEitherWindowOnlyHidesIt)
{
    platform::backend_options options;
    options.assets = std::make_shared<assets::embedded_asset_source>(assets::fixture_assets());
    auto backend = platform::make_facilities(std::move(options));
    ASSERT_TRUE(backend) << backend.error_text();
    test_cases::expect_closing_only_hides(**backend, {[](platform::window& window) {
                                                          GtkWindow* toplevel = toplevel_for(window);
                                                          ASSERT_NE(toplevel, nullptr);
                                                          gtk_window_close(toplevel);
                                                      },
                                                      run_pending_gtk_work});
}

} // namespace
} // namespace quillet
