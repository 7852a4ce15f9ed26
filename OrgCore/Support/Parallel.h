#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quivane {

// The cores the machine has, at least one.
inline std::size_t coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// Calls `work(i)` for every i below `count`, taken in turn by this thread and
// up to `threads` - 1 others, and returns when all are done. Where a thread
// cannot be started, those that were and this one take all of them, so a
// short machine only makes it slower. `work` must be safe to call from
// several threads at once for different i.
template <typename Work> void forEachOnThreads(std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < std::min(threads, count); ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

} // namespace quivane
