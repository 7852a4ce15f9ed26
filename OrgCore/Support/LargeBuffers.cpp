#include "OrgCore/Support/LargeBuffers.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "OrgCore/Support/Parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quivane::LargeBuffers {

namespace {

#if defined(__linux__)
// The advice for the whole pages of `size` bytes inside [data, data + bytes).
// A refusal (no such pages, an old kernel) leaves the buffer as it was.
void adviseWholePages(const void* data, std::size_t bytes, std::uintptr_t size, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + size - 1) & ~(size - 1);
    const std::uintptr_t end = (start + bytes) & ~(size - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}
#endif

} // namespace

void adviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    adviseWholePages(data, bytes, std::uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void releasePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    adviseWholePages(data, bytes, 4096, MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
namespace {

constexpr std::uintptr_t page = 4096, step = std::uintptr_t(2) << 20;

// The whole pages of [data, data + bytes).
std::pair<std::uintptr_t, std::uintptr_t> pagesOf(const void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    return {(start + page - 1) & ~(page - 1), (start + bytes) & ~(page - 1)};
}

bool touch(std::uintptr_t at, std::uintptr_t end) {
    return ::madvise(reinterpret_cast<void*>(at), std::min(step, end - at), MADV_POPULATE_WRITE) == 0;
}

} // namespace
#endif

Prefault::Prefault(const void* data, std::size_t bytes, std::size_t threads) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes < threshold) return;
    // Named apart, not bound: lambdas below capture them, which clang refuses
    // for structured bindings.
    const std::pair<std::uintptr_t, std::uintptr_t> pages = pagesOf(data, bytes);
    const std::uintptr_t begin = pages.first, end = pages.second;
    threads = std::max<std::size_t>(threads, 1);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            // Thread t takes steps t, t + threads, ...: together they go front to back.
            threads_.emplace_back(
                [end, first = begin + t * step, stride = threads * step](std::stop_token stop) {
                    // A refusal (an old kernel, no memory to spare) leaves the rest to the writer.
                    for (std::uintptr_t at = first; at < end && !stop.stop_requested(); at += stride)
                        if (!touch(at, end)) return;
                });
        } catch (const std::system_error&) {
            break; // no more threads: the writer touches the rest itself, as it would have
        }
    }
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

void populate(const void* data, std::size_t bytes, std::size_t threads) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes < threshold) return;
    // Named apart, not bound: lambdas below capture them, which clang refuses
    // for structured bindings.
    const std::pair<std::uintptr_t, std::uintptr_t> pages = pagesOf(data, bytes);
    const std::uintptr_t begin = pages.first, end = pages.second;
    // Steps on 2 MiB boundaries, so that a huge page is faulted by one thread.
    const std::uintptr_t base = begin & ~(step - 1);
    const std::size_t steps = (end - base + step - 1) / step;
    forEachOnThreads(steps, std::max<std::size_t>(1, threads), [begin, end, base](std::size_t k) {
        const std::uintptr_t from = std::max(begin, base + k * step);
        const std::uintptr_t to = std::min(end, base + (k + 1) * step);
        // A refusal (an old kernel) leaves the pages to the first writes.
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

} // namespace quivane::LargeBuffers
