#include "OrgEditorQt/HiddenRanges.h"

#include <algorithm>
#include <future>

#include "OrgEditorQt/FoldOffsets.h"

namespace quivane {

std::vector<TextRange> HiddenRanges::ranges() const {
    std::lock_guard lock(mutex_);
    return inOrder_ ? sorted_ : ranges_;
}

void HiddenRanges::setRanges(std::vector<TextRange> ranges) {
    const auto byStart = [](const TextRange& a, const TextRange& b) { return a.start < b.start; };
    // The folds' ranges come sorted already, and are then the sorted list
    // itself: kept once, they are moved once at every key.
    const bool inOrder = std::is_sorted(ranges.begin(), ranges.end(), byStart);
    std::vector<TextRange> sorted;
    if (inOrder) {
        sorted = std::move(ranges);
        ranges.clear();
    } else {
        sorted = ranges;
        std::stable_sort(sorted.begin(), sorted.end(), byStart);
    }
    std::vector<std::int64_t> reach(sorted.size());
    std::int64_t far = 0;
    std::vector<std::int64_t> ends(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        reach[i] = far = std::max(far, sorted[i].end);
        ends[i] = sorted[i].end;
    }
    std::sort(ends.begin(), ends.end());
    std::lock_guard lock(mutex_);
    ranges_ = std::move(ranges);
    sorted_ = std::move(sorted);
    inOrder_ = inOrder;
    reach_ = std::move(reach);
    ends_ = std::move(ends);
}

void HiddenRanges::map(const TextEdit& edit) {
    const auto moved = [&](TextRange r) { return TextRange{mapThroughEdit(r.start, edit), mapThroughEdit(r.end, edit)}; };
    std::lock_guard lock(mutex_);
    if (!inOrder_)
        for (auto& r : ranges_) r = moved(r);
    // Ranges ending before the edit keep their places and their reach;
    // mapping never reorders starts, so the sorted list stays sorted.
    std::size_t first = static_cast<std::size_t>(
        std::lower_bound(sorted_.begin(), sorted_.end(), edit.range.start,
                         [](const TextRange& r, std::int64_t s) { return r.start < s; }) -
        sorted_.begin());
    // A range starting earlier may still end inside or after the edit.
    while (first > 0 && reach_[first - 1] >= edit.range.start) --first;
    // Ranges starting past the edit move by its change of length, as does
    // an end past it.
    const std::int64_t e = edit.range.end;
    const std::int64_t delta = static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    std::size_t i = first;
    for (; i < sorted_.size() && sorted_[i].start <= e; ++i)
        sorted_[i] = moved(sorted_[i]);
    for (; i < sorted_.size(); ++i) {
        TextRange& r = sorted_[i];
        r.start += delta;
        r.end = r.end > e ? r.end + delta : mapThroughEdit(r.end, edit);
    }
    // The mapping keeps the order of offsets, so a prefix's largest end
    // moves as that end does; those before `first` end before the edit.
    mapAscending(reach_.begin() + static_cast<std::ptrdiff_t>(first), reach_.end(), edit,
                 [](std::int64_t& o) -> std::int64_t& { return o; });
    // Ends before the edit stay where they are, and mapping keeps the order.
    mapAscending(std::lower_bound(ends_.begin(), ends_.end(), edit.range.start), ends_.end(), edit,
                 [](std::int64_t& o) -> std::int64_t& { return o; });
}

bool HiddenRanges::inOrder() const {
    std::lock_guard lock(mutex_);
    return inOrder_;
}

std::vector<TextRange> HiddenRanges::startingIn(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mutex_);
    const auto byStart = [](const TextRange& r, std::int64_t s) { return r.start < s; };
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), from, byStart);
    return {first, std::lower_bound(first, sorted_.end(), std::max(from, to), byStart)};
}

TextRange HiddenRanges::reachAround(TextRange window) const {
    std::lock_guard lock(mutex_);
    const auto byStart = [](const TextRange& r, std::int64_t s) { return r.start < s; };
    TextRange out = window;
    // Back from the first range starting in the window, while some earlier
    // range still reaches past the window's start.
    auto i = static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), window.start, byStart) -
                                      sorted_.begin());
    for (; i > 0 && reach_[i - 1] > window.start; --i)
        if (sorted_[i - 1].end > window.start) out.start = std::min(out.start, sorted_[i - 1].start);
    const auto before = static_cast<std::size_t>(
        std::lower_bound(sorted_.begin(), sorted_.end(), window.end, byStart) - sorted_.begin());
    if (before > 0) out.end = std::max(out.end, reach_[before - 1]);
    return out;
}

