#include "OrgEditorQt/LineIndex.h"

#include <algorithm>
#include <future>

namespace quivane {

namespace {

// From this many units on, the text is scanned in pieces on threads of their own.
constexpr std::size_t parallelUnits = std::size_t{1} << 22;
constexpr std::size_t pieces = 8;

// Calls `found(i)` for the offset just past every line feed of [from, to).
template <typename Found>
void eachLineFeed(std::u16string_view text, std::size_t from, std::size_t to, Found&& found) {
    const char16_t* data = text.data();
    for (std::size_t i = from; i < to; ++i)
        if (data[i] == u'\n') found(static_cast<std::int64_t>(i) + 1);
}

// The same on the chunks, a run of units held together at a time.
template <typename Found>
void eachLineFeed(const ChunkedText& text, std::size_t from, std::size_t to, Found&& found) {
    while (from < to) {
        std::size_t start = 0;
        const std::u16string_view run = text.chunkAt(from, start);
        const std::size_t end = std::min(to, start + run.size());
        for (std::size_t i = from; i < end; ++i)
            if (run[i - start] == u'\n') found(static_cast<std::int64_t>(i) + 1);
        from = end;
    }
}

} // namespace

void LineIndex::rebuild(std::u16string_view text) { rebuildFrom(text); }

void LineIndex::rebuild(const ChunkedText& text) { rebuildFrom(text); }

template <typename Text> void LineIndex::rebuildFrom(const Text& text) {
    shift_ = 0;
    gap_ = 0;
    if (text.size() < parallelUnits) {
        starts_.assign(1, 0);
        eachLineFeed(text, 0, text.size(),
                     [&](std::int64_t start) { starts_.push_back(static_cast<std::uint32_t>(start)); });
        shiftFrom_ = starts_.size();
        return;
    }
    // Each piece counts its line feeds, then writes its starts where the
    // counts before it say: one allocation, no copies.
    std::size_t bounds[pieces + 1];
    for (std::size_t k = 0; k <= pieces; ++k)
        bounds[k] = text.size() * k / pieces;
    std::size_t counts[pieces] = {};
    {
        std::vector<std::future<void>> running;
        for (std::size_t k = 0; k < pieces; ++k)
            running.push_back(std::async(std::launch::async, [&, k] {
                std::size_t n = 0;
                eachLineFeed(text, bounds[k], bounds[k + 1], [&](std::int64_t) { ++n; });
                counts[k] = n;
            }));
        for (auto& r : running)
            r.get();
    }
    std::size_t total = 1;
    std::size_t at[pieces];
    for (std::size_t k = 0; k < pieces; ++k) {
        at[k] = total;
        total += counts[k];
    }
    starts_ = std::vector<std::uint32_t>();
    // Room for lines to come: the first new line would otherwise move the
    // whole index to a new allocation while the key waits. The gap takes
    // half; the other half stays past the last start for edits near the end.
    starts_.reserve(total + total / 32 + 128);
    starts_.resize(total);
    starts_[0] = 0;
    std::vector<std::future<void>> running;
    for (std::size_t k = 0; k < pieces; ++k)
        running.push_back(std::async(std::launch::async, [&, k] {
            std::uint32_t* out = starts_.data() + at[k];
            eachLineFeed(text, bounds[k], bounds[k + 1],
                         [&](std::int64_t start) { *out++ = static_cast<std::uint32_t>(start); });
        }));
    for (auto& r : running)
        r.get();
    shiftFrom_ = starts_.size();
}

std::size_t LineIndex::after(std::int64_t offset) const {
    // Ascending as stored before the gap, and ascending as read after it
    // (stored, they may wrap around).
    const auto before = starts_.begin() + static_cast<std::ptrdiff_t>(shiftFrom_);
    const auto from = before + static_cast<std::ptrdiff_t>(gap_);
    if (from != starts_.end() && shifted(*from) <= offset) {
        const auto found =
            std::upper_bound(from, starts_.end(), offset,
                             [this](std::int64_t at, std::uint32_t s) { return at < shifted(s); });
        return static_cast<std::size_t>(found - starts_.begin()) - gap_;
    }
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), before, offset) - starts_.begin());
}

