#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "OrgCore/Semantic/ListReading.h"

namespace quivane {

// A list that many headings hold alike, or none: a heading's tags. A file
// has a few distinct sets of tags on hundreds of thousands of headings, so
// the model hands every heading with the same tags one block of them (see
// `ListShare`), counted and freed with its last holder; a list costs one
// pointer in the heading. It reads as the vector it stands for (contiguous
// elements, a view as a span, a copy as a vector asked for by name) but is
// only read: it is changed by adding at the end, which copies a block that
// others hold.
template <typename T>
class SharedList : public ListReading<SharedList<T>, T> {
    static_assert(alignof(T) <= 8);

  public:
    using iterator = const T*;
    using reverse_iterator = std::reverse_iterator<const T*>;

    SharedList() = default;
    SharedList(std::initializer_list<T> items) : SharedList(std::span<const T>(items.begin(), items.size())) {}
    SharedList(const std::vector<T>& items) : SharedList(std::span<const T>(items)) {}
    explicit SharedList(std::span<const T> items) {
        if (items.empty()) return;
        block_ = made(items.size());
        for (const T& item : items) append(item);
    }
    SharedList(const SharedList& other) : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedList& operator=(SharedList other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedList() { release(); }

    std::size_t size() const { return block_ ? block_->size : 0; }
    const T* data() const { return block_ ? items() : nullptr; }

    template <typename... Args>
    void emplace_back(Args&&... args) {
        // Made first: the arguments may refer to an element.
        T item(std::forward<Args>(args)...);
        Head* grown = made(size() + 1);
        for (const T& old : *this) new (itemsOf(grown) + grown->size++) T(old);
        new (itemsOf(grown) + grown->size++) T(std::move(item));
        release();
        block_ = grown;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void clear() { release(); }

    // Whether two lists hold the same block, as lists made by one share do
    // when their elements are equal.
    bool sharesWith(const SharedList& other) const { return block_ == other.block_; }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.block_ == b.block_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    struct Head {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    static constexpr std::size_t headBytes = 8;
    static_assert(sizeof(Head) == headBytes);

    static T* itemsOf(Head* block) {
        return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(block) + headBytes);
    }
    T* items() const { return itemsOf(block_); }
    // A block with room for `count` elements, holding none yet.
    static Head* made(std::size_t count) {
        return new (::operator new(headBytes + count * sizeof(T))) Head{{1}, 0};
    }
    void append(const T& item) { new (items() + block_->size++) T(item); }
    void release() {
        if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            for (std::size_t i = 0; i < block_->size; ++i) items()[i].~T();
            block_->~Head();
            ::operator delete(block_);
        }
        block_ = nullptr;
    }

    Head* block_ = nullptr;
};

// Hands out one SharedList for each distinct list among the last few it was
// asked for: the tags of neighbouring headings are the same few sets. The
// elements of the next list are gathered in `gathered`, then `take` hands
// out the list.
template <typename T>
class ListShare {
  public:
    std::vector<T>& gathered() { return gathered_; }
    SharedList<T> take() {
        SharedList<T> out;
        if (!gathered_.empty()) {
            const auto met = std::find_if(recent_.begin(), recent_.end(), [&](const SharedList<T>& list) {
                return std::equal(list.begin(), list.end(), gathered_.begin(), gathered_.end());
            });
            if (met != recent_.end()) {
                out = *met;
            } else {
                if (recent_.size() == recentLists) recent_.erase(recent_.begin());
                out = recent_.emplace_back(std::span<const T>(gathered_));
            }
        }
        gathered_.clear();
        return out;
    }

  private:
    static constexpr std::size_t recentLists = 16;
    std::vector<SharedList<T>> recent_;
    std::vector<T> gathered_;
};

} // namespace quivane
