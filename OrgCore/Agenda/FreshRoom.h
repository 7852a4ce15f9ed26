#pragma once

// Room for a big list of values made ready on every core before the values
// are made in it. A list of tens of thousands of agenda lines or rows is
// tens of megabytes of fresh memory: its first writes, made by one thread,
// take a page fault every few kilobytes, and on a loaded machine those
// faults cost more than making the values. The pages are asked for ahead,
// on every core, a stretch each, and in huge pages where the system allows
// them; where it refuses, the values are made as before, only slower.

#include <cstddef>
#include <vector>

namespace quivane::FreshRoom {

// Asks for the pages of `bytes` from `data` to be mapped now, writable, on up
// to `threads` threads. Blocks smaller than a few megabytes are left alone.
void ready(void* data, std::size_t bytes, std::size_t threads);

// `list`, empty, resized to `count` default values, its room made ready first.
template <typename T> void resize(std::vector<T>& list, std::size_t count, std::size_t threads) {
    list.reserve(count);
    ready(list.data(), list.capacity() * sizeof(T), threads);
    list.resize(count);
}

} // namespace quivane::FreshRoom
