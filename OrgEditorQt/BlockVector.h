#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quivane {

// A sequence with one entry for each line of a text, kept in blocks of at
// most `blockEntries` entries. A line added or taken away moves only the
// entries after it in its own block, and renumbers the blocks after it: a
// few thousand entries and a short index, wherever the last edit was. A
// sequence kept as one vector with a gap moved every entry between the
// last edit and this one instead, megabytes at the first Return far from
// the last edit in a file of millions of lines, and fresh pages with them.
//
// A vector taken in (and `assign`) is not copied: its entries are cut into
// blocks that lie where they are, in that one allocation. A block that
// outgrows its place moves to blocks allocated for it, each with room to
// grow; the place it left stays with the allocation, which is freed once no
// block lies in it. So opening a file costs no second copy of its lines,
// and editing a few places costs a few blocks more.
//
// Reading entry i costs two look-ups in small arrays before the entry
// itself: `directory_` names the block holding entry j * stride for every
// j, and blocks mostly hold a stride of entries or more (a small one left
// by removals joins a neighbour), so the block of i is that one or one of
// the next few. `span` gives the run of entries of one block from i on,
// for loops over many.
// Nothing const writes anything, so readers on other threads may read
// while no edit runs.
template <typename T, typename Allocator = std::allocator<T>, std::size_t blockEntries = 4096>
class BlockVector {
    static_assert(std::is_trivially_copyable_v<T>, "entries are moved as bytes");
    static_assert(std::has_single_bit(blockEntries) && blockEntries >= 4);

  public:
    using Buffer = std::vector<T, Allocator>;

    BlockVector() = default;
    // Takes a vector's entries where they lie.
    explicit BlockVector(Buffer&& entries) { take(std::move(entries)); }
    BlockVector(const BlockVector&) = delete;
    BlockVector& operator=(const BlockVector&) = delete;
    // A sequence moved from is empty, and may be filled again.
    BlockVector(BlockVector&& other) noexcept { *this = std::move(other); }
    BlockVector& operator=(BlockVector&& other) noexcept {
        if (this == &other) return *this;
        shared_ = std::exchange(other.shared_, {});
        blocks_ = std::exchange(other.blocks_, {});
        spans_ = std::exchange(other.spans_, {Span{}});
        directory_ = std::exchange(other.directory_, {0});
        inShared_ = std::exchange(other.inShared_, 0);
        lastBlock_ = std::exchange(other.lastBlock_, 0);
        return *this;
    }

    std::size_t size() const { return spans_.back().start; }
    bool empty() const { return size() == 0; }
    // The entries held room for, in every block and in the taken vector.
    std::size_t capacity() const {
        std::size_t room = shared_.capacity();
        for (const Block& b : blocks_)
            room += b.own.capacity();
        return room;
    }

    // The bytes of the entries' room and of the index over the blocks.
    std::size_t bytesUsed() const {
        return capacity() * sizeof(T) + blocks_.capacity() * sizeof(Block) +
               spans_.capacity() * sizeof(Span) + directory_.capacity() * sizeof(std::uint32_t);
    }

    const T& operator[](std::size_t i) const {
        const std::size_t k = blockOf(i);
        return spans_[k].data[i - spans_[k].start];
    }
    T& operator[](std::size_t i) {
        const std::size_t k = blockOf(i);
        lastBlock_ = k;
        return spans_[k].data[i - spans_[k].start];
    }

    // Entry i and how many entries follow it in its block (1 at least), to
    // read through a pointer where a loop reads many entries in order.
    std::pair<const T*, std::size_t> span(std::size_t i) const {
        const std::size_t k = blockOf(i);
        const std::size_t from = i - spans_[k].start;
        return {spans_[k].data + from, blocks_[k].count - from};
    }

    // The index of an entry given by reference (one this sequence holds),
    // found first in the block of the last entry written through
    // `operator[]`.
    std::size_t indexOf(const T& entry) const {
        const auto holds = [&](std::size_t k) {
            return &entry >= spans_[k].data && &entry < spans_[k].data + blocks_[k].count;
        };
        std::size_t k = lastBlock_ < blocks_.size() && holds(lastBlock_) ? lastBlock_ : 0;
        while (k < blocks_.size() && !holds(k))
            ++k;
        return spans_[k].start + static_cast<std::size_t>(&entry - spans_[k].data);
    }

