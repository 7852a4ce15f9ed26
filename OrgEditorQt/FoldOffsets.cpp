#include "OrgEditorQt/FoldOffsets.h"

namespace quivane {

void FoldOffsets::map(const TextEdit& edit) {
    // Offsets before the edit stay; the mapping never reorders the rest.
    auto from = std::lower_bound(offsets_.begin(), offsets_.end(), edit.range.start);
    auto past = mapAscending(from, offsets_.end(), edit, [](std::int64_t& o) -> std::int64_t& { return o; });
    offsets_.erase(std::unique(from, past), past);
}

const WrapperFolds::Entry* WrapperFolds::find(std::int64_t start) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), start,
                               [](const Entry& e, std::int64_t s) { return e.first < s; });
    return it != entries_.end() && it->first == start ? &*it : nullptr;
}

void WrapperFolds::add(const std::vector<Entry>& entries) {
    std::vector<Entry> merged = entries_;
    merged.insert(merged.end(), entries.begin(), entries.end());
    std::stable_sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    auto sameStart = [](const Entry& a, const Entry& b) { return a.first == b.first; };
    merged.erase(std::unique(merged.begin(), merged.end(), sameStart), merged.end());
    entries_ = std::move(merged);
    reach_.resize(entries_.size());
    remakeReach(0, entries_.size());
}

void WrapperFolds::remakeReach(std::size_t from, std::size_t kept) {
    for (std::size_t i = from; i < entries_.size(); ++i) {
        const std::int64_t reach = std::max(i == 0 ? entries_[i].first : reach_[i - 1], farthest(entries_[i]));
        if (i >= kept && reach == reach_[i]) return;
        reach_[i] = reach;
    }
}

std::set<std::int64_t> WrapperFolds::starts() const {
    std::set<std::int64_t> out;
    for (const auto& e : entries_) out.insert(out.end(), e.first);
    return out;
}

FoldOffsets WrapperFolds::startOffsets() const {
    std::vector<std::int64_t> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return FoldOffsets(std::move(out));
}

void WrapperFolds::map(const TextEdit& edit) {
    const std::int64_t e = edit.range.end;
    const std::int64_t delta = static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    // Entries holding nothing at or past the edit's start stay as they are;
    // those starting up to its end are moved one by one, and the rest, most
    // of a large file's, take its change of length in one tight pass (an
    // offset at or past the edit's end moves by that alone).
    const std::size_t first = firstReaching(edit.range.start);
    std::size_t past = first;
    for (; past < entries_.size() && entries_[past].first <= e; ++past) {
        auto& [start, hidden] = entries_[past];
        start = mapThroughEdit(start, edit);
        hidden = {mapThroughEdit(hidden.start, edit), mapThroughEdit(hidden.end, edit)};
    }
    if (delta != 0)
        for (std::size_t i = past; i < entries_.size(); ++i) {
            auto& [start, hidden] = entries_[i];
            start += delta;
            hidden.start = hidden.start >= e ? hidden.start + delta : mapThroughEdit(hidden.start, edit);
            hidden.end = hidden.end >= e ? hidden.end + delta : mapThroughEdit(hidden.end, edit);
        }
    mapAscending(reach_.begin() + static_cast<std::ptrdiff_t>(first), reach_.end(), edit,
                 [](std::int64_t& o) -> std::int64_t& { return o; });
    // Starts before the edit stay and the mapping never reorders the rest;
    // of starts that meet the first stays, and the reach forgets the others.
    const auto from = std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                                       entries_.begin() + static_cast<std::ptrdiff_t>(past), edit.range.start,
                                       [](const Entry& x, std::int64_t s) { return x.first < s; });
    const auto to = entries_.begin() + static_cast<std::ptrdiff_t>(past);
    const auto kept = std::unique(from, to, [](const Entry& a, const Entry& b) { return a.first == b.first; });
    if (kept == to) return;
    const auto changed = from - entries_.begin(), at = kept - entries_.begin(), gone = to - kept;
    entries_.erase(kept, to);
    reach_.erase(reach_.begin() + at, reach_.begin() + at + gone);
    remakeReach(static_cast<std::size_t>(changed), static_cast<std::size_t>(at));
}

} // namespace quivane