bool HiddenRanges::empty() const {
    std::lock_guard lock(mutex_);
    return sorted_.empty();
}

std::optional<TextRange> HiddenRanges::containing(std::int64_t offset) const {
    std::lock_guard lock(mutex_);
    // The first range whose prefix reaches past the offset ends past it
    // itself; it holds the offset when it starts at or before it.
    const auto past = std::upper_bound(reach_.begin(), reach_.end(), offset);
    if (past == reach_.end()) return std::nullopt;
    const TextRange& r = sorted_[static_cast<std::size_t>(past - reach_.begin())];
    if (r.start > offset) return std::nullopt;
    return r;
}

bool HiddenRanges::hasEdgeWithin(std::int64_t start, std::int64_t end) const {
    std::lock_guard lock(mutex_);
    const auto firstStart = std::lower_bound(sorted_.begin(), sorted_.end(), start,
                                             [](const TextRange& r, std::int64_t s) { return r.start < s; });
    if (firstStart != sorted_.end() && firstStart->start <= end) return true;
    const auto firstEnd = std::lower_bound(ends_.begin(), ends_.end(), start);
    return firstEnd != ends_.end() && *firstEnd <= end;
}

bool HiddenRanges::covers(std::int64_t start, std::int64_t end) const {
    std::lock_guard lock(mutex_);
    // Among the ranges starting at or before `start`, one reaching `end` holds it all.
    auto after = std::upper_bound(sorted_.begin(), sorted_.end(), start,
                                  [](std::int64_t s, const TextRange& r) { return s < r.start; });
    if (after == sorted_.begin()) return false;
    return reach_[static_cast<std::size_t>(after - sorted_.begin() - 1)] >= end;
}

void HiddenRanges::coverLines(const LineIndex& starts, std::size_t first, std::size_t last, std::int64_t textLength,
                              std::vector<char>& out) const {
    std::lock_guard lock(mutex_);
    const auto count = static_cast<std::size_t>(starts.count());
    last = std::min(last, count);
    out.assign(last > first ? last - first : 0, 0);
    if (last <= first) return;
    // Ranges starting at or before the first line's start, then a merge.
    const auto lines = [&](std::size_t from, std::size_t to) {
        std::size_t at = static_cast<std::size_t>(
            std::upper_bound(sorted_.begin(), sorted_.end(), starts.at(from),
                             [](std::int64_t s, const TextRange& r) { return s < r.start; }) -
            sorted_.begin());
        for (std::size_t i = from; i < to; ++i) {
            std::int64_t start = starts.at(i);
            std::int64_t end = i + 1 < count ? starts.at(i + 1) : textLength;
            while (at < sorted_.size() && sorted_[at].start <= start) ++at;
            out[i - first] = at > 0 && reach_[at - 1] >= end;
        }
    };
    // A whole huge text's lines in pieces on threads of their own, which
    // read the ranges while this one holds the lock.
    constexpr std::size_t parallelLines = std::size_t{1} << 20, pieces = 8;
    const std::size_t n = last - first;
    if (n < parallelLines) {
        lines(first, last);
        return;
    }
    std::vector<std::future<void>> running;
    for (std::size_t k = 0; k < pieces; ++k)
        running.push_back(
            std::async(std::launch::async, [&, k] { lines(first + n * k / pieces, first + n * (k + 1) / pieces); }));
    for (auto& r : running) r.get();
}

std::vector<std::int64_t> FoldedHeadings::starts() const {
    std::lock_guard lock(mutex_);
    return starts_.values();
}

void FoldedHeadings::setStarts(std::vector<std::int64_t> starts) {
    FoldOffsets made(std::move(starts));
    std::lock_guard lock(mutex_);
    starts_ = std::move(made);
}

void FoldedHeadings::map(const TextEdit& edit) {
    std::lock_guard lock(mutex_);
    starts_.map(edit);
}

bool FoldedHeadings::contains(std::int64_t offset) const {
    std::lock_guard lock(mutex_);
    return starts_.contains(offset);
}

} // namespace quivane
