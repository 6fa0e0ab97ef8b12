// The order in which the GTK backend gives its windows their web views, against a private
// X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "assets/lookup.hpp"
#include "platform/platform.hpp"

namespace quillet::assets {
asset_table fixture_assets();
} // namespace quillet::assets

namespace quillet {
namespace {

GtkWindow* toplevel_titled(const std::string& title)
{
    GtkWindow* match = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each != nullptr; each = each->next) {
        auto* candidate = GTK_WINDOW(each->data);
        const char* candidate_title = gtk_window_get_title(candidate);
        if (candidate_title && title == candidate_title) {
            match = candidate;
        }
    }
    g_list_free(toplevels);
    return match;
}

WebKitWebView* view_of(GtkWindow* window)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    return child ? WEBKIT_WEB_VIEW(child) : nullptr;
}

platform::window_options page_window(const std::string& label)
{
    platform::window_options options;
    options.label = label;
    options.title = label;
    options.content_path = "app.html";
    options.inner_size = {380, 560};
    return options;
}

// Both windows share one web process, the second view being related to the first. A view
// related to a page that is still choosing its process makes WebKit start one for that page
// in the middle of its navigation, and on a slow start the first page then never loaded and
// the shared process was killed. So a later window gets its view only once the first
// window's page has committed its first load.
TEST(LinuxWindows, ALaterWindowGetsItsViewOnceTheFirstPageHasCommitted)
{
    platform::backend_options options;
    options.assets = std::make_shared<assets::embedded_asset_source>(assets::fixture_assets());
    auto backend = platform::make_facilities(std::move(options));
    ASSERT_TRUE(backend) << backend.error_text();
    auto& windows = (*backend)->windows();

    ASSERT_TRUE(windows.create(page_window("first"), {}));
    WebKitWebView* first = view_of(toplevel_titled("first"));
    ASSERT_NE(first, nullptr);
    bool first_committed = false;
    bool second_view_before_commit = false;
    g_signal_connect(first, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             *static_cast<bool*>(flag) = true;
                         }
                     }),
                     &first_committed);

    ASSERT_TRUE(windows.create(page_window("second"), {}));
    GtkWindow* second = toplevel_titled("second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(view_of(second), nullptr) << "the second view exists before the first page has committed";

    // Until both pages have loaded (a minute at most), note whether the second view ever
    // existed while the first page had not committed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto loaded = [](WebKitWebView* view) {
        return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view);
    };
    while (!(first_committed && loaded(first) && loaded(view_of(second))) &&
           std::chrono::steady_clock::now() < give_up) {
        g_main_context_iteration(nullptr, TRUE);
        second_view_before_commit = second_view_before_commit || (view_of(second) && !first_committed);
    }
    EXPECT_FALSE(second_view_before_commit);
    ASSERT_TRUE(first_committed) << "the first page never committed";
    ASSERT_NE(view_of(second), nullptr) << "the second window never got its view";
    EXPECT_TRUE(loaded(view_of(second))) << "the second page never loaded";
}

} // namespace
} // namespace quillet
