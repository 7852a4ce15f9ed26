#include "OrgCore/Support/Parallel.h"

#include <atomic>
#include <chrono>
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
    // Changed under the lock; read without it by a caller looking for its end.
    std::atomic<std::size_t> active{0};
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
        bool wake = false;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            const std::size_t wanted = std::min(job.wanted, workers_);
            job.wanted = wanted;
            if (wanted > 0) {
                queue_.push_back(&job);
                queueChanged();
            }
            // Workers awake and looking take the job by themselves; one
            // asleep is woken for the rest, and each that joins wakes the
            // next while more are wanted: a wake is a system call, which on
            // a virtual machine took the caller 25 us each, before its own
            // share of the work.
            wake = wanted > looking_;
        }
        if (wake) wake_.notify_one();
        std::exception_ptr failure;
        try {
            take(job, 0);
        } catch (...) {
            // The job lies on the caller's stack: the workers in it end first.
            job.next = job.count;
            failure = std::current_exception();
        }
        // Every index is taken: no worker joins any more, and those that
        // took some are waited for, looked for a moment before sleeping: a
        // thread put to sleep took up to a third of a millisecond to wake
        // again on a loaded virtual machine.
        {
            const std::lock_guard<std::mutex> hold(lock_);
            std::erase(queue_, &job);
            queueChanged();
        }
        const auto busy = [&job] { return job.active.load(std::memory_order_acquire) != 0; };
        spinWhile(busy, std::chrono::steady_clock::now() + endLook);
        if (busy()) {
            std::unique_lock<std::mutex> hold(lock_);
            finished_.wait(hold, [&] { return job.active.load() == 0; });
        }
        if (failure) std::rethrow_exception(failure);
    }

    void ready(std::size_t threads) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            const std::size_t wanted = std::min(threads, workers_);
            readyUntil_ = std::chrono::steady_clock::now() + readyLook;
            if (wanted <= looking_ + readying_) return;
            readying_ = wanted - looking_;
        }
        wake_.notify_one();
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
            wake_.wait(hold, [&] { return !queue_.empty() || readying_ > 0; });
            if (queue_.empty()) {
                // Asked to be ready for work soon to come: the next one
                // asked is woken, and this one looks for it until the time
                // asked. A worker that comes back later than that sleeps.
                const auto until = readyUntil_;
                if (std::chrono::steady_clock::now() >= until) {
                    readying_ = 0;
                    continue;
                }
                if (--readying_ > 0) {
                    hold.unlock();
                    wake_.notify_one();
                    hold.lock();
                }
                look(hold, until);
                continue;
            }
            Job& job = *queue_.front();
            const std::size_t participant = job.joined++;
            ++job.active;
            const bool more = --job.wanted > looking_;
            if (job.wanted == 0 || job.next.load() >= job.count) {
                queue_.pop_front();
                queueChanged();
            }
            hold.unlock();
            if (more) wake_.notify_one();
            take(job, participant);
            hold.lock();
            // The job's last touch: once none is active its caller returns.
            if (--job.active == 0) finished_.notify_all();
            // Work often comes in runs (a parse, then a walk of its tree):
            // the next is looked for a moment before this one sleeps.
            look(hold, std::chrono::steady_clock::now() + afterWorkLook);
        }
    }

    // Looks for a job queued, without the lock, until `until`; called and
    // returns holding the lock.
    void look(std::unique_lock<std::mutex>& hold, std::chrono::steady_clock::time_point until) {
        ++looking_;
        hold.unlock();
        spinWhile([this] { return queued_.load(std::memory_order_acquire) == 0; }, until);
        hold.lock();
        --looking_;
    }

    // Spins while `condition` holds, until `until` at the latest.
    template <typename Condition>
    static void spinWhile(const Condition& condition, std::chrono::steady_clock::time_point until) {
        while (condition() && std::chrono::steady_clock::now() < until) {
            for (int k = 0; k < 64; ++k) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#else
                std::this_thread::yield();
#endif
            }
        }
    }

    // Under the lock, after the queue changed.
    void queueChanged() { queued_.store(queue_.size(), std::memory_order_release); }

    // How long a worker asked to be ready looks for work, and how long one
    // looks after its work: a wake took a worker 25 to 70 us to come on a
    // virtual machine, a tenth of a parse of a megabyte.
    static constexpr std::chrono::microseconds readyLook{4000};
    static constexpr std::chrono::microseconds afterWorkLook{500};
    // How long a caller looks for the end of the workers in its job.
    static constexpr std::chrono::microseconds endLook{2000};

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job*> queue_;
    // The queue's length, read by the workers looking without the lock.
    std::atomic<std::size_t> queued_{0};
    std::size_t workers_ = 0;
    std::size_t looking_ = 0;  // workers looking for work without sleeping
    std::size_t readying_ = 0; // workers still to be woken to look
    std::chrono::steady_clock::time_point readyUntil_;
};

} // namespace

void ready(std::size_t threads) {
    if (threads > 1) Pool::shared().ready(threads - 1);
}

void run(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& work) {
    Job job;
    job.work = &work;
    job.count = count;
    job.wanted = std::min(threads, count) - 1;
    Pool::shared().run(job);
}

} // namespace quivane::parallel_detail
