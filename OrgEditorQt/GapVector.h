#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace quivane {

// A sequence with one entry for each line of a text, kept in one vector with
// a gap at the place of the last insertion or removal. Typing adds and takes
// away lines where the caret is: each such edit moves only the entries
// between it and the previous one, where a plain vector would move every
// entry after it (megabytes in a large file, at every Return).
//
// Lines added or taken away near the end, after the gap, shift the few
// entries after them into the room the vector keeps past its last entry
// instead: edits at the top and then at the end of a large text (a file's
// end reached from its first page) would otherwise move every entry
// between them, megabytes at the first key there. Half the gap's room
// stays behind there when the gap first leaves the end.
//
// Reading goes through `operator[]` (a comparison more than a vector);
// nothing const moves the gap, so readers on other threads may read while no
// edit runs.
template <typename T, typename Allocator = std::allocator<T>>
class GapVector {
public:
    using Buffer = std::vector<T, Allocator>;

    GapVector() = default;
    // Takes a vector's entries, and the room it keeps past them as the gap.
    explicit GapVector(Buffer&& entries) : gapStart_(entries.size()), gapLength_(entries.capacity() - entries.size()) {
        entries.resize(entries.capacity());
        buf_ = std::move(entries);
    }
    GapVector(const GapVector&) = default;
    GapVector& operator=(const GapVector&) = default;
    // A vector moved from is empty, and so is this, gap and all.
    GapVector(GapVector&& other) noexcept
        : buf_(std::move(other.buf_)), gapStart_(std::exchange(other.gapStart_, 0)),
          gapLength_(std::exchange(other.gapLength_, 0)) {
        other.buf_.clear();
    }
    GapVector& operator=(GapVector&& other) noexcept {
        buf_ = std::move(other.buf_);
        other.buf_.clear();
        gapStart_ = std::exchange(other.gapStart_, 0);
        gapLength_ = std::exchange(other.gapLength_, 0);
        return *this;
    }

    std::size_t size() const { return buf_.size() - gapLength_; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return buf_.capacity(); }

    const T& operator[](std::size_t i) const { return buf_[physical(i)]; }
    T& operator[](std::size_t i) { return buf_[physical(i)]; }

    // The index of an entry given by reference.
    std::size_t indexOf(const T& entry) const {
        const auto p = static_cast<std::size_t>(&entry - buf_.data());
        return p < gapStart_ ? p : p - gapLength_;
    }

    // `count` entries of `value`, with room kept for `spare` more.
    void assign(std::size_t count, const T& value, std::size_t spare = 0) {
        Buffer fresh;
        fresh.reserve(count + spare);
        fresh.assign(count + spare, value);
        buf_ = std::move(fresh);
        gapStart_ = count;
        gapLength_ = spare;
    }

    void insert(std::size_t at, std::size_t count, const T& value) {
        if (count == 0) return;
        if (nearerTheEnd(at) && buf_.capacity() - buf_.size() >= count) {
            buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(at + gapLength_), count, value);
            return;
        }
        // Moved first: leaving the end leaves half the gap's room behind.
        moveGap(at);
        if (gapLength_ < count) grow(count);
        std::fill_n(buf_.begin() + static_cast<std::ptrdiff_t>(gapStart_), count, value);
        gapStart_ += count;
        gapLength_ -= count;
    }

    void erase(std::size_t at, std::size_t count) {
        if (count == 0) return;
        if (nearerTheEnd(at)) {
            const auto from = buf_.begin() + static_cast<std::ptrdiff_t>(at + gapLength_);
            buf_.erase(from, from + static_cast<std::ptrdiff_t>(count));
            return;
        }
        moveGap(at);
        gapLength_ += count;
    }

    template <typename F>
    void forEach(F&& f) {
        for (std::size_t i = 0; i < buf_.size(); ++i)
            if (i < gapStart_ || i >= gapStart_ + gapLength_) f(buf_[i]);
    }

private:
    std::size_t physical(std::size_t i) const { return i < gapStart_ ? i : i + gapLength_; }

    // Whether an edit at `at` lies after the gap and moves fewer entries by
    // shifting those after it than by moving the gap there.
    bool nearerTheEnd(std::size_t at) const { return at > gapStart_ && size() - at < at - gapStart_; }

    void moveGap(std::size_t at) {
        if (at < gapStart_ && gapStart_ + gapLength_ == buf_.size() && gapLength_ > 1) {
            // Leaving the end: half its room stays there, as the vector's own.
            const std::size_t kept = gapLength_ / 2;
            buf_.resize(buf_.size() - kept);
            gapLength_ -= kept;
        }
        const auto begin = buf_.begin();
        const auto gap = static_cast<std::ptrdiff_t>(gapLength_);
        const auto start = static_cast<std::ptrdiff_t>(gapStart_);
        const auto to = static_cast<std::ptrdiff_t>(at);
        if (at < gapStart_) std::move_backward(begin + to, begin + start, begin + start + gap);
        else if (at > gapStart_) std::move(begin + start + gap, begin + to + gap, begin + start);
        gapStart_ = at;
    }

    // A new vector with a gap of at least `count` where the gap was, and
    // room to spare in proportion to the size, so that growing is rare.
    void grow(std::size_t count) {
        const std::size_t n = size();
        const std::size_t gap = std::max(count, n / 64 + 64);
        Buffer fresh;
        fresh.reserve(n + gap);
        const auto begin = buf_.begin();
        const auto start = static_cast<std::ptrdiff_t>(gapStart_);
        fresh.insert(fresh.end(), std::make_move_iterator(begin), std::make_move_iterator(begin + start));
        fresh.resize(fresh.size() + gap);
        fresh.insert(fresh.end(), std::make_move_iterator(begin + start + static_cast<std::ptrdiff_t>(gapLength_)),
                     std::make_move_iterator(buf_.end()));
        buf_ = std::move(fresh);
        gapLength_ = gap;
    }

    Buffer buf_;
    std::size_t gapStart_ = 0;
    std::size_t gapLength_ = 0;
};

} // namespace quivane
