#include "OrgEditorQt/FoldOffsets.h"

namespace quivane {

void FoldOffsets::settle(std::size_t index) const {
    settlePendingShift(index, offsets_.size(), from_, shift_,
                       [this](std::size_t i, std::int64_t d) { offsets_[i] += d; });
}

void FoldOffsets::map(const TextEdit& edit) {
    // Offsets before the edit stay; those up to its end are moved one by
    // one, and the rest owe its change of length. The mapping never
    // reorders offsets, so only the ones moved one by one can meet.
    const std::int64_t e = edit.range.end;
    const std::size_t first = firstAtOrAfter(0, edit.range.start);
    const std::size_t past = firstAtOrAfter(first, e + 1);
    settle(past);
    for (std::size_t i = first; i < past; ++i) offsets_[i] = mapThroughEdit(offsets_[i], edit);
    shift_ += static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    if (from_ == offsets_.size()) shift_ = 0;
    const auto begin = offsets_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = offsets_.begin() + static_cast<std::ptrdiff_t>(past);
    const auto kept = std::unique(begin, end);
    from_ -= static_cast<std::size_t>(end - kept);
    offsets_.erase(kept, end);
}

void FoldOffsets::replaceWithin(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& ascending) {
    const std::size_t first = firstAtOrAfter(0, from);
    const std::size_t last = firstAtOrAfter(first, std::max(from, to));
    // The offsets before `last` hold their places; so do the new ones.
    settle(last);
    spliceInto(offsets_, first, last, ascending);
    from_ = first + ascending.size();
    if (from_ == offsets_.size()) shift_ = 0;
}

std::optional<WrapperFolds::Entry> WrapperFolds::find(std::int64_t start) const {
    const std::size_t i = firstStartingAfter(0, start - 1);
    if (i == entries_.size()) return std::nullopt;
    const Entry e = at(i);
    if (e.first != start) return std::nullopt;
    return e;
}

std::size_t WrapperFolds::firstReaching(std::int64_t offset) const {
    return firstIndexNotBefore(0, entries_.size(), [&](std::size_t i) { return reachAt(i) < offset; });
}

std::size_t WrapperFolds::firstStartingAfter(std::size_t from, std::int64_t offset) const {
    return firstIndexNotBefore(from, entries_.size(),
                               [&](std::size_t i) { return entries_[i].first + owed(i) <= offset; });
}

void WrapperFolds::settle(std::size_t index) const {
    settlePendingShift(index, entries_.size(), from_, shift_, [this](std::size_t i, std::int64_t d) {
        entries_[i].first += d;
        entries_[i].second.start += d;
        entries_[i].second.end += d;
        reach_[i] += d;
    });
}

void WrapperFolds::add(const std::vector<Entry>& entries) {
    if (entries.empty()) return; // the entries are neither copied nor sorted again
    settle(entries_.size());
    std::vector<Entry> merged = entries_;
    merged.insert(merged.end(), entries.begin(), entries.end());
    std::stable_sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    auto sameStart = [](const Entry& a, const Entry& b) { return a.first == b.first; };
    merged.erase(std::unique(merged.begin(), merged.end(), sameStart), merged.end());
    entries_ = std::move(merged);
    reach_.resize(entries_.size());
    from_ = entries_.size();
    remakeReach(0, entries_.size());
}

void WrapperFolds::insert(const Entry& entry) {
    const std::size_t i = firstStartingAfter(0, entry.first - 1);
    if (i < entries_.size() && at(i).first == entry.first) return;
    // The entries before it hold their offsets as they stand, it too, and
    // those after it still owe the pending move.
    settle(i);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), entry);
    reach_.insert(reach_.begin() + static_cast<std::ptrdiff_t>(i), 0);
    from_ = i + 1;
    remakeReach(i, i + 1);
}

void WrapperFolds::remakeReach(std::size_t from, std::size_t kept) {
    for (std::size_t i = from; i < entries_.size(); ++i) {
        const std::int64_t reach = std::max(i == 0 ? at(i).first : reachAt(i - 1), farthest(at(i)));
        if (i >= kept && reach == reachAt(i)) return;
        reach_[i] = reach - owed(i);
    }
}

std::set<std::int64_t> WrapperFolds::starts() const {
    std::set<std::int64_t> out;
    for (const auto& e : *this) out.insert(out.end(), e.first);
    return out;
}

FoldOffsets WrapperFolds::startOffsets() const {
    std::vector<std::int64_t> out;
    out.reserve(entries_.size());
    for (const auto& e : *this) out.push_back(e.first);
    return FoldOffsets(std::move(out));
}

std::vector<TextRange> WrapperFolds::hiddenStartingIn(std::int64_t from, std::int64_t to) const {
    std::vector<TextRange> out;
    for (std::size_t i = firstStartingAfter(0, from - 1); i < entries_.size(); ++i) {
        const Entry e = at(i);
        if (e.first >= to) break;
        out.push_back(e.second);
    }
    return out;
}

std::vector<std::int64_t> WrapperFolds::startsIn(std::int64_t from, std::int64_t to) const {
    std::vector<std::int64_t> out;
    for (std::size_t i = firstStartingAfter(0, from - 1); i < entries_.size(); ++i) {
        const std::int64_t start = entries_[i].first + owed(i);
        if (start >= to) break;
        out.push_back(start);
    }
    return out;
}

void WrapperFolds::map(const TextEdit& edit) {
    const std::int64_t e = edit.range.end;
    const std::int64_t delta = static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    // Entries holding nothing at or past the edit's start stay as they are;
    // those starting up to its end are moved one by one, and the rest, most
    // of a large file's, owe its change of length (an offset past the edit's
    // end moves by that alone, and a hidden range begins at or after its
    // start, so it is past the end too).
    const std::size_t first = firstReaching(edit.range.start);
    const std::size_t past = firstStartingAfter(first, e);
    settle(past);
    for (std::size_t i = first; i < past; ++i) {
        auto& [start, hidden] = entries_[i];
        start = mapThroughEdit(start, edit);
        hidden = {mapThroughEdit(hidden.start, edit), mapThroughEdit(hidden.end, edit)};
        // Ascending, so mapped as mapping each offset moves the largest.
        reach_[i] = mapThroughEdit(reach_[i], edit);
    }
    shift_ += delta;
    if (from_ == entries_.size()) shift_ = 0;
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
    from_ -= static_cast<std::size_t>(gone);
    remakeReach(static_cast<std::size_t>(changed), static_cast<std::size_t>(at));
}

} // namespace quivane
