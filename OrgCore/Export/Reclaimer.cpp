/*
 * Runs queued jobs in order on a single detached thread, which the first `later` starts and a
 * mutex-guarded queue feeds.
 */
#include "OrgCore/Export/Reclaimer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quivane::Reclaimer {

namespace {

class Queue {
  public:
    void add(std::function<void()> job) {
        {
            std::unique_lock lock(mutex_);
            if (!running_) {
                try {
                    std::thread([this] { run(); }).detach();
                    running_ = true;
                } catch (const std::system_error&) {
                    // Unlocks first, so the job does not hold up other callers. `running_` stays
                    // false, so the next `add` tries again to start the thread.
                    lock.unlock();
                    job();
                    return;
                }
            }
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

  private:
    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // Destroys the function while the mutex is free: what it captured may take long to
            // free and would otherwise block `add`.
            job = nullptr;
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

} // namespace

void later(std::function<void()> job) {
    // Made once and never destroyed: the thread outlives every static.
    static Queue* const queue = new Queue;
    queue->add(std::move(job));
}

} // namespace quivane::Reclaimer