std::vector<std::int64_t> LineIndex::starts() const {
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(count()));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count()); ++i)
        out.push_back(at(i));
    return out;
}

std::int64_t LineIndex::line(std::int64_t offset) const {
    return std::max<std::int64_t>(static_cast<std::int64_t>(after(offset)), 1);
}

std::int64_t LineIndex::start(std::int64_t number) const {
    number = std::clamp<std::int64_t>(number, 1, count());
    return at(static_cast<std::size_t>(number - 1));
}

std::int64_t LineIndex::end(std::int64_t number, std::int64_t textLength) const {
    if (number >= count()) return textLength;
    return at(static_cast<std::size_t>(std::max<std::int64_t>(number, 1)));
}

void LineIndex::moveGap(std::size_t to) {
    // The starts that cross the gap take the shift or give it back.
    if (to > shiftFrom_) {
        for (std::size_t i = shiftFrom_; i < to; ++i)
            starts_[i] = static_cast<std::uint32_t>(starts_[i + gap_] + shift_);
    } else {
        for (std::size_t i = shiftFrom_; i-- > to;)
            starts_[i + gap_] = static_cast<std::uint32_t>(starts_[i] - shift_);
    }
    shiftFrom_ = to;
}

void LineIndex::widenGap(std::size_t units) {
    if (gap_ >= units) return;
    // Room in proportion to the lines, so that widening is rare.
    const std::size_t wider = std::max(units, starts_.size() / 64 + 64);
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(shiftFrom_ + gap_), wider - gap_, 0);
    gap_ = wider;
}

void LineIndex::replace(std::int64_t a, std::int64_t b, std::u16string_view inserted) {
    const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - (b - a);
    const std::size_t lo = after(a), hi = after(b);
    std::size_t added = 0;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        added += inserted[i] == u'\n' ? 1 : 0;
    if (replaceNearTheEnd(a, lo, hi, delta, inserted, added)) return;
    // The gap goes to `hi`, the first start after the edit; the starts of
    // the old range, before it, go into the gap, and the new lines' starts
    // come out of it.
    moveGap(hi);
    shiftFrom_ = lo;
    gap_ += hi - lo;
    shift_ += delta;
    widenGap(added);
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n')
            starts_[shiftFrom_++] = static_cast<std::uint32_t>(a + static_cast<std::int64_t>(i) + 1);
    gap_ -= added;
}

bool LineIndex::replaceNearTheEnd(std::int64_t a, std::size_t lo, std::size_t hi, std::int64_t delta,
                                  std::u16string_view inserted, std::size_t added) {
    const std::size_t lines = static_cast<std::size_t>(count());
    if (lo <= shiftFrom_ || lines - hi >= hi - shiftFrom_) return false;
    if (added > hi - lo && starts_.capacity() - starts_.size() < added - (hi - lo)) return false;
    // Stored after the gap, the starts read with shift_ added: the new ones
    // are stored without it, and those after the edit take its change of
    // length themselves.
    const auto first = starts_.begin() + static_cast<std::ptrdiff_t>(lo + gap_);
    if (added < hi - lo) starts_.erase(first, first + static_cast<std::ptrdiff_t>(hi - lo - added));
    else starts_.insert(first, added - (hi - lo), 0);
    std::size_t at = lo + gap_;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n')
            starts_[at++] = static_cast<std::uint32_t>(a + static_cast<std::int64_t>(i) + 1 - shift_);
    for (; at < starts_.size(); ++at)
        starts_[at] = static_cast<std::uint32_t>(starts_[at] + delta);
    return true;
}

} // namespace quivane
