#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/TextEdit.h"
#include "OrgEditorQt/FoldOffsets.h"
#include "OrgEditorQt/LineIndex.h"

namespace quivane {

// The ranges of text the layout skips. Writers swap in a whole new list or
// replace the ranges starting in one window; readers copy it or ask one
// question, each under the lock, so a layout pass never sees half a change.
// Ranges may overlap and come in any order.
// An edit moves every range past it by its change of length, and a large
// overview holds thousands: as for fold starts (FoldOffsets), that move is
// kept pending, one shift owed by the sorted ranges and their reach from an
// index on and another by the ends, settled by the next edit only between
// that index and its own. Questions read the ranges as they stand; copying
// the list settles it. A list holding a range that ends before it starts
// is moved in full at every edit, as its end does not follow its start.
// Where the sorted ranges also end in order (the folds of a file's
// headings and drawers, which do not nest), each range's end is its reach
// and the ends are the list's own: no arrays are kept for them, which
// were a third of a large overview's list. A change that puts an end out
// of order makes them first.
class HiddenRanges {
public:
    HiddenRanges() = default;
    HiddenRanges(const HiddenRanges&) = delete;
    HiddenRanges& operator=(const HiddenRanges&) = delete;
    ~HiddenRanges();

    std::vector<TextRange> ranges() const;
    // What `read` answers of the ranges as they stand, read under the lock
    // without a copy: a global fold compares a large file's millions of
    // old ranges with the new ones. `read` must not use this list.
    template <typename Read> auto read(Read read) {
        std::lock_guard lock(mutex_);
        if (!inOrder_) return read(std::as_const(ranges_));
        settleAll();
        return read(std::as_const(sorted_));
    }
    // The ranges as they stand now, copied only when the maker is first
    // called, or before the list next changes if that comes first: a key's
    // edit context holds them, and most keys never read them, while a
    // large file hides hundreds of thousands. The maker may be called on
    // any thread, and after this list is gone.
    std::function<std::shared_ptr<const std::vector<TextRange>>()> lazyCopy() const;
    // What containing() answers of the ranges as they stand now, asked of
    // this list while it is unchanged and of the copy lazyCopy() lends once
    // it changed or is gone: a key's edit context asks about a few offsets
    // without copying hundreds of thousands of ranges.
    std::function<std::optional<TextRange>(std::int64_t)> lazyContaining() const;
    void setRanges(std::vector<TextRange> ranges);
    bool empty() const;
    // Every range moved through the edit as mapThroughEdit moves offsets, in
    // place: the order of the ranges by start stays.
    void map(const TextEdit& edit);

