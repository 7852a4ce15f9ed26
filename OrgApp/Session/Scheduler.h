#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quivane {

// Runs work later on the main thread. Debounces and autosaves go through
// this, so that tests drive them on virtual time and never sleep.
class Scheduler {
public:
    using Duration = std::chrono::milliseconds;

    // Cancels the work when called or destroyed before it ran.
    class Handle {
    public:
        Handle() = default;
        explicit Handle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        Handle(Handle&&) = default;
        Handle& operator=(Handle&& other) {
            cancel();
            alive_ = std::move(other.alive_);
            return *this;
        }
        ~Handle() { cancel(); }
        void cancel() {
            if (alive_) *alive_ = false;
            alive_.reset();
        }
        bool isPending() const { return alive_ && *alive_; }

    private:
        std::shared_ptr<bool> alive_;
    };

    virtual ~Scheduler() = default;
    // Runs `work` once, `delay` from now on a clock that never goes back.
    virtual Handle after(Duration delay, std::function<void()> work) = 0;
};

// The program's scheduler: Qt timers of the thread's event loop.
class EventLoopScheduler : public Scheduler {
public:
    Handle after(Duration delay, std::function<void()> work) override;
};

// Virtual time: nothing runs until the clock is advanced.
class VirtualScheduler : public Scheduler {
public:
    Handle after(Duration delay, std::function<void()> work) override;
    // Moves the clock forward, running due work in time order (work that
    // schedules more work inside the span sees it run too).
    void advance(Duration span);
    Duration now() const { return now_; }
    // How much work is still waiting.
    std::size_t pending() const;

private:
    struct Item {
        std::shared_ptr<bool> alive;
        std::function<void()> work;
    };
    Duration now_{0};
    std::int64_t sequence_ = 0;
    std::multimap<std::pair<Duration, std::int64_t>, Item> queue_;
};

} // namespace quivane
