#pragma once

#include <cstddef>

namespace quivane {

// Buffers the rich exports fill once, tens of megabytes each (the Word
// document part, the RTF body, the reader's text and runs, the page's light
// copy). Writing one touches every 4 KiB page of it for the first time, and
// the kernel stops the writer at each: on Linux such a buffer asks for
// transparent 2 MiB pages instead, a five-hundredth of the stops. Only
// advice: where the system refuses or has no such pages, nothing changes.
namespace LargeBuffers {

// Below this a buffer is not worth a system call.
inline constexpr std::size_t threshold = std::size_t(4) << 20;

// Advises the whole 2 MiB pages inside [data, data + bytes).
void adviseHugePages(const void* data, std::size_t bytes);

// `container.reserve(count)`, then the advice when the room is large.
template <class Container> void reserve(Container& container, std::size_t count) {
    container.reserve(count);
    const std::size_t bytes = container.capacity() * sizeof(*container.data());
    if (bytes >= threshold) adviseHugePages(container.data(), bytes);
}

} // namespace LargeBuffers
} // namespace quivane
