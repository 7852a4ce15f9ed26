#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "OrgCore/Support/Parallel.h"

using namespace quivane;

namespace {

// Every index is run once, by one of at most the threads asked for, also
// when the work itself shares its indices out (as a day's rows are made
// inside the week's days) and when several threads ask at once.
TEST(Parallel, EveryIndexOnceByTheThreadsAskedFor) {
    struct Case {
        std::size_t count;
        std::size_t threads;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 1}, {5, coreCount()}, {10'000, coreCount()}, {64, 100}};
    // Also with the workers told beforehand, as a parse tells them while
    // it makes its line table, and told with no work following.
    readyThreads(coreCount());
    for (const bool told : {false, true})
        for (const Case& c : cases) {
            if (told) readyThreads(c.threads);
            std::vector<std::atomic<int>> runs(c.count);
            std::atomic<bool> participantOutside{false};
            forEachOnThreads(c.count, c.threads, [&](std::size_t i, std::size_t participant) {
                if (participant >= std::max<std::size_t>(1, c.threads)) participantOutside = true;
                ++runs[i];
            });
            for (std::size_t i = 0; i < c.count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count;
            EXPECT_FALSE(participantOutside) << c.count << " on " << c.threads;
        }
}

// A thread allowed fewer cores than the machine has (taskset, a container's
// cpuset) counts those it may run on, so that its work is not shared out
// among threads that could only take turns on them.
TEST(Parallel, CoresAreThoseTheThreadMayRunOn) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(coreCount(), static_cast<std::size_t>(CPU_COUNT(&before)));
    int one = 0;
    while (!CPU_ISSET(one, &before)) ++one;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    CPU_SET(one, &pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    const std::size_t counted = coreCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(counted, 1u);
}

TEST(Parallel, NestedAndConcurrentCallsAllFinish) {
    constexpr std::size_t outer = 40, inner = 300, callers = 3;
    std::vector<std::atomic<int>> runs(callers * outer * inner);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            forEachOnThreads(outer, coreCount(), [&](std::size_t o) {
                forEachOnThreads(inner, coreCount(),
                                 [&](std::size_t i) { ++runs[(c * outer + o) * inner + i]; });
            });
        });
    for (std::thread& t : threads)
        t.join();
    std::size_t wrong = 0;
    for (const auto& r : runs)
        wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0u);
}

} // namespace
