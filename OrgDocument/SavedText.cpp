#include "OrgDocument/SavedText.h"

#include <algorithm>
#include <cstring>

namespace quivane {

namespace {

// Past this many stretches an edit joins the two closest ones: shifting the
// stretches after an edit costs one step each.
constexpr std::size_t maxStretches = 256;

// How many units two strings share at their start (or end), passing equal
// blocks with memcmp.
std::size_t commonStart(std::u16string_view a, std::u16string_view b) {
    constexpr std::size_t block = 4096;
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k + block <= limit && std::memcmp(a.data() + k, b.data() + k, block * sizeof(char16_t)) == 0)
        k += block;
    while (k < limit && a[k] == b[k])
        ++k;
    return k;
}

std::size_t commonEnd(std::u16string_view a, std::u16string_view b, std::size_t limit) {
    constexpr std::size_t block = 4096;
    const char16_t* ae = a.data() + a.size();
    const char16_t* be = b.data() + b.size();
    std::size_t k = 0;
    while (k + block <= limit && std::memcmp(ae - k - block, be - k - block, block * sizeof(char16_t)) == 0)
        k += block;
    while (k < limit && ae[-1 - static_cast<std::ptrdiff_t>(k)] == be[-1 - static_cast<std::ptrdiff_t>(k)])
        ++k;
    return k;
}

std::size_t shifted(std::size_t at, std::ptrdiff_t by) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + by);
}

} // namespace

SavedText SavedText::between(std::u16string_view current, std::u16string_view saved) {
    SavedText out;
    const std::size_t prefix = commonStart(current, saved);
    if (prefix == current.size() && prefix == saved.size()) return out;
    const std::size_t suffix = commonEnd(current, saved, std::min(current.size(), saved.size()) - prefix);
    Stretch s;
    s.start = prefix;
    s.length = current.size() - prefix - suffix;
    s.savedStart = prefix;
    s.saved = saved.substr(prefix, saved.size() - prefix - suffix);
    out.stretches_.push_back(std::move(s));
    out.growth_ = static_cast<std::ptrdiff_t>(current.size()) - static_cast<std::ptrdiff_t>(saved.size());
    return out;
}

std::size_t SavedText::savedOffset(std::size_t at, std::size_t before) const {
    if (before == 0) return at;
    const Stretch& p = stretches_[before - 1];
    return p.savedStart + p.saved.size() + (at - p.end());
}

void SavedText::edited(std::size_t start, std::u16string_view removed, std::size_t inserted) {
    const std::size_t end = start + removed.size();
    const std::ptrdiff_t delta =
        static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed.size());
    // The stretches the edit overlaps or touches become one with it.
    const auto first = std::lower_bound(stretches_.begin(), stretches_.end(), start,
                                        [](const Stretch& s, std::size_t at) { return s.end() < at; });
    auto last = first;
    while (last != stretches_.end() && last->start <= end)
        ++last;
    const auto i = static_cast<std::size_t>(first - stretches_.begin());

    Stretch merged;
    if (first == last) {
        merged = Stretch{start, inserted, savedOffset(start, i), std::u16string(removed)};
    } else {
        const std::size_t from = std::min(start, first->start);
        const std::size_t to = std::max(end, std::prev(last)->end());
        merged.start = from;
        merged.length = to - from - removed.size() + inserted;
        merged.savedStart = start < first->start ? savedOffset(start, i) : first->savedStart;
        // Between the stretches (and around them) the saved text is what the
        // edit removed; inside them it is what they kept.
        std::size_t at = from;
        for (auto s = first; s != last; ++s) {
            if (at < s->start) merged.saved.append(removed.substr(at - start, s->start - at));
            merged.saved += s->saved;
            at = s->end();
        }
        if (at < to) merged.saved.append(removed.substr(at - start, to - at));
    }
    // A stretch that holds nothing in either text goes. An insertion that
    // fails leaves the stretches as they were; nothing after it throws.
    const bool keep = merged.length > 0 || !merged.saved.empty();
    std::size_t after = i;
    if (first == last) {
        if (keep) {
            stretches_.insert(stretches_.begin() + static_cast<std::ptrdiff_t>(i), std::move(merged));
            after = i + 1;
        }
    } else if (keep) {
        *first = std::move(merged);
        stretches_.erase(first + 1, last);
        after = i + 1;
    } else {
        stretches_.erase(first, last);
    }
    for (std::size_t k = after; k < stretches_.size(); ++k)
        stretches_[k].start = shifted(stretches_[k].start, delta);
    growth_ += delta;
}

void SavedText::compact(const ChunkedText& current) {
    while (stretches_.size() > maxStretches) {
        std::size_t best = 0;
        for (std::size_t k = 1; k + 1 < stretches_.size(); ++k)
            if (stretches_[k + 1].start - stretches_[k].end() <
                stretches_[best + 1].start - stretches_[best].end())
                best = k;
        Stretch& a = stretches_[best];
        Stretch& b = stretches_[best + 1];
        current.read(a.end(), b.start, a.saved);
        a.saved += b.saved;
        a.length = b.end() - a.start;
        stretches_.erase(stretches_.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
}

std::size_t SavedText::stretchAtSaved(std::size_t at) const {
    const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), at,
                                        [](std::size_t x, const Stretch& s) { return x < s.savedStart; });
    if (after == stretches_.begin()) return std::u16string_view::npos;
    return static_cast<std::size_t>(after - stretches_.begin()) - 1;
}

SavedText::Piece SavedText::pieceAt(std::size_t currentSize, std::size_t at) const {
    const std::size_t k = stretchAtSaved(at);
    std::size_t from = at;
    if (k != std::u16string_view::npos) {
        const Stretch& s = stretches_[k];
        if (at < s.savedStart + s.saved.size()) return {std::u16string_view(s.saved).substr(at - s.savedStart)};
        from = s.end() + (at - s.savedStart - s.saved.size());
    }
    const std::size_t next = k == std::u16string_view::npos ? 0 : k + 1;
    const std::size_t to = next < stretches_.size() ? stretches_[next].start : currentSize;
    return {{}, from, to};
}

SavedText::Piece SavedText::pieceBefore(std::size_t, std::size_t end) const {
    const std::size_t k = stretchAtSaved(end - 1);
    if (k == std::u16string_view::npos) return {{}, 0, end};
    const Stretch& s = stretches_[k];
    if (end - 1 < s.savedStart + s.saved.size()) return {std::u16string_view(s.saved).substr(0, end - s.savedStart)};
    const std::size_t to = s.end() + (end - s.savedStart - s.saved.size());
    return {{}, s.end(), to};
}

std::u16string SavedText::text(std::u16string_view current) const {
    std::u16string out;
    out.reserve(size(current.size()));
    forEachPiece(current, [&](std::u16string_view piece) { out += piece; });
    return out;
}

std::size_t SavedText::unitsKept() const {
    std::size_t n = 0;
    for (const Stretch& s : stretches_)
        n += s.saved.size();
    return n;
}

} // namespace quivane
