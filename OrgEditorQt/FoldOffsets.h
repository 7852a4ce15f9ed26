#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// An offset moved through one edit: in front of a replaced range it stays in
// front; at an insertion point, inside or at the end of a replaced range it
// ends after the replacement (as ViewState::mapOffset maps it). Inline: the
// fold maps move thousands of offsets through every keystroke.
inline std::int64_t mapThroughEdit(std::int64_t p, const TextEdit& edit) {
    const std::int64_t s = edit.range.start, e = edit.range.end;
    const auto length = static_cast<std::int64_t>(edit.replacement.size());
    if (p < s || (p == s && s < e)) return p;
    if (e < p) return p + length - (e - s);
    return s + length;
}

// Moves ascending offsets through an edit: those before it stay, those in it
// are mapped one by one, and those past its end (most of a large file's)
// take the edit's change of length in one tight pass. Returns where the
// mapped ones end: only they can meet one another, since each ends at or
// before the replacement's end and every shifted one after it.
template <typename It, typename Offset>
It mapAscending(It from, It end, const TextEdit& edit, Offset offset) {
    const std::int64_t e = edit.range.end;
    const std::int64_t delta = static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    It past = from;
    for (; past != end && offset(*past) <= e; ++past)
        offset(*past) = mapThroughEdit(offset(*past), edit);
    if (delta != 0)
        for (It it = past; it != end; ++it)
            offset(*it) += delta;
    return past;
}

// The first index in [lo, hi) at which `before` no longer holds, for a
// `before` that holds over a first run of the indexes and not after: a
// search over entries read through their pending shift, which the standard
// searches over stored values cannot see.
template <typename Before>
std::size_t firstIndexNotBefore(std::size_t lo, std::size_t hi, Before before) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The elements [first, last) of `v` give way to those of `with`, moving
// the rest of the vector once at most.
template <typename T, typename With>
void spliceInto(std::vector<T>& v, std::size_t first, std::size_t last, const With& with) {
    const std::size_t had = last - first, now = with.size();
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(first);
    if (now < had) v.erase(at + static_cast<std::ptrdiff_t>(now), at + static_cast<std::ptrdiff_t>(had));
    else if (now > had) v.insert(at + static_cast<std::ptrdiff_t>(had), now - had, T{});
    std::copy(with.begin(), with.end(), v.begin() + static_cast<std::ptrdiff_t>(first));
}

// A sorted list whose entries from `from` on still owe a pending `shift`
// (the move of the last edits past them) comes to owe it from `index` on:
// the entries coming to lie before the index take the shift, those coming
// to lie at or past it give back what they took. `move(i, d)` adds d to
// every offset of entry i. Once no entry owes it, the shift is dropped.
template <typename Move>
void settlePendingShift(std::size_t index, std::size_t n, std::size_t& from, std::int64_t& shift, Move move) {
    index = std::min(index, n);
    if (shift != 0) {
        const std::size_t lo = std::min(index, from), hi = std::min(std::max(index, from), n);
        const std::int64_t d = index > from ? shift : -shift;
        for (std::size_t i = lo; i < hi; ++i) move(i, d);
    }
    from = index;
    if (from == n) shift = 0;
}

// Fold starts ascending without repeats, in one vector: a large file opens
// with thousands of folds, and a keystroke moves every one after it. A pass
// over a vector does that in microseconds where a tree's nodes would each be
// taken out and put back, and even that pass is left out: the move of the
// offsets past an edit is kept pending, as one shift that every offset from
// an index on still owes, and the next edit settles only the offsets between
// that index and its own. Searches read the offsets as they stand; reading
// them in order settles them all. The pending shift is settled by const
// readers too: one thread at a time.
class FoldOffsets {
public:
    FoldOffsets() = default;
    explicit FoldOffsets(const std::set<std::int64_t>& offsets)
        : offsets_(offsets.begin(), offsets.end()), from_(offsets_.size()) {}
    // `ascending` without repeats.
    explicit FoldOffsets(std::vector<std::int64_t> ascending)
        : offsets_(std::move(ascending)), from_(offsets_.size()) {}

