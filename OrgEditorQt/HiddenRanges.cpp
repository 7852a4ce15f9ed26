#include "OrgEditorQt/HiddenRanges.h"

#include <algorithm>

namespace quivane {

std::vector<TextRange> HiddenRanges::ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

void HiddenRanges::setRanges(std::vector<TextRange> ranges) {
    std::vector<TextRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<std::int64_t> reach(sorted.size());
    std::int64_t far = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) reach[i] = far = std::max(far, sorted[i].end);
    std::lock_guard lock(mutex_);
    ranges_ = std::move(ranges);
    sorted_ = std::move(sorted);
    reach_ = std::move(reach);
}

bool HiddenRanges::empty() const {
    std::lock_guard lock(mutex_);
    return ranges_.empty();
}

std::optional<TextRange> HiddenRanges::containing(std::int64_t offset) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : ranges_)
        if (r.start <= offset && offset < r.end) return r;
    return std::nullopt;
}

bool HiddenRanges::covers(std::int64_t start, std::int64_t end) const {
    std::lock_guard lock(mutex_);
    // Among the ranges starting at or before `start`, one reaching `end` holds it all.
    auto after = std::upper_bound(sorted_.begin(), sorted_.end(), start,
                                  [](std::int64_t s, const TextRange& r) { return s < r.start; });
    if (after == sorted_.begin()) return false;
    return reach_[static_cast<std::size_t>(after - sorted_.begin() - 1)] >= end;
}

std::set<std::int64_t> FoldedHeadings::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void FoldedHeadings::setStarts(std::set<std::int64_t> starts) {
    std::lock_guard lock(mutex_);
    starts_ = std::move(starts);
}

bool FoldedHeadings::contains(std::int64_t offset) const {
    std::lock_guard lock(mutex_);
    return starts_.count(offset) > 0;
}

} // namespace quivane