    // Of the ranges holding the offset, the one that starts first (the
    // outermost of nested folds); logarithmic, as a caret asks at every key.
    std::optional<TextRange> containing(std::int64_t offset) const;
    // Whether some range starts or ends within [start, end], both ends
    // included: an edit there may move the range otherwise than mapping does.
    bool hasEdgeWithin(std::int64_t start, std::int64_t end) const;
    // Whether the list is in order of start (mapping keeps that order).
    bool inOrder() const;
    // For a list in order of start: the ranges starting in [window.start,
    // window.end) give way to `fresh`, ascending by start and starting
    // there too. Only what the change meets is touched (the ranges there,
    // the reach after them until it is as it was, the ends they take or
    // give), not the whole list: the folds around an edit are found again
    // at a key that makes or unmakes a drawer in a large file.
    void replaceStartingIn(TextRange window, const std::vector<TextRange>& fresh);
    // The ranges starting in [from, to), by ascending start.
    std::vector<TextRange> startingIn(std::int64_t from, std::int64_t to) const;
    // The first start of the ranges that start before `window` and end
    // within or past it, and the last end of those that start before its
    // end; the window's own bounds where there are none. A fold is found
    // around the edited lines without a pass over every range.
    TextRange reachAround(TextRange window) const;
    // Whether any range holds the offset; logarithmic.
    bool holds(std::int64_t offset) const { return covers(offset, offset + 1); }
    // Whether one single range holds all of [start, end): the test for a line
    // that takes no room. Logarithmic in the number of ranges.
    bool covers(std::int64_t start, std::int64_t end) const;
    // The same test for the 0-based lines [first, last) of a text with the
    // line index `lines` (each line ending where the next begins), in one
    // pass under one lock.
    void coverLines(const LineIndex& lines, std::size_t first, std::size_t last, std::int64_t textLength,
                    std::vector<char>& out) const;

private:
    // What the sorted range (and reach) or the end at `index` still owes.
    std::int64_t owedByRange(std::size_t index) const { return index >= rangesFrom_ ? rangesShift_ : 0; }
    std::int64_t owedByEnd(std::size_t index) const { return index >= endsFrom_ ? endsShift_ : 0; }
    TextRange rangeAt(std::size_t index) const {
        const std::int64_t d = owedByRange(index);
        return {sorted_[index].start + d, sorted_[index].end + d};
    }
    std::int64_t startAt(std::size_t index) const { return sorted_[index].start + owedByRange(index); }
    std::int64_t reachAt(std::size_t index) const {
        return (endsInOrder_ ? sorted_[index].end : reach_[index]) + owedByRange(index);
    }
    std::int64_t endAt(std::size_t index) const {
        return endsInOrder_ ? rangeAt(index).end : ends_[index] + owedByEnd(index);
    }
    std::size_t endCount() const { return endsInOrder_ ? sorted_.size() : ends_.size(); }
    // Makes the reach and the ends of a list whose ends were in order.
    void keepEnds();
    // The first sorted range from `from` on that starts at or past `offset`
    // (`after`: past it).
    std::size_t firstStarting(std::size_t from, std::int64_t offset, bool after = false) const;
    // Makes the pending shifts owed from these indexes on.
    void settleRanges(std::size_t index);
    void settleEnds(std::size_t index);
    void settleAll();
    // Every range moved one by one, for a list whose ends may come before its starts.
    void mapEach(const TextEdit& edit);
    // The sorted ends less `gone` (each there) and with `made`, both ascending.
    void replaceEnds(const std::vector<std::int64_t>& gone, const std::vector<std::int64_t>& made);

    // The copy lent to the makers handed out since the last change, made
    // when one asks or when the list changes under them.
    struct Lent {
        std::mutex lock;
        const HiddenRanges* from = nullptr;
        std::shared_ptr<const std::vector<TextRange>> copy;
        // The copy, made on the first call.
        std::shared_ptr<const std::vector<TextRange>> copied();
        // containing() of the list while there is no copy, else of the copy.
        std::optional<TextRange> containing(std::int64_t offset);
    };
    // Called before every change: the makers still held keep the ranges as
    // they were.
    void keepLent();

    mutable std::shared_ptr<Lent> lent_;
    mutable std::mutex lentLock_;
    mutable std::mutex mutex_;
    std::vector<TextRange> ranges_;
    // The ranges sorted by start, the largest end among each prefix, and
    // the ends ascending; those from `rangesFrom_` and `endsFrom_` on are
    // held less the shift they owe.
    std::vector<TextRange> sorted_;
    bool inOrder_ = true; // the ranges are sorted_ and ranges_ is empty
    bool startsFirst_ = true; // no range ends before it starts
    // Without a range ending before it starts, the ends of the sorted
    // ranges ascend too: reach_ and ends_ are empty, read from sorted_.
    bool endsInOrder_ = true;
    std::vector<std::int64_t> reach_;
    std::vector<std::int64_t> ends_;
    std::size_t rangesFrom_ = 0, endsFrom_ = 0;
    std::int64_t rangesShift_ = 0, endsShift_ = 0;
};

// The starts of the lines drawn with the fold ellipsis, as a sorted set.
// A key moves thousands of them; they keep that move pending as fold
// starts do (FoldOffsets), and a reader under the lock settles what it reads.
class FoldedHeadings {
public:
    std::vector<std::int64_t> starts() const;
    // What `read` answers of the starts, read under the lock without a copy.
    template <typename Read>
    auto read(Read read) const {
        std::lock_guard lock(mutex_);
        return read(starts_.values());
    }
    // `starts` ascending without repeats.
    void setStarts(std::vector<std::int64_t> starts);
    // The starts in [from, to), and the same made `starts` (ascending, there too).
    std::vector<std::int64_t> startsWithin(std::int64_t from, std::int64_t to) const;
    void replaceWithin(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& starts);
    bool contains(std::int64_t offset) const;
    // Every start moved through the edit; starts that meet keep one.
    void map(const TextEdit& edit);

private:
    mutable std::mutex mutex_;
    FoldOffsets starts_;
};

} // namespace quivane