    std::set<std::int64_t> toSet() const {
        settle(offsets_.size());
        return {offsets_.begin(), offsets_.end()};
    }
    bool empty() const { return offsets_.empty(); }
    std::size_t size() const { return offsets_.size(); }
    auto begin() const { return values().begin(); }
    auto end() const { return values().end(); }
    const std::vector<std::int64_t>& values() const {
        settle(offsets_.size());
        return offsets_;
    }
    // The offset at `index` as it stands, without settling anything.
    std::int64_t at(std::size_t index) const { return offsets_[index] + owed(index); }

    bool contains(std::int64_t offset) const {
        const std::size_t i = firstAtOrAfter(0, offset);
        return i < offsets_.size() && at(i) == offset;
    }
    void clear() {
        offsets_.clear();
        from_ = 0;
        shift_ = 0;
    }
    // Keeps the offsets for which `keep` holds.
    template <typename Keep>
    void keepIf(Keep keep) {
        settle(offsets_.size());
        offsets_.erase(std::remove_if(offsets_.begin(), offsets_.end(), [&](std::int64_t o) { return !keep(o); }),
                       offsets_.end());
        from_ = offsets_.size();
    }
    // Of the offsets in [from, to), keeps those for which `keep` holds; the
    // others stay without a look.
    template <typename Keep>
    void keepWithin(std::int64_t from, std::int64_t to, Keep keep) {
        const std::size_t first = firstAtOrAfter(0, from);
        const std::size_t last = firstAtOrAfter(first, std::max(from, to));
        settle(last);
        const auto begin = offsets_.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = offsets_.begin() + static_cast<std::ptrdiff_t>(last);
        const auto kept = std::remove_if(begin, end, [&](std::int64_t o) { return !keep(o); });
        from_ -= static_cast<std::size_t>(end - kept);
        offsets_.erase(kept, end);
    }
    // Every offset moved through the edit; offsets that meet drop their repeats.
    void map(const TextEdit& edit);
    // The offsets in [from, to) as they stand, without settling the others.
    std::vector<std::int64_t> within(std::int64_t from, std::int64_t to) const {
        const std::size_t first = firstAtOrAfter(0, from);
        const std::size_t last = firstAtOrAfter(first, std::max(from, to));
        std::vector<std::int64_t> out;
        out.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) out.push_back(at(i));
        return out;
    }
    // The offsets in [from, to) give way to `ascending`, which lie there
    // too; the others stay without a look.
    void replaceWithin(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& ascending);

private:
    // What the offset at `index` still owes of the pending shift.
    std::int64_t owed(std::size_t index) const { return index >= from_ ? shift_ : 0; }
    // The first offset from index `from` on at or past `offset`.
    std::size_t firstAtOrAfter(std::size_t from, std::int64_t offset) const {
        return firstIndexNotBefore(from, offsets_.size(), [&](std::size_t i) { return at(i) < offset; });
    }
    // Makes the pending shift owed from `index` on: the offsets between
    // there and where it was owed from take it or give it back.
    void settle(std::size_t index) const;

    // Offsets from `from_` on are held less `shift_`.
    mutable std::vector<std::int64_t> offsets_;
    mutable std::size_t from_ = 0;
    mutable std::int64_t shift_ = 0;
};

// The folded drawers and blocks: each start with the range it hides, by
// ascending start without repeats. A hidden range begins at or after its
// wrapper's start (past the opening line) and ends at or after it begins.
// Beside each entry is its reach, the largest offset it or an earlier entry
// holds: it only grows along the list, so the entries meeting an edit are
// found by a search instead of a pass over a large file's thousands of
// folded drawers at every key, and mapping moves it like any offset (the
// largest of offsets moved in order is the largest moved).
// An edit moves every entry past its end by its change of length, and a
// large file holds thousands of those: the move is kept pending instead, as
// one shift that every entry from an index on still owes. The next edit
// settles only the entries between that index and its own, which for typing
// in one place are a few, and reading the entries in order settles them all.
// The pending shift is settled by const readers too: main thread only.
class WrapperFolds {
public:
    using Entry = std::pair<std::int64_t, TextRange>;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // In order, each as it stands; settles every pending move.
    auto begin() const {
        settle(entries_.size());
        return entries_.cbegin();
    }
    auto end() const {
        settle(entries_.size());
        return entries_.cend();
    }
    // The entry at `index` as it stands, without settling anything.
    Entry at(std::size_t index) const {
        Entry e = entries_[index];
        const std::int64_t d = owed(index);
        e.first += d;
        e.second.start += d;
        e.second.end += d;
        return e;
    }
    void clear() {
        entries_.clear();
        reach_.clear();
        from_ = 0;
        shift_ = 0;
    }

