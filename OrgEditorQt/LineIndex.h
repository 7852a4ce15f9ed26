#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"

namespace quivane {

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
// A start is stored in 32 bits: a text is below 2^32 units (as its syntax
// tree is). A start stored after the gap is its value less the shift kept
// aside, modulo 2^32: it may wrap around, but the sum read back does not.
class LineIndex {
public:
    LineIndex() : starts_{0}, shiftFrom_(1) {}
    LineIndex(const LineIndex&) = default;
    LineIndex& operator=(const LineIndex&) = default;
    // An index moved from is that of an empty text, its gap gone with its starts.
    LineIndex(LineIndex&& other) { *this = std::move(other); }
    LineIndex& operator=(LineIndex&& other) {
        starts_ = std::exchange(other.starts_, {0});
        shiftFrom_ = std::exchange(other.shiftFrom_, 1);
        gap_ = std::exchange(other.gap_, 0);
        shift_ = std::exchange(other.shift_, 0);
        return *this;
    }
    explicit LineIndex(std::u16string_view text) { rebuild(text); }

    void rebuild(std::u16string_view text);
    // The same read from the chunks, without a copy of the whole text.
    void rebuild(const ChunkedText& text);

    // The 1-based line holding `offset`: the number of starts at or before it,
    // never less than 1.
    std::int64_t line(std::int64_t offset) const;
    std::int64_t count() const { return static_cast<std::int64_t>(starts_.size() - gap_); }
    // The start of the line with the 0-based index `i` (below count()).
    std::int64_t at(std::size_t i) const { return i < shiftFrom_ ? starts_[i] : shifted(starts_[i + gap_]); }
    // The start of the 1-based line `number`, clamped to the lines there are.
    std::int64_t start(std::int64_t number) const;
    // The end of a 1-based line, its line feed included (the text length for the last line).
    std::int64_t end(std::int64_t number, std::int64_t textLength) const;
    // Every start as it reads, in a copy: readers on other threads may call
    // any const member while no edit runs, so none of them writes.
    std::vector<std::int64_t> starts() const;
    // Bytes held for the starts.
    std::size_t bytesUsed() const { return starts_.capacity() * sizeof(std::uint32_t); }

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

    // The starts with the indices from shiftFrom_ on are stored without
    // shift_, gap_ places further on: the gap is [shiftFrom_, shiftFrom_ + gap_).
    std::vector<std::uint32_t> starts_;
    std::size_t shiftFrom_ = 0;
    std::size_t gap_ = 0;
    std::int64_t shift_ = 0;
};

} // namespace quivane
