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
    shiftFrom_ = 0;
    if (text.size() < parallelUnits) {
        starts_.assign(1, 0);
        eachLineFeed(text, 0, text.size(), [&](std::int64_t start) { starts_.push_back(start); });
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
    starts_ = std::vector<std::int64_t>();
    // Room for lines to come: the first new line would otherwise move the
    // whole index to a new allocation while the key waits.
    starts_.reserve(total + total / 64 + 64);
    starts_.resize(total);
    starts_[0] = 0;
    std::vector<std::future<void>> running;
    for (std::size_t k = 0; k < pieces; ++k)
        running.push_back(std::async(std::launch::async, [&, k] {
            std::int64_t* out = starts_.data() + at[k];
            eachLineFeed(text, bounds[k], bounds[k + 1], [&](std::int64_t start) { *out++ = start; });
        }));
    for (auto& r : running)
        r.get();
}

void LineIndex::appendStarts(std::u16string_view text, std::int64_t from, std::int64_t to) {
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(text.size()));
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to;) {
        auto found = text.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(to - i)).find(u'\n');
        if (found == std::u16string_view::npos) break;
        i += static_cast<std::int64_t>(found) + 1;
        starts_.push_back(i);
    }
}

std::size_t LineIndex::after(std::int64_t offset) const {
    // Ascending as stored on both sides of the shift's first start, and
    // ascending as read across it.
    if (shift_ == 0) return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    const auto from = starts_.begin() + static_cast<std::ptrdiff_t>(std::min(shiftFrom_, starts_.size()));
    if (from != starts_.end() && *from + shift_ <= offset)
        return static_cast<std::size_t>(std::upper_bound(from, starts_.end(), offset - shift_) - starts_.begin());
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), from, offset) - starts_.begin());
}

std::vector<std::int64_t> LineIndex::starts() const {
    std::vector<std::int64_t> out = starts_;
    if (shift_ != 0)
        for (std::size_t i = shiftFrom_; i < out.size(); ++i)
            out[i] += shift_;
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

void LineIndex::replace(std::int64_t a, std::int64_t b, std::u16string_view inserted) {
    const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - (b - a);
    const std::size_t lo = after(a), hi = after(b);
    std::vector<std::int64_t> added;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n') added.push_back(a + static_cast<std::int64_t>(i) + 1);
    // The shift kept aside moves to `hi`, the first start after the edit:
    // the starts between its old place and `hi` take it or give it back.
    if (shift_ != 0 && shiftFrom_ < hi) {
        for (std::size_t i = shiftFrom_; i < hi; ++i)
            starts_[i] += shift_;
    } else if (shift_ != 0 && shiftFrom_ > hi) {
        for (std::size_t i = hi; i < std::min(shiftFrom_, starts_.size()); ++i)
            starts_[i] -= shift_;
    }
    shift_ += delta;
    // The starts of the old range, before `hi`, are stored as they read.
    auto first = starts_.begin() + static_cast<std::ptrdiff_t>(lo);
    if (hi - lo == added.size()) {
        std::copy(added.begin(), added.end(), first);
    } else {
        starts_.erase(first, starts_.begin() + static_cast<std::ptrdiff_t>(hi));
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(lo), added.begin(), added.end());
    }
    shiftFrom_ = lo + added.size();
    if (shift_ == 0) shiftFrom_ = starts_.size();
}

} // namespace quivane