    std::optional<Entry> find(std::int64_t start) const;
    // Entries added in any order; of two with one start the first added stays.
    void add(const std::vector<Entry>& entries);
    // One entry put in its place, moving the entries after it once; nothing
    // when one with its start is there already.
    void insert(const Entry& entry);
    std::set<std::int64_t> starts() const;
    FoldOffsets startOffsets() const;
    // The hidden ranges of the entries starting in [from, to), by ascending start.
    std::vector<TextRange> hiddenStartingIn(std::int64_t from, std::int64_t to) const;
    // The starts in [from, to), ascending.
    std::vector<std::int64_t> startsIn(std::int64_t from, std::int64_t to) const;
    // Every start and hidden range moved through the edit; a start that meets
    // an earlier one drops out.
    void map(const TextEdit& edit);
    // Whether `test` holds for some entry whose start or hidden range meets
    // `near` (both ends included); asked by ascending start, the others not
    // at all.
    template <typename Test>
    bool anyNear(TextRange near, Test test) const {
        for (std::size_t i = firstReaching(near.start); i < entries_.size(); ++i) {
            const Entry e = at(i);
            if (e.first > near.end) break;
            if (e.second.end >= near.start && test(e)) return true;
        }
        return false;
    }
    // The entries whose start or hidden range meets `near` (both ends
    // included) take the range `lookup(entry)` gives, or drop out when it
    // gives none; the others stay as they are.
    template <typename Lookup>
    void refreshNear(TextRange near, Lookup lookup) {
        const std::size_t first = firstReaching(near.start);
        const std::size_t last = firstStartingAfter(first, near.end);
        // The entries looked at hold their offsets as they stand.
        settle(last);
        std::size_t changed = entries_.size();
        std::size_t out = first;
        for (std::size_t i = first; i < last; ++i) {
            Entry e = entries_[i];
            if (e.second.end >= near.start) {
                const auto found = lookup(std::as_const(e));
                if (!found || *found != e.second) changed = std::min(changed, out);
                if (!found) continue;
                e.second = *found;
            }
            entries_[out++] = e;
        }
        if (changed == entries_.size()) return;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out),
                       entries_.begin() + static_cast<std::ptrdiff_t>(last));
        reach_.erase(reach_.begin() + static_cast<std::ptrdiff_t>(out), reach_.begin() + static_cast<std::ptrdiff_t>(last));
        from_ -= last - out;
        remakeReach(changed, out);
    }
    // Takes entries already ascending by start; a repeat of the last start drops out.
    void append(std::int64_t start, TextRange hidden) {
        settle(entries_.size());
        if (!entries_.empty() && entries_.back().first == start) return;
        entries_.emplace_back(start, hidden);
        reach_.push_back(std::max(reach_.empty() ? start : reach_.back(), farthest(entries_.back())));
        from_ = entries_.size();
    }

private:
    static std::int64_t farthest(const Entry& e) { return std::max({e.first, e.second.start, e.second.end}); }
    // What the entry at `index` still owes of the pending shift.
    std::int64_t owed(std::size_t index) const { return index >= from_ ? shift_ : 0; }
    std::int64_t reachAt(std::size_t index) const { return reach_[index] + owed(index); }
    // The first entry that it or an earlier one holds an offset at or past `offset`.
    std::size_t firstReaching(std::int64_t offset) const;
    // The first entry from `from` on that starts past `offset`.
    std::size_t firstStartingAfter(std::size_t from, std::int64_t offset) const;
    // Makes the pending shift owed from `index` on: the entries between
    // there and where it was owed from take it or give it back.
    void settle(std::size_t index) const;
    // The reach made again from entry `from` on, after entries from there
    // up to `kept` changed or dropped out; past those it stops where it
    // meets the reach already there, as every later entry is as it was.
    void remakeReach(std::size_t from, std::size_t kept);

    // Entries from `from_` on hold their offsets and reach less `shift_`.
    mutable std::vector<Entry> entries_;
    mutable std::vector<std::int64_t> reach_;
    mutable std::size_t from_ = 0;
    mutable std::int64_t shift_ = 0;
};

} // namespace quivane
