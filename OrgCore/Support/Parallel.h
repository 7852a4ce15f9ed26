#pragma once

#include <algorithm>
#include <sched.h>
#include <cstddef>
#include <functional>
#include <thread>
#include <type_traits>

namespace quivane {

// The cores this process may run on, at least one: those of its affinity
// mask (a process pinned to one core, as by taskset or a container's cpuset,
// gains nothing from threads that only take turns on it), else the machine's.
inline std::size_t coreCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        if (const int n = CPU_COUNT(&allowed); n > 0) return static_cast<std::size_t>(n);
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads that share `units` of work where each should be given at least
// `perThread` of it: one below twice that, then a thread a share, at most
// `most` and the cores (asked once: the C library reads them from a file).
inline unsigned threadsForShares(std::size_t units, std::size_t perThread, unsigned most) {
    if (perThread == 0 || units < 2 * perThread) return 1;
    static const std::size_t cores = coreCount();
    return static_cast<unsigned>(std::min<std::size_t>({units / perThread, cores, most}));
}

namespace parallel_detail {
// Runs `work(i, participant)` for every i below `count` on this thread and
// up to `threads` - 1 of the process's workers (see forEachOnThreads).
void run(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& work);
void ready(std::size_t threads);
} // namespace parallel_detail

// Tells the process's workers that work for `threads` threads (the caller
// among them) comes soon: up to `threads` - 1 of them wake now and look for
// it a few milliseconds, so that the forEachOnThreads to come starts on all
// of them at once instead of waking them one by one.
inline void readyThreads(std::size_t threads) {
    parallel_detail::ready(threads);
}

// Calls `work(i)` for every i below `count`, taken in turn by this thread and
// up to `threads` - 1 others, and returns when all are done. Where no other
// thread is free, this one takes all of them, so a short or busy machine only
// makes it slower. `work` must be safe to call from several threads at once
// for different i, and may itself call forEachOnThreads. Work taking two
// arguments is also told which of the threads taking part runs it, 0 to
// `threads` - 1, the caller being 0.
//
// The other threads are the process's workers, one fewer than the cores,
// started on first use and kept: a thread started for each call, and let go
// after it, cost a millisecond a call on a loaded machine, mostly waiting
// for the last of them to be given a core only to find the work done. The
// caller waits only for the workers that took some of its indices.
template <typename Work> void forEachOnThreads(std::size_t count, std::size_t threads, const Work& work) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (std::is_invocable_v<const Work&, std::size_t, std::size_t>)
                work(i, 0);
            else
                work(i);
        }
        return;
    }
    parallel_detail::run(count, threads, [&work](std::size_t i, std::size_t participant) {
        if constexpr (std::is_invocable_v<const Work&, std::size_t, std::size_t>)
            work(i, participant);
        else
            work(i);
    });
}

} // namespace quivane
