#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quivane {

// The worker threads of background jobs, and the continuations they handed
// back that have not run yet. The program waits here before it frees the
// models, windows and globals that running work reads and writes: each
// thread is joined, so that even its thread-local caches are gone by then.
class BackgroundJobs : public std::enable_shared_from_this<BackgroundJobs> {
  public:
    // The program's, which every ThreadExecutor's job counts in.
    static const std::shared_ptr<BackgroundJobs>& program();

    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;
    ~BackgroundJobs();

    // Runs `work` on a thread of its own, then `then` on the Qt
    // application's main thread (nothing runs it without an application).
    void start(std::function<void()> work, std::function<void()> then);
    // Counts as a running job until its last copy is let go: for work on
    // threads that are not these jobs' own (a thread pool's), taken where the
    // work is handed over and let go when it has ended.
    using Hold = std::shared_ptr<void>;
    Hold hold();
    // Jobs whose work has not ended.
    std::size_t running() const;
    bool isFinishing() const;
    // Stops taking results: every continuation that has not run yet is
    // dropped (destroyed here, on the caller's thread), and so is every one
    // handed back later, while the work that runs goes on to its end.
    // Returns once no job runs, counting jobs started meanwhile (by running
    // work, or by `between`), and their threads are joined; it may be called
    // again after more jobs started. While it waits it calls `between` every
    // few milliseconds on the caller's thread (the program serves its event
    // loop there, for work that waits for the main thread). False when a job
    // still runs after `patience`.
    bool finish(std::chrono::milliseconds patience, const std::function<void()>& between = {});

  private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    using Workers = std::list<Worker>;
    void handBack(std::function<void()>& then);
    std::function<void()> take(std::uint64_t id);
    void ended(Workers::iterator worker);
    // Joins the threads whose work has ended, except the caller's own.
    void joinEnded();
    void dropKept();

    mutable std::mutex lock_;
    std::condition_variable idle_;
    Workers workers_;
    std::size_t running_ = 0;
    bool finishing_ = false;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, std::function<void()>> kept_;
};

} // namespace quivane
