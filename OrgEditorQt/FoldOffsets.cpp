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
    for (auto& [start, hidden] : entries_)
        hidden = {mapThroughEdit(hidden.start, edit), mapThroughEdit(hidden.end, edit)};
    // Starts before the edit stay and the mapping never reorders the rest;
    // of starts that meet the first stays.
    auto from = std::lower_bound(entries_.begin(), entries_.end(), edit.range.start,
                                 [](const Entry& e, std::int64_t s) { return e.first < s; });
    auto past = mapAscending(from, entries_.end(), edit, [](Entry& e) -> std::int64_t& { return e.first; });
    entries_.erase(std::unique(from, past, [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                   past);
}

} // namespace quivane
