#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillet {

// Monotonic time as seen by the shell. Everything that waits, debounces or measures
// elapsed time asks this interface, so tests can drive it without sleeping.
class clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~clock() = default;
    virtual time_point now() const = 0;
};

// A cancellable one-shot or repeating task. Destroying the handle does not cancel it;
// call cancel() for that.
class scheduled_task {
public:
    virtual ~scheduled_task() = default;
    virtual void cancel() = 0;
};

enum class repeat {
    once,
    every_period
};

// Runs work after a delay on a background thread of its own (never on the UI thread),
// driven by the same clock. The simulated scheduler runs due tasks when a test advances
// its clock.
class scheduler {
public:
    virtual ~scheduler() = default;
    virtual std::shared_ptr<scheduled_task> schedule(clock::duration delay, repeat mode,
                                                     std::function<void()> work) = 0;
};

} // namespace quillet