    // `count` entries of `value`.
    void assign(std::size_t count, const T& value) {
        Buffer entries;
        entries.assign(count, value);
        take(std::move(entries));
    }

    void insert(std::size_t at, std::size_t count, const T& value) {
        if (count == 0) return;
        if (blocks_.empty()) {
            Buffer entries;
            entries.assign(count, value);
            take(std::move(entries));
            return;
        }
        at = std::min(at, size());
        // At the end: the last block's.
        const std::size_t k = at >= size() ? blocks_.size() - 1 : blockOf(at);
        Block& b = blocks_[k];
        const std::size_t offset = at - spans_[k].start;
        if (b.count + count <= b.room) {
            T* data = spans_[k].data;
            std::memmove(data + offset + count, data + offset, (b.count - offset) * sizeof(T));
            std::fill_n(data + offset, count, value);
            b.count += count;
            renumberFrom(k);
            return;
        }
        // Too many for its room: the block's entries and the new ones, in
        // blocks of their own with room to spare.
        Buffer all;
        all.reserve(b.count + count);
        const T* data = spans_[k].data;
        all.insert(all.end(), data, data + offset);
        all.insert(all.end(), count, value);
        all.insert(all.end(), data + offset, data + b.count);
        replaceBlocks(k, k + 1, all.data(), all.size());
    }

    void erase(std::size_t at, std::size_t count) {
        count = std::min(count, size() - std::min(at, size()));
        if (count == 0) return;
        const std::size_t first = blockOf(at);
        // The part of each block the range meets, block after block; the
        // start of the block after each is set on the way.
        std::size_t k = first;
        while (count > 0) {
            Block& b = blocks_[k];
            const std::size_t offset = at - spans_[k].start;
            const std::size_t taken = std::min(count, b.count - offset);
            T* data = spans_[k].data;
            std::memmove(data + offset, data + offset + taken, (b.count - offset - taken) * sizeof(T));
            b.count -= taken;
            count -= taken;
            spans_[k + 1].start = spans_[k].start + b.count;
            at = spans_[k + 1].start;
            ++k;
        }
        // Those emptied lie together, between the first and the last met,
        // which may keep entries; each block after them starts where they did.
        std::size_t emptyFrom = first, emptyTo = k;
        if (blocks_[emptyFrom].count > 0) ++emptyFrom;
        if (emptyTo > emptyFrom && blocks_[emptyTo - 1].count > 0) --emptyTo;
        dropBlocks(emptyFrom, emptyTo);
        renumberFrom(first);
        // What is left of the two met at the ends may be small.
        joinSmall(first + 1);
        joinSmall(first);
    }

    template <typename F> void forEach(F&& f) {
        for (std::size_t k = 0; k < blocks_.size(); ++k)
            for (std::size_t i = 0; i < blocks_[k].count; ++i)
                f(spans_[k].data[i]);
    }

    static constexpr std::size_t maxBlock = blockEntries;

  private:
    // A block's entries lie in `own` or, when that is empty, in the taken
    // vector; `room` is how many its place holds.
    struct Block {
        Buffer own;
        std::size_t count = 0;
        std::size_t room = 0;
    };
    // Where each block starts, as an index and in memory; one more, past
    // the last block, starts at the size.
    struct Span {
        std::size_t start = 0;
        T* data = nullptr;
    };
    static constexpr std::size_t stride = blockEntries / 2;
    static constexpr std::size_t fill = blockEntries - blockEntries / 4;
    static constexpr unsigned strideShift = std::countr_zero(stride);

    std::size_t blockOf(std::size_t i) const {
        std::size_t k = directory_[i >> strideShift];
        while (spans_[k + 1].start <= i)
            ++k;
        return k;
    }

    void take(Buffer&& entries) {
        *this = BlockVector();
        shared_ = std::move(entries);
        blocks_.reserve(shared_.size() / blockEntries + 1);
        for (std::size_t from = 0; from < shared_.size(); from += blockEntries) {
            const std::size_t n = std::min(blockEntries, shared_.size() - from);
            blocks_.push_back(Block{{}, n, n});
            spans_.push_back(Span{});
        }
        inShared_ = blocks_.size();
        for (std::size_t k = 0; k < blocks_.size(); ++k)
            spans_[k].data = shared_.data() + k * blockEntries;
        renumberFrom(0);
    }

