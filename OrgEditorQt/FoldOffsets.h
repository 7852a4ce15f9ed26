#pragma once

#include <algorithm>
#include <cstdint>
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

// Fold starts ascending without repeats, in one vector: a large file opens
// with thousands of folds, and a keystroke moves every one after it. A pass
// over a vector does that in microseconds where a tree's nodes would each be
// taken out and put back.
class FoldOffsets {
public:
    FoldOffsets() = default;
    explicit FoldOffsets(const std::set<std::int64_t>& offsets) : offsets_(offsets.begin(), offsets.end()) {}
    // `ascending` without repeats.
    explicit FoldOffsets(std::vector<std::int64_t> ascending) : offsets_(std::move(ascending)) {}

    std::set<std::int64_t> toSet() const { return {offsets_.begin(), offsets_.end()}; }
    bool empty() const { return offsets_.empty(); }
    std::size_t size() const { return offsets_.size(); }
    auto begin() const { return offsets_.begin(); }
    auto end() const { return offsets_.end(); }
    const std::vector<std::int64_t>& values() const { return offsets_; }

    bool contains(std::int64_t offset) const { return std::binary_search(offsets_.begin(), offsets_.end(), offset); }
    void clear() { offsets_.clear(); }
    // Keeps the offsets for which `keep` holds.
    template <typename Keep>
    void keepIf(Keep keep) {
        offsets_.erase(std::remove_if(offsets_.begin(), offsets_.end(), [&](std::int64_t o) { return !keep(o); }),
                       offsets_.end());
    }
    // Of the offsets in [from, to), keeps those for which `keep` holds; the
    // others stay without a look.
    template <typename Keep>
    void keepWithin(std::int64_t from, std::int64_t to, Keep keep) {
        const auto first = std::lower_bound(offsets_.begin(), offsets_.end(), from);
        const auto last = std::lower_bound(first, offsets_.end(), std::max(from, to));
        offsets_.erase(std::remove_if(first, last, [&](std::int64_t o) { return !keep(o); }), last);
    }
    // Every offset moved through the edit; offsets that meet drop their repeats.
    void map(const TextEdit& edit);

private:
    std::vector<std::int64_t> offsets_;
};

// The folded drawers and blocks: each start with the range it hides, by
// ascending start without repeats.
class WrapperFolds {
public:
    using Entry = std::pair<std::int64_t, TextRange>;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void clear() { entries_.clear(); }

    const Entry* find(std::int64_t start) const;
    // Entries added in any order; of two with one start the first added stays.
    void add(const std::vector<Entry>& entries);
    std::set<std::int64_t> starts() const;
    FoldOffsets startOffsets() const;
    // Every start and hidden range moved through the edit; a start that meets
    // an earlier one drops out.
    void map(const TextEdit& edit);
    // The entries whose start or hidden range meets `near` (both ends
    // included) take the range `lookup(start)` gives, or drop out when it
    // gives none; the others stay as they are. In place, in one pass.
    template <typename Lookup>
    void refreshNear(TextRange near, Lookup lookup) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](Entry& e) {
                                          if (near.end < e.first || e.second.end < near.start) return false;
                                          const auto found = lookup(e.first);
                                          if (!found) return true;
                                          e.second = *found;
                                          return false;
                                      }),
                       entries_.end());
    }
    // Takes entries already ascending by start; a repeat of the last start drops out.
    void append(std::int64_t start, TextRange hidden) {
        if (entries_.empty() || entries_.back().first != start) entries_.emplace_back(start, hidden);
    }

private:
    std::vector<Entry> entries_;
};

} // namespace quivane
