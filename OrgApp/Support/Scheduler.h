#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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

// Runs work off the main thread and hands its end back to the main thread.
class BackgroundExecutor {
  public:
    virtual ~BackgroundExecutor() = default;
    // Runs `work` on another thread, then `then` on the main thread.
    virtual void run(std::function<void()> work, std::function<void()> then) = 0;
};

// The program's executor: a worker thread per job, the result posted to the
// Qt application's event loop.
class ThreadExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override;
};

// Runs both at once on the caller's thread.
class InlineExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        work();
        then();
    }
};

// Keeps jobs until a test runs them, one at a time, in the order it chooses.
class ManualExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        jobs_.push_back({std::move(work), std::move(then)});
    }
    std::size_t pending() const { return jobs_.size(); }
    // Runs the oldest job and its continuation; false when there was none.
    bool runNext() {
        if (jobs_.empty()) return false;
        auto job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
        job.first();
        job.second();
        return true;
    }

  private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

} // namespace quivane
