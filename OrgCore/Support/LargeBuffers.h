#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace quivane {

// Buffers the rich exports fill once, tens of megabytes each (the Word
// document part, the RTF body, the reader's text and runs, the page's light
// copy). Writing one touches every 4 KiB page of it for the first time, and
// the kernel stops the writer at each: on Linux such a buffer asks for
// transparent 2 MiB pages instead, a five-hundredth of the stops. Only
// advice: where the system refuses or has no such pages, nothing changes.
namespace LargeBuffers {

// Below this a buffer is not worth a system call, nor a thread.
inline constexpr std::size_t threshold = std::size_t(4) << 20;

// Advises the whole 2 MiB pages inside [data, data + bytes).
void adviseHugePages(const void* data, std::size_t bytes);

// Hands the whole 4 KiB pages inside [data, data + bytes) back to the
// system, for room a buffer made present but will not use (it reads as zero
// when touched again). Where the system has no such call, nothing changes.
void releasePages(const void* data, std::size_t bytes);

// `container.reserve(count)`, then the advice when the room is large.
template <class Container> void reserve(Container& container, std::size_t count) {
    container.reserve(count);
    const std::size_t bytes = container.capacity() * sizeof(*container.data());
    if (bytes >= threshold) adviseHugePages(container.data(), bytes);
}

// The first touch of a fresh page costs far more than writing it later (in
// a virtual machine a megabyte can take a millisecond): a Prefault touches
// the pages of [data, data + bytes) on `threads` threads of its own, 2 MiB a
// step each, front to back, while the caller does other work, so that the
// buffer's writer later finds them there. The contents never change.
// Destroying it stops the touching and waits for the steps under way; the
// buffer must outlive it. Where the system has no such call, or no thread
// can be started, nothing is done.
class Prefault {
  public:
    Prefault(const void* data, std::size_t bytes, std::size_t threads = 1);
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;
    ~Prefault() = default; // the threads are told to stop and joined

  private:
    std::vector<std::jthread> threads_;
};

// The same touching done now, on up to `threads` threads at once, for a
// buffer its writer fills in one go right after: returns when every page is
// there.
void populate(const void* data, std::size_t bytes, std::size_t threads = 8);

// `list`, empty, resized to `count` default values, its room advised and
// made present on up to `threads` threads first. A list of tens of
// thousands of agenda lines or rows is tens of megabytes of fresh memory:
// made by one thread, its first writes stop at a page fault every few
// kilobytes, and on a loaded machine those cost more than making the values.
// `container.reserve(count)`, its room advised and, when large, made present
// on up to `threads` threads: for a copy of a large text, filled right after.
template <class Container> void reserveReady(Container& container, std::size_t count, std::size_t threads) {
    reserve(container, count);
    const std::size_t bytes = container.capacity() * sizeof(*container.data());
    if (bytes >= threshold) populate(container.data(), bytes, threads);
}

template <class T> void resizeReady(std::vector<T>& list, std::size_t count, std::size_t threads) {
    reserve(list, count);
    populate(list.data(), list.capacity() * sizeof(T), threads);
    list.resize(count);
}

} // namespace LargeBuffers
} // namespace quivane
