#pragma once

#include <algorithm>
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

// A list for the facts most headings have none of (tags, properties, links):
// one pointer while empty, where a vector costs three, and one block with a
// small head once it holds something. A large file has hundreds of thousands
// of headings, each with three such lists, for as long as it is open.
//
// It reads as the vector it stands for: contiguous elements, iterators that
// are pointers, a view as a span, and a copy as a vector (asked for by name)
// for readers that keep one. It grows by doubling while it is filled; `shrink_to_fit` drops
// the spare room once it is complete.
template <typename T>
class CompactList : public ListReading<CompactList<T>, T> {
    static_assert(alignof(T) <= 8);
    using Reading = ListReading<CompactList<T>, T>;

  public:
    using iterator = T*;
    using reverse_iterator = std::reverse_iterator<T*>;
    using typename Reading::const_reverse_iterator;

    CompactList() = default;
    CompactList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    CompactList(const std::vector<T>& items) { assign(items.begin(), items.end()); }
    CompactList(const CompactList& other) { assign(other.begin(), other.end()); }
    CompactList(CompactList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    CompactList& operator=(const CompactList& other) {
        if (this != &other) {
            CompactList copy(other);
            std::swap(block_, copy.block_);
        }
        return *this;
    }
    CompactList& operator=(CompactList&& other) noexcept {
        CompactList taken(std::move(other));
        std::swap(block_, taken.block_);
        return *this;
    }
    ~CompactList() { release(); }

    std::size_t size() const { return block_ ? block_->size : 0; }
    std::size_t capacity() const { return block_ ? block_->capacity : 0; }
    const T* data() const { return block_ ? items() : nullptr; }
    T* data() { return block_ ? items() : nullptr; }
    // The reading side comes from `ListReading`; these write through.
    using Reading::begin;
    using Reading::end;
    using Reading::rbegin;
    using Reading::rend;
    using Reading::operator[];
    using Reading::front;
    using Reading::back;
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    T& operator[](std::size_t i) { return items()[i]; }
    T& front() { return items()[0]; }
    T& back() { return items()[size() - 1]; }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size() == capacity()) regrow(size() == 0 ? 1 : size() * 2);
        T* at = new (items() + block_->size) T(std::forward<Args>(args)...);
        ++block_->size;
        return *at;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void clear() { release(); }
    void shrink_to_fit() {
        if (!block_ || block_->size == block_->capacity) return;
        if (block_->size == 0) {
            release();
        } else {
            regrow(block_->size);
        }
    }

    friend bool operator==(const CompactList& a, const CompactList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    struct Head {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static constexpr std::size_t headBytes = 8;
    static_assert(sizeof(Head) == headBytes);

    T* items() const { return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(block_) + headBytes); }

    template <typename It>
    void assign(It from, It to) {
        const auto n = static_cast<std::size_t>(std::distance(from, to));
        if (n == 0) return;
        regrow(n);
        for (; from != to; ++from) {
            new (items() + block_->size) T(*from);
            ++block_->size;
        }
    }
    // Moves the elements into a block with room for `capacity` of them.
    void regrow(std::size_t capacity) {
        void* raw = ::operator new(headBytes + capacity * sizeof(T));
        Head* grown = new (raw) Head{0, static_cast<std::uint32_t>(capacity)};
        T* to = reinterpret_cast<T*>(static_cast<std::byte*>(raw) + headBytes);
        const std::size_t n = size();
        if (n > 0) {
            T* from = items();
            for (std::size_t i = 0; i < n; ++i) {
                new (to + i) T(std::move(from[i]));
                from[i].~T();
            }
        }
        grown->size = static_cast<std::uint32_t>(n);
        ::operator delete(block_);
        block_ = grown;
    }
    void release() {
        if (!block_) return;
        for (std::size_t i = 0; i < block_->size; ++i) items()[i].~T();
        ::operator delete(block_);
        block_ = nullptr;
    }

    Head* block_ = nullptr;
};

} // namespace quivane
