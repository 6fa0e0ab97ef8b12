/*
 * Tests the pure tray logic: build_menu is checked row by row through a flattened view, then the
 * elapsed-time and tooltip text, then how interpret_choice maps item ids back to choices.
 */
#include <gtest/gtest.h>

#include "tray/tray_model.hpp"

namespace quillet::tray {
namespace {

using platform::enablement;
using platform::menu_item_kind;

// One menu row reduced to what the tests compare; separators become "---" with empty text and
// enabled, so a whole menu can be written as one list.
struct menu_line {
    std::string id;
    std::string text;
    enablement state;
};

std::vector<menu_line> lines(const std::vector<platform::tray_menu_item>& items)
{
    std::vector<menu_line> out;
    for (const auto& item : items) {
        if (item.kind == menu_item_kind::separator) {
            out.push_back({"---", "", enablement::enabled});
        } else {
            out.push_back({item.id, item.text, item.state});
        }
    }
    return out;
}

// The size is asserted first so indexing stays in bounds, and SCOPED_TRACE names the failing row.
void expect_menu(const timer_snapshot& snapshot, const std::vector<menu_line>& expected)
{
    const auto actual = lines(build_menu(snapshot));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].state, expected[i].state);
    }
}

constexpr auto on = enablement::enabled;
constexpr auto off = enablement::disabled;

TEST(TrayMenu, RecordingWithLabelGreysOutFavourites)
{
    // Fields are recording, label, elapsed seconds and favourites; while recording, the stop line
    // is enabled and every favourite is listed but disabled.
    timer_snapshot snapshot{true, "Write report", 75, {{"f1", "Design"}, {"f2", "Review"}}};
    expect_menu(snapshot, {{"toggle-timer", "Stop \u201CWrite report\u201D", on},
                           {"recent:f1", "Start \u201CDesign\u201D", off},
                           {"recent:f2", "Start \u201CReview\u201D", off},
                           {"---", "", on},
                           {"open", "Open Quillet Time", on},
                           {"quit", "Quit", on}});
}

TEST(TrayMenu, RecordingWithoutLabelNamesTheCurrentTimer)
{
    // A missing label falls back to the words "current timer" inside the quotes.
    expect_menu({true, std::nullopt, 0, {}}, {{"toggle-timer", "Stop \u201Ccurrent timer\u201D", on},
                                              {"---", "", on},
                                              {"open", "Open Quillet Time", on},
                                              {"quit", "Quit", on}});
}

TEST(TrayMenu, IdleWithoutFavourites)
{
    // A default snapshot is idle with no favourites, so the top row becomes a disabled caption and
    // nothing else precedes the separator.
    expect_menu({}, {{"toggle-timer", "No favourites available", off},
                     {"---", "", on},
                     {"open", "Open Quillet Time", on},
                     {"quit", "Quit", on}});
}

TEST(TrayMenu, IdleWithFavouritesOffersEachOne)
{
    // An id containing colons is kept whole after the prefix, and an empty label still yields the
    // pair of quote marks.
    timer_snapshot snapshot{false, std::nullopt, 0, {{"a", "One"}, {"b:c", "Two"}, {"d", ""}}};
    expect_menu(snapshot, {{"toggle-timer", "Start a favourite:", off},
                           {"recent:a", "Start \u201COne\u201D", on},
                           {"recent:b:c", "Start \u201CTwo\u201D", on},
                           {"recent:d", "Start \u201C\u201D", on},
                           {"---", "", on},
                           {"open", "Open Quillet Time", on},
                           {"quit", "Quit", on}});
}

TEST(TrayTooltip, ElapsedTimeFormat)
{
    // The boundaries: 3599 stays m:ss, 3600 switches to h:mm:ss, and hours are not capped, so
    // 360000 gives 100:00:00.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0:00"},       {7, "0:07"},       {75, "1:15"},        {754, "12:34"},       {3599, "59:59"},
        {3600, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_elapsed(seconds), text) << seconds;
    }
}

TEST(TrayTooltip, ShowsElapsedOnlyWhileRecording)
{
    // The label plays no part; only the recording flag decides whether the em dash and elapsed
    // time are appended.
    EXPECT_EQ(tooltip_text({true, "x", 75, {}}), "Quillet Time \u2014 1:15");
    EXPECT_EQ(tooltip_text({false, "x", 75, {}}), "Quillet Time");
}

TEST(TrayChoice, RecentIdIsEverythingAfterThePrefix)
{
    // Only the leading prefix is removed, so later colons stay in the id; the match is
    // case-sensitive, so "Recent:x" is unknown.
    const auto choice = interpret_choice("recent:team:42:x");
    EXPECT_EQ(choice.kind, choice_kind::resume_recent);
    EXPECT_EQ(choice.recent_id, "team:42:x");
    EXPECT_EQ(interpret_choice("recent:").recent_id, "");
    EXPECT_EQ(interpret_choice("toggle-timer").kind, choice_kind::toggle_timer);
    EXPECT_EQ(interpret_choice("open").kind, choice_kind::open_web_app);
    EXPECT_EQ(interpret_choice("quit").kind, choice_kind::quit);
    EXPECT_EQ(interpret_choice("Recent:x").kind, choice_kind::unknown);
}

} // namespace
} // namespace quillet::tray
