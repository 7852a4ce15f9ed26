#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"

namespace quivane {

// The slots of a line index, 32-bit values packed by blocks of 64: a
// block holds a 32-bit base and each slot 16 bits added to it, unless its
// values are more than 65,535 apart (a line longer than that, or where the
// gap's two sides meet in one block), when it keeps its 64 values in 32
// bits, in a run of its own. A slot is read in constant time, as it was
// from a plain array. Values are written a block at a time (`store`):
// the line index decides which of a block's slots hold a start, and only
// those are kept, the others reading back as any value.
class PackedStarts {
  public:
    static constexpr std::size_t blockSlots = 64;

    // Physical slots, a whole number of blocks.
    std::size_t size() const { return low_.size(); }
    std::uint32_t get(std::size_t j) const {
        const Block& b = blocks_[j / blockSlots];
        return b.wide == narrow ? b.base + low_[j] : wide_[b.wide * blockSlots + j % blockSlots];
    }
    // The value of block `at`'s first slot, where that slot holds a start,
    // read from the block's own record where it is narrow: a narrow block's
    // base is the value of its first slot that holds a start.
    std::uint32_t first(std::size_t at) const {
        const Block& b = blocks_[at];
        return b.wide == narrow ? b.base : wide_[b.wide * blockSlots];
    }
    // Empties the slots, then makes room for `slots` (rounded up to blocks)
    // and reserves `reserve` more.
    void reset(std::size_t slots, std::size_t reserve);
    // Adds `change` to every value of block `at`, modulo 2^32.
    void addToBlock(std::size_t at, std::uint32_t change);
    // Inserts `count` blocks of zeros before the block `at`.
    void insertBlocks(std::size_t at, std::size_t count);
    // Stores the 64 values of block `at`: as 16-bit offsets from the first
    // value where every value `used(slot)` says is held is within 65,535 of
    // it (the others are kept as any value), else in 32 bits.
    template <typename Used> void store(std::size_t at, const std::uint32_t* values, Used&& used);
    // The same when the values fit 16 bits, without taking room for wide
    // blocks (so pieces of one rebuild may call it at once); false, with
    // nothing stored, when they do not.
    template <typename Used> bool storeNarrow(std::size_t at, const std::uint32_t* values, Used&& used);
    // Stores in block `at` the values of the 64 slots from `from` on, plus
    // `change`, where those slots all hold starts of one side of the gap
    // (ascending, as read) and lie in narrow blocks, and the values fit 16
    // bits; false, with nothing stored, when they do not. Every slot of
    // block `at` must hold a start once it is stored.
    bool copy(std::size_t at, std::size_t from, std::uint32_t change);
    std::size_t bytesUsed() const {
        return low_.capacity() * sizeof(std::uint16_t) + blocks_.capacity() * sizeof(Block) +
               (wide_.capacity() + freeWide_.capacity()) * sizeof(std::uint32_t);
    }

  private:
    static constexpr std::uint32_t narrow = ~std::uint32_t{0};
    struct Block {
        std::uint32_t base = 0;
        std::uint32_t wide = narrow; // which run of `wide_` holds the block, if it is not narrow
    };
    std::vector<std::uint16_t> low_;
    std::vector<Block> blocks_;
    // The blocks whose values are too far apart (around a line of more than
    // 65,535 units, or where the gap meets them), 64 values a run.
    std::vector<std::uint32_t> wide_;
    std::vector<std::uint32_t> freeWide_;
};

// The starts of the lines of a text, ascending: line 1 starts at 0 and every
// other line one past a line feed. Only the line feed ends a line here, so a
// carriage return is ordinary text. Shared by every view of one editor.
//
// An edit moves every later start by the same amount: that amount is kept
// aside for the starts from one line on and added when they are read, so a
// keystroke touches only the starts between its line and the previous
// keystroke's instead of every start after it. The starts are stored with a
// gap at that same line, so a line added or taken away there moves no start
// either (a Return in a large file would otherwise move megabytes). An edit
// after the gap and nearer the end than the gap changes the few starts
// after it where they are, into the room past the last start, instead of
// bringing the gap (edits at the top and then at the end of a large text
// would otherwise move every start between them at the first key there).
//
// A start is a 32-bit value: a text is below 2^32 units (as its syntax
// tree is). A start stored after the gap is its value less the shift kept
// aside, modulo 2^32: it may wrap around, but the sum read back does not.
// The stored values, the gap's and the room's slots among them, are packed
// (`PackedStarts`), about 2 bytes a line where 32 bits took 4: a large
// file has millions of lines, and the index is held as long as it is open.
class LineIndex {
  public:
    LineIndex() { rebuild(std::u16string_view()); }
    LineIndex(const LineIndex&) = default;
    LineIndex& operator=(const LineIndex&) = default;
    // An index moved from is that of an empty text, its gap gone with its starts.
    LineIndex(LineIndex&& other) { *this = std::move(other); }
    LineIndex& operator=(LineIndex&& other) {
        starts_ = std::exchange(other.starts_, {});
        used_ = std::exchange(other.used_, 0);
        shiftFrom_ = std::exchange(other.shiftFrom_, 0);
        gap_ = std::exchange(other.gap_, 0);
        shift_ = std::exchange(other.shift_, 0);
        other.rebuild(std::u16string_view());
        return *this;
    }
    explicit LineIndex(std::u16string_view text) { rebuild(text); }

