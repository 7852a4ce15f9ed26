#include "OrgApp/Export/LargeBuffers.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quivane::LargeBuffers {

void adviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge - 1);
    // A refusal (no such pages, an old kernel) leaves the buffer as it was.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

Prefault::Prefault(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes < threshold) return;
    constexpr std::uintptr_t page = 4096, step = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    try {
        thread_ = std::jthread([begin, end, step](std::stop_token stop) {
            // A refusal (an old kernel, no memory to spare) leaves the rest to the writer.
            for (std::uintptr_t at = begin; at < end && !stop.stop_requested(); at += step)
                if (::madvise(reinterpret_cast<void*>(at), std::min(step, end - at), MADV_POPULATE_WRITE) != 0)
                    return;
        });
    } catch (const std::system_error&) {
        // No thread: the writer touches the pages itself, as it would have.
    }
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace quivane::LargeBuffers
