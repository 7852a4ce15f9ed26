#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgEditorQt/BlockVector.h"

namespace quivane {

// Leaves the elements a vector grows by unwritten, so that a huge one is
// first written (and its pages first touched) by the threads that fill it.
template <typename T> struct UnwrittenAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UnwrittenAllocator<U>; };
    UnwrittenAllocator() = default;
    template <typename U> UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// One height a line (a float), in blocks that a line added or taken away
// changes only one of (see BlockVector). A text's lines take few distinct heights (0
// for hidden lines, a number of rows of one font, a heading's font), so
// each line holds a 16-bit code into a table of the heights in use instead
// of the float itself: half the bytes over millions of lines, and every
// height reads back exactly as written. Should a text ever use more
// distinct heights than codes (after the codes no line uses any more are
// given back), the store holds the floats themselves from then on.
//
// Reads are const and move nothing, so readers on other threads may read
// while nothing writes.
class HeightStore {
public:
    HeightStore() = default;
    HeightStore(HeightStore&&) noexcept = default;
    HeightStore& operator=(HeightStore&&) noexcept = default;

    // `count` heights, height(i) for line index i, made by `run(count,
    // body)`, which calls body(from, to) for pieces of [0, count), possibly
    // at once on threads of their own.
    template <typename Run, typename Height>
    static HeightStore made(std::size_t count, Run&& run, Height&& height);

    std::size_t size() const { return wide_ ? floats_.size() : codes_.size(); }
    float operator[](std::size_t i) const { return wide_ ? floats_[i] : table_[codes_[i]]; }
    // Calls f(height) for the lines [from, to) in order, reading each
    // block's run of them through a pointer: loops over many lines (the
    // sums of a block of the layout) cost what they cost over an array. An
    // f that returns a bool stops the reading when it returns false.
    template <typename F> void read(std::size_t from, std::size_t to, F&& f) const {
        const auto go = [&](float h) {
            if constexpr (std::is_same_v<decltype(f(h)), bool>) {
                return f(h);
            } else {
                f(h);
                return true;
            }
        };
        while (from < to) {
            if (wide_) {
                const auto [heights, n] = floats_.span(from);
                const std::size_t m = std::min(n, to - from);
                for (std::size_t k = 0; k < m; ++k)
                    if (!go(heights[k])) return;
                from += m;
            } else {
                const auto [codes, n] = codes_.span(from);
                const std::size_t m = std::min(n, to - from);
                for (std::size_t k = 0; k < m; ++k)
                    if (!go(table_[codes[k]])) return;
                from += m;
            }
        }
    }
    void set(std::size_t i, float height) {
        if (!wide_) {
            const std::uint16_t c = code(height);
            if (!wide_) {
                codes_[i] = c;
                return;
            }
        }
        floats_[i] = height;
    }
    void insert(std::size_t at, std::size_t count, float height);
    void erase(std::size_t at, std::size_t count);
    // Whether the floats are held (the codes ran out).
    bool wide() const { return wide_; }
    std::size_t bytesUsed() const;

    static constexpr std::size_t codeCount = std::size_t{1} << 16;

private:
    using Codes = BlockVector<std::uint16_t, UnwrittenAllocator<std::uint16_t>>;
    using Floats = BlockVector<float, UnwrittenAllocator<float>>;

    // The code of a height, added to the table when new. When the table is
    // full it is first cleared of codes no line holds; when all are held the
    // store turns wide, and what is returned is not to be stored.
    std::uint16_t code(float height);
    std::uint16_t added(float height);
    void releaseUnused();
    void widen();
    // A table's heights by their bits: 0 and -0 are two heights, as a float
    // compares them equal but they are written apart.
    static std::uint32_t key(float height) { return std::bit_cast<std::uint32_t>(height); }

    Codes codes_;
    std::vector<float> table_;
    std::unordered_map<std::uint32_t, std::uint16_t> codeOf_;
    // The last height coded and its code: lines are mostly written with the
    // height written just before.
    std::uint32_t lastKey_ = 0;
    std::uint16_t lastCode_ = 0;
    bool hasLast_ = false;
    bool wide_ = false;
    Floats floats_;
};

template <typename Run, typename Height>
HeightStore HeightStore::made(std::size_t count, Run&& run, Height&& height) {
    HeightStore store;
    // Each piece codes its lines with a table of its own; the tables are
    // then made one and the pieces' codes translated to it.
    struct Piece {
        std::size_t from = 0, to = 0;
        std::vector<float> table;
    };
    std::vector<Piece> pieces;
    std::mutex piecesMutex;
    std::vector<std::uint16_t, UnwrittenAllocator<std::uint16_t>> codes;
    codes.resize(count); // every code is written below
    bool tooMany = false;
    run(count, [&](std::size_t from, std::size_t to) {
        Piece piece{from, to, {}};
        std::unordered_map<std::uint32_t, std::uint16_t> local;
        std::uint32_t lastKey = 0;
        std::uint16_t lastCode = 0;
        bool hasLast = false, full = false;
        for (std::size_t i = from; i < to && !full; ++i) {
            const float h = static_cast<float>(height(i));
            const std::uint32_t k = key(h);
            if (!hasLast || k != lastKey) {
                auto [it, isNew] = local.try_emplace(k, static_cast<std::uint16_t>(piece.table.size()));
                if (isNew) {
                    if (piece.table.size() == codeCount) {
                        full = true;
                        break;
                    }
                    piece.table.push_back(h);
                }
                lastKey = k;
                lastCode = it->second;
                hasLast = true;
            }
            codes[i] = lastCode;
        }
        std::lock_guard lock(piecesMutex);
        tooMany = tooMany || full;
        pieces.push_back(std::move(piece));
    });
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.from < b.from; });
    std::vector<std::vector<std::uint16_t>> translations;
    for (const Piece& piece : pieces) {
        if (tooMany) break;
        std::vector<std::uint16_t>& to = translations.emplace_back();
        bool same = true;
        for (std::size_t c = 0; c < piece.table.size() && !tooMany; ++c) {
            auto [it, isNew] = store.codeOf_.try_emplace(key(piece.table[c]),
                                                         static_cast<std::uint16_t>(store.table_.size()));
            if (isNew) {
                if (store.table_.size() == codeCount) {
                    tooMany = true;
                    break;
                }
                store.table_.push_back(piece.table[c]);
            }
            to.push_back(it->second);
            same = same && it->second == c;
        }
        if (same) to.clear();
    }
    if (tooMany) {
        // More heights than codes: the floats, made again.
        decltype(codes)().swap(codes);
        store = HeightStore();
        store.wide_ = true;
        std::vector<float, UnwrittenAllocator<float>> floats;
        floats.resize(count);
        run(count, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                floats[i] = static_cast<float>(height(i));
        });
        store.floats_ = Floats(std::move(floats));
        return store;
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::vector<std::uint16_t>& to = translations[p];
        if (to.empty()) continue;
        for (std::size_t i = pieces[p].from; i < pieces[p].to; ++i)
            codes[i] = to[codes[i]];
    }
    store.codes_ = Codes(std::move(codes));
    return store;
}

} // namespace quivane
