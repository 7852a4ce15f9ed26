#pragma once

// Where two versions of one document differ: in whole top-level pieces (the
// children of the root that the two trees share at the start and at the end
// hold the same text at the same place, counted from either end, so a
// change lies inside the span between them; caches of per-heading results
// use it to read again only the sections an edit touched), and at any depth
// around one edit (the editor restyles only what a reparse made again).

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

struct SectionChange {
    std::int64_t start = 0;  // where the first unshared child begins, in both versions
    std::int64_t oldEnd = 0; // where the unshared children end in the old version
    std::int64_t newEnd = 0; // and in the new one
    std::int64_t delta() const { return newEnd - oldEnd; }
    bool operator==(const SectionChange&) const = default;
};

// Nothing when the two roots are one node; the whole of both texts when they
// share no child.
std::optional<SectionChange> changedSections(const GreenNode& before, const GreenNode& after);

// Where two trees differ around one edit ([start, oldEnd) of the old text
// became [start, newEnd)), at any depth: the least stretch of the new text
// outside which both trees hold the same children at the same places
// (nodes the same by identity, tokens by kind and text), found by walking
// down from the roots along the edit and a few children to either side of
// it at each depth. A reparse shares every node it did not make again, so
// this is what it changed. Nothing when no shared child lies within those
// few to one side of the edit.
std::optional<TextRange> changedAround(const GreenNode& before, const GreenNode& after, std::int64_t start,
                                       std::int64_t oldEnd, std::int64_t newEnd);

// Brings a list of per-section results, in text order by `startOf`, up to
// the new version: the results of the changed sections give way to `fresh`,
// and those after them move by the change's delta through `shift`.
template <class T, class StartOf, class Shift>
void spliceSections(std::vector<T>& items, const SectionChange& change, std::vector<T> fresh, StartOf startOf,
                    Shift shift) {
    const auto firstFrom = [&](std::int64_t offset) {
        return std::lower_bound(items.begin(), items.end(), offset,
                                [&](const T& item, std::int64_t o) { return startOf(item) < o; }) -
               items.begin();
    };
    const auto from = firstFrom(change.start);
    const auto to = firstFrom(change.oldEnd);
    for (auto item = items.begin() + to; item != items.end(); ++item)
        shift(*item, change.delta());
    const auto at = items.erase(items.begin() + from, items.begin() + to);
    items.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

} // namespace quivane