    void rebuild(std::u16string_view text);
    // The same read from the chunks, without a copy of the whole text.
    void rebuild(const ChunkedText& text);

    // The 1-based line holding `offset`: the number of starts at or before it,
    // never less than 1.
    std::int64_t line(std::int64_t offset) const;
    std::int64_t count() const { return static_cast<std::int64_t>(used_ - gap_); }
    // The start of the line with the 0-based index `i` (below count()).
    std::int64_t at(std::size_t i) const {
        return i < shiftFrom_ ? starts_.get(i) : shifted(starts_.get(i + gap_));
    }
    // The start of the 1-based line `number`, clamped to the lines there are.
    std::int64_t start(std::int64_t number) const;
    // The end of a 1-based line, its line feed included (the text length for the last line).
    std::int64_t end(std::int64_t number, std::int64_t textLength) const;
    // Every start as it reads, in a copy: readers on other threads may call
    // any const member while no edit runs, so none of them writes.
    std::vector<std::int64_t> starts() const;
    // Bytes held for the starts.
    std::size_t bytesUsed() const { return starts_.bytesUsed(); }

    // After the old range [a, b) became `inserted`: a binary search, a scan
    // of the inserted text (never of the rest, so that an edit reads nothing
    // of the text around it), the starts that replace those of the old
    // range, and the shift kept aside moved to the line after the edit.
    void replace(std::int64_t a, std::int64_t b, std::u16string_view inserted);

  private:
    template <typename Text> void rebuildFrom(const Text& text);
    // The value of a start stored after the gap.
    std::int64_t shifted(std::uint32_t stored) const {
        return static_cast<std::uint32_t>(stored + static_cast<std::uint32_t>(shift_));
    }
    // The 0-based index of the first start after `offset`.
    std::size_t after(std::int64_t offset) const;

    // Moves the gap, and the shift with it, to before the start with the
    // 0-based index `to`.
    void moveGap(std::size_t to);
    // Makes the gap at least `units` long.
    void widenGap(std::size_t units);
    // The edit of replace() made where it lies after the gap, when that
    // moves fewer starts than moving the gap would and the room past the
    // last start holds the new ones; false when it does not.
    bool replaceNearTheEnd(std::int64_t a, std::size_t lo, std::size_t hi, std::int64_t delta,
                           std::u16string_view inserted, std::size_t added);

    class Writer;
    // Whether the slot `j` holds a start: it is neither in the gap nor in
    // the room past the last start.
    bool holds(std::size_t j) const { return j < shiftFrom_ || (j >= shiftFrom_ + gap_ && j < used_); }

    // The starts with the indices from shiftFrom_ on are stored without
    // shift_, gap_ places further on: the gap is [shiftFrom_, shiftFrom_ + gap_).
    // The slots from used_ on are room for starts to come.
    PackedStarts starts_;
    std::size_t used_ = 0;
    std::size_t shiftFrom_ = 0;
    std::size_t gap_ = 0;
    std::int64_t shift_ = 0;
};

} // namespace quivane