    // Blocks [from, to) give way to blocks holding `entries`, each filled to
    // three quarters of its room or less.
    void replaceBlocks(std::size_t from, std::size_t to, const T* entries, std::size_t count) {
        const std::size_t start = spans_[from].start;
        dropBlocks(from, to);
        const std::size_t pieces = count == 0 ? 0 : count <= fill ? 1 : (count + fill - 1) / fill;
        std::vector<Block> made(pieces);
        std::vector<Span> spans(pieces);
        for (std::size_t p = 0; p < pieces; ++p) {
            const std::size_t a = count * p / pieces, b = count * (p + 1) / pieces;
            made[p].own.resize(blockEntries);
            std::copy(entries + a, entries + b, made[p].own.data());
            made[p].count = b - a;
            made[p].room = blockEntries;
            spans[p].data = made[p].own.data();
        }
        if (pieces > 0)
            spans[0].start = start;
        else
            spans_[from].start = start;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                       std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(from), spans.begin(), spans.end());
        renumberFrom(from);
    }

    // A block of fewer than half a stride joins the smaller of its
    // neighbours where the two fill at most three quarters of a block:
    // removals here and there would otherwise leave ever more, ever
    // smaller blocks, and a longer way to an entry from the directory.
    void joinSmall(std::size_t k) {
        if (k >= blocks_.size() || blocks_[k].count >= stride / 2 || blocks_.size() < 2) return;
        std::size_t lo = k;
        if (k > 0 && (k + 1 == blocks_.size() || blocks_[k - 1].count <= blocks_[k + 1].count)) lo = k - 1;
        const std::size_t held = blocks_[lo].count + blocks_[lo + 1].count;
        if (held > fill) return;
        Buffer all;
        all.reserve(held);
        for (std::size_t j = lo; j < lo + 2; ++j)
            all.insert(all.end(), spans_[j].data, spans_[j].data + blocks_[j].count);
        replaceBlocks(lo, lo + 2, all.data(), all.size());
    }

    // Takes blocks [from, to) away, freeing the taken vector once no block
    // lies there; the spans after them keep their starts.
    void dropBlocks(std::size_t from, std::size_t to) {
        if (from >= to) return;
        for (std::size_t k = from; k < to; ++k)
            if (blocks_[k].own.empty()) --inShared_;
        if (inShared_ == 0) shared_ = Buffer();
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                      blocks_.begin() + static_cast<std::ptrdiff_t>(to));
        spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(from),
                     spans_.begin() + static_cast<std::ptrdiff_t>(to));
        lastBlock_ = 0;
    }

    // The starts of the blocks from k on, and the directory from the first
    // entry they may hold; those before are as they were.
    void renumberFrom(std::size_t k) {
        k = std::min(k, blocks_.size());
        for (std::size_t j = k; j < blocks_.size(); ++j)
            spans_[j + 1].start = spans_[j].start + blocks_[j].count;
        const std::size_t n = size();
        const std::size_t first = spans_[k].start >> strideShift;
        directory_.resize((n >> strideShift) + 1);
        // The entry at first * stride lies before block k (where the
        // directory names its block already) or in it or after it.
        std::size_t b = (first << strideShift) < spans_[k].start ? directory_[first] : k;
        for (std::size_t d = first; d < directory_.size(); ++d) {
            const std::size_t i = d << strideShift;
            while (b + 1 < blocks_.size() && spans_[b + 1].start <= i)
                ++b;
            directory_[d] = static_cast<std::uint32_t>(b);
        }
    }

    Buffer shared_; // the vector taken in, where blocks may lie
    std::vector<Block> blocks_;
    std::vector<Span> spans_{Span{}};         // one for each block and one past them
    std::vector<std::uint32_t> directory_{0}; // the block of entry j * stride
    std::size_t inShared_ = 0;                // the blocks lying in shared_
    std::size_t lastBlock_ = 0;               // the block last written through operator[]
};

} // namespace quivane
