#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quillet::service {
namespace {

using testing::demo_time;

std::vector<std::string> ids_of(const nlohmann::json& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p["id"]);
    return out;
}

std::vector<std::string> rotated(std::vector<std::string> order)
{
    std::rotate(order.begin(), order.begin() + 1, order.end());
    return order;
}

class PhaseOrderRace : public demo_time {};

// Several managers move the website's phases at once, each from the order it last read. Every
// move that is accepted must start from the order the one before it left; a move from an order
// someone changed meanwhile is refused and retried from a fresh read. Each move takes the first
// phase to the end, so after n accepted moves the order is the first one rotated n times; a lost
// update (two moves from the same order) would leave it one rotation short.
TEST_F(PhaseOrderRace, ConcurrentMovesKeepADenseOrderAndLoseNone)
{
    const auto project = website();
    const auto path = "/api/projects/" + project + "/phases/reorder";
    const auto initial = ids_of(app.get("/api/projects/" + project + "/phases", manager).json());
    ASSERT_GE(initial.size(), 3u);

    constexpr int movers = 6;
    constexpr int moves_each = 5;
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int m = 0; m < movers; ++m) {
        threads.emplace_back([&, token = m % 2 == 0 ? manager : admin] {
            while (!go)
                std::this_thread::yield();
            for (int done = 0; done < moves_each;) {
                const auto read = app.get("/api/projects/" + project + "/phases", token);
                if (read.status != 200) {
                    ADD_FAILURE() << read.body;
                    return;
                }
                const auto before = ids_of(read.json());
                const auto after = rotated(before);
                const auto reply = app.send_json("POST", path, {{"expected_ids", before}, {"ids", after}}, token);
                if (reply.status == 200) {
                    if (ids_of(reply.json()) != after)
                        ADD_FAILURE() << "an accepted move answered another order: " << reply.body;
                    ++accepted;
                    ++done;
                } else if (reply.status == 409 && reply.json()["code"] == "stale_order") {
                    ++refused;
                } else {
                    ADD_FAILURE() << reply.status << " " << reply.body;
                    return;
                }
            }
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();

    ASSERT_EQ(accepted.load(), movers * moves_each);
    auto expected = initial;
    for (int i = 0; i < accepted.load(); ++i)
        expected = rotated(expected);
    const auto final_list = app.get("/api/projects/" + project + "/phases", manager).json();
    EXPECT_EQ(ids_of(final_list), expected) << refused.load() << " moves were refused and retried";
    for (std::size_t i = 0; i < final_list.size(); ++i)
        EXPECT_EQ(final_list[i]["sortOrder"], static_cast<std::int64_t>(i));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT sort_order) FROM project_phases WHERE project_id = ?", {project}),
              static_cast<std::int64_t>(initial.size()));
    EXPECT_EQ(count("SELECT MAX(sort_order) FROM project_phases WHERE project_id = ?", {project}),
              static_cast<std::int64_t>(initial.size()) - 1);
}

} // namespace
} // namespace quillet::service
