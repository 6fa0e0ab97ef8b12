#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace quillet::service::testing {

// Runs `work(i)` on `count` threads released together. An exception in one of them is a test
// failure, not the end of the test binary.
template <typename Work>
void together(int count, Work work)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            try {
                work(i);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "thread " << i << " threw: " << error.what();
            }
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
}

} // namespace quillet::service::testing
