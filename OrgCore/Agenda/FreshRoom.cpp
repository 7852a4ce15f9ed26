#include "OrgCore/Agenda/FreshRoom.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "OrgCore/Support/Parallel.h"

namespace quivane::FreshRoom {

void ready(void* data, std::size_t bytes, std::size_t threads) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t least = std::size_t(1) << 22;
    if (!data || bytes < least) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (std::uintptr_t(data) + page - 1) / page * page;
    const auto to = (std::uintptr_t(data) + bytes) / page * page;
    if (to <= from) return;
    // Refused, the block is only mapped as before.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    // Stretches of whole huge pages, so that each is faulted by one thread.
    constexpr std::uintptr_t stretch = std::uintptr_t(1) << 21;
    const std::uintptr_t base = from & ~(stretch - 1);
    const std::size_t count = std::size_t((to - base + stretch - 1) / stretch);
    forEachOnThreads(count, std::max<std::size_t>(1, std::min(threads, count / 2)), [&](std::size_t i) {
        const std::uintptr_t start = std::max(from, base + std::uintptr_t(i) * stretch);
        const std::uintptr_t end = std::min(to, base + std::uintptr_t(i + 1) * stretch);
        // An older system that cannot populate leaves the pages to the first writes.
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

} // namespace quivane::FreshRoom
