#include "OrgCore/Support/Parallel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

namespace quivane::parallel_detail {

namespace {

// One call's indices, shared by its caller and the workers that join it.
struct Job {
    const std::function<void(std::size_t, std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    // Guarded by the pool's lock: the workers still wanted, and those in it.
    std::size_t wanted = 0;
    std::size_t active = 0;
    std::size_t joined = 0; // participants so far, the caller included
};

// The process's workers. Never destroyed: a worker may still be waiting for
// work while the process ends.
class Pool {
  public:
    static Pool& shared() {
        static Pool* const pool = new Pool(coreCount() - 1);
        return *pool;
    }

    void run(Job& job) {
        job.joined = 1;
        std::size_t wanted = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            wanted = std::min(job.wanted, workers_);
            job.wanted = wanted;
            if (wanted > 0) queue_.push_back(&job);
        }
        for (std::size_t k = 0; k < wanted; ++k)
            wake_.notify_one();
        std::exception_ptr failure;
        try {
            take(job, 0);
        } catch (...) {
            // The job lies on the caller's stack: the workers in it end first.
            job.next = job.count;
            failure = std::current_exception();
        }
        // Every index is taken: no worker joins any more, and those that
        // took some are waited for.
        {
            std::unique_lock<std::mutex> hold(lock_);
            std::erase(queue_, &job);
            finished_.wait(hold, [&] { return job.active == 0; });
        }
        if (failure) std::rethrow_exception(failure);
    }

  private:
    explicit Pool(std::size_t workers) {
        for (std::size_t t = 0; t < workers; ++t) {
            try {
                std::thread([this] { serve(); }).detach();
                ++workers_;
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    static void take(Job& job, std::size_t participant) {
        for (std::size_t i = job.next++; i < job.count; i = job.next++)
            (*job.work)(i, participant);
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return !queue_.empty(); });
            Job& job = *queue_.front();
            const std::size_t participant = job.joined++;
            ++job.active;
            if (--job.wanted == 0 || job.next.load() >= job.count) queue_.pop_front();
            hold.unlock();
            take(job, participant);
            hold.lock();
            // The job's last touch: once none is active its caller returns.
            if (--job.active == 0) finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job*> queue_;
    std::size_t workers_ = 0;
};

} // namespace

void run(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& work) {
    Job job;
    job.work = &work;
    job.count = count;
    job.wanted = std::min(threads, count) - 1;
    Pool::shared().run(job);
}

} // namespace quivane::parallel_detail
