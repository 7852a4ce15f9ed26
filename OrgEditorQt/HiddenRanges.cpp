#include "OrgEditorQt/HiddenRanges.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <limits>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgEditorQt/FoldOffsets.h"

namespace quivane {

HiddenRanges::~HiddenRanges() { keepLent(); }

std::function<std::shared_ptr<const std::vector<TextRange>>()> HiddenRanges::lazyCopy() const {
    std::lock_guard hold(lentLock_);
    if (!lent_) {
        lent_ = std::make_shared<Lent>();
        lent_->from = this;
    }
    return [lent = lent_] { return lent->copied(); };
}

std::function<std::optional<TextRange>(std::int64_t)> HiddenRanges::lazyContaining() const {
    std::lock_guard hold(lentLock_);
    if (!lent_) {
        lent_ = std::make_shared<Lent>();
        lent_->from = this;
    }
    return [lent = lent_](std::int64_t offset) { return lent->containing(offset); };
}

std::optional<TextRange> HiddenRanges::Lent::containing(std::int64_t offset) {
    std::lock_guard hold(lock);
    // Every change makes the copy first, so without one the list is as it was lent.
    if (!copy) return from->containing(offset);
    std::optional<TextRange> outermost;
    for (const TextRange& r : *copy)
        if (r.start <= offset && offset < r.end && (!outermost || r.start < outermost->start)) outermost = r;
    return outermost;
}

std::shared_ptr<const std::vector<TextRange>> HiddenRanges::Lent::copied() {
    std::lock_guard hold(lock);
    if (!copy) copy = std::make_shared<const std::vector<TextRange>>(from->ranges());
    return copy;
}

void HiddenRanges::keepLent() {
    std::shared_ptr<Lent> lent;
    {
        std::lock_guard hold(lentLock_);
        lent = std::move(lent_);
    }
    // Only a maker still held needs the copy.
    if (lent && lent.use_count() > 1) lent->copied();
}

std::vector<TextRange> HiddenRanges::ranges() const {
    std::lock_guard lock(mutex_);
    if (!inOrder_) return ranges_;
    std::vector<TextRange> out;
    LargeBuffers::reserve(out, sorted_.size());
    for (std::size_t i = 0; i < sorted_.size(); ++i) out.push_back(rangeAt(i));
    return out;
}

void HiddenRanges::setRanges(std::vector<TextRange> ranges) {
    keepLent();
    const auto byStart = [](const TextRange& a, const TextRange& b) { return a.start < b.start; };
    // The folds' ranges come sorted already, and are then the sorted list
    // itself: kept once, they are moved once at every key.
    const bool inOrder = std::is_sorted(ranges.begin(), ranges.end(), byStart);
    std::vector<TextRange> sorted;
    if (inOrder) {
        sorted = std::move(ranges);
        ranges.clear();
    } else {
        LargeBuffers::reserve(sorted, ranges.size());
        sorted.assign(ranges.begin(), ranges.end());
        std::stable_sort(sorted.begin(), sorted.end(), byStart);
    }
    bool startsFirst = true, endsInOrder = true;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        startsFirst = startsFirst && sorted[i].start <= sorted[i].end;
        endsInOrder = endsInOrder && (i == 0 || sorted[i - 1].end <= sorted[i].end);
    }
    endsInOrder = endsInOrder && startsFirst;
    // A global fold of a large file makes these lists of millions afresh,
    // and the program's allocator hands back their pages between two
    // steps: written in 2 MiB pages, they stop the writer far less often.
    std::vector<std::int64_t> reach, ends;
    if (!endsInOrder) {
        LargeBuffers::reserve(reach, sorted.size());
        LargeBuffers::reserve(ends, sorted.size());
        std::int64_t far = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            reach.push_back(far = std::max(far, sorted[i].end));
            ends.push_back(sorted[i].end);
        }
        std::sort(ends.begin(), ends.end());
    }
    std::lock_guard lock(mutex_);
    ranges_ = std::move(ranges);
    sorted_ = std::move(sorted);
    inOrder_ = inOrder;
    startsFirst_ = startsFirst;
    endsInOrder_ = endsInOrder;
    reach_ = std::move(reach);
    ends_ = std::move(ends);
    rangesFrom_ = sorted_.size();
    endsFrom_ = ends_.size();
    rangesShift_ = endsShift_ = 0;
}

std::size_t HiddenRanges::firstStarting(std::size_t from, std::int64_t offset, bool after) const {
    return firstIndexNotBefore(from, sorted_.size(), [&](std::size_t i) {
        const std::int64_t s = startAt(i);
        return s < offset || (after && s == offset);
    });
}

void HiddenRanges::settleRanges(std::size_t index) {
    settlePendingShift(index, sorted_.size(), rangesFrom_, rangesShift_, [this](std::size_t i, std::int64_t d) {
        sorted_[i].start += d;
        sorted_[i].end += d;
        if (!endsInOrder_) reach_[i] += d;
    });
}

void HiddenRanges::settleEnds(std::size_t index) {
    if (endsInOrder_) return; // the ends are the ranges', settled with them
    settlePendingShift(index, ends_.size(), endsFrom_, endsShift_,
                       [this](std::size_t i, std::int64_t d) { ends_[i] += d; });
}

void HiddenRanges::settleAll() {
    settleRanges(sorted_.size());
    settleEnds(ends_.size());
}

void HiddenRanges::keepEnds() {
    if (!endsInOrder_) return;
    // Each range's end is its reach and, in this order, the ends ascending;
    // they owe what the range owes.
    reach_.resize(sorted_.size());
    ends_.resize(sorted_.size());
    for (std::size_t i = 0; i < sorted_.size(); ++i) reach_[i] = ends_[i] = sorted_[i].end;
    endsFrom_ = rangesFrom_;
    endsShift_ = rangesShift_;
    endsInOrder_ = false;
}

void HiddenRanges::mapEach(const TextEdit& edit) {
    keepEnds();
    settleAll();
    for (TextRange& r : sorted_) r = {mapThroughEdit(r.start, edit), mapThroughEdit(r.end, edit)};
    for (std::int64_t& r : reach_) r = mapThroughEdit(r, edit);
    for (std::int64_t& r : ends_) r = mapThroughEdit(r, edit);
}

void HiddenRanges::map(const TextEdit& edit) {
    keepLent();
    const auto moved = [&](TextRange r) { return TextRange{mapThroughEdit(r.start, edit), mapThroughEdit(r.end, edit)}; };
    std::lock_guard lock(mutex_);
    if (!inOrder_)
        for (auto& r : ranges_) r = moved(r);
    // Mapping keeps the order of offsets: the sorted starts, each prefix's
    // largest end and the sorted ends stay sorted.
    if (!startsFirst_) {
        mapEach(edit);
        return;
    }
    const std::int64_t e = edit.range.end;
    const std::int64_t delta = static_cast<std::int64_t>(edit.replacement.size()) - (e - edit.range.start);
    // Ranges ending before the edit keep their places and their reach; a
    // range starting earlier may still end inside or after it.
    std::size_t first = firstStarting(0, edit.range.start);
    while (first > 0 && reachAt(first - 1) >= edit.range.start) --first;
    // Ranges starting up to the edit's end are moved one by one; the rest
    // start and end past it and owe its change of length, as does their reach.
    const std::size_t past = firstStarting(first, e, true);
    settleRanges(past);
    for (std::size_t i = first; i < past; ++i) {
        sorted_[i] = moved(sorted_[i]);
        if (!endsInOrder_) reach_[i] = mapThroughEdit(reach_[i], edit);
    }
    rangesShift_ += delta;
    if (rangesFrom_ == sorted_.size()) rangesShift_ = 0;
    // Mapping keeps ends in order; they moved with their ranges.
    if (endsInOrder_) return;
    // Ends before the edit stay where they are, those up to its end move
    // one by one and the rest owe its change of length.
    const auto endsFrom = [&](std::size_t lo, std::int64_t offset, bool after) {
        return firstIndexNotBefore(lo, ends_.size(), [&](std::size_t i) {
            const std::int64_t v = endAt(i);
            return v < offset || (after && v == offset);
        });
    };
    const std::size_t firstEnd = endsFrom(0, edit.range.start, false);
    const std::size_t pastEnd = endsFrom(firstEnd, e, true);
    settleEnds(pastEnd);
    for (std::size_t i = firstEnd; i < pastEnd; ++i) ends_[i] = mapThroughEdit(ends_[i], edit);
    endsShift_ += delta;
    if (endsFrom_ == ends_.size()) endsShift_ = 0;
}

void HiddenRanges::replaceStartingIn(TextRange window, const std::vector<TextRange>& fresh) {
    keepLent();
    std::lock_guard lock(mutex_);
    const std::size_t first = firstStarting(0, window.start);
    const std::size_t last = firstStarting(first, std::max(window.start, window.end));
    // The ranges before `last` hold their places, and so do the new ones.
    settleRanges(last);
    if (endsInOrder_) {
        // The ends stay in order when the new ranges' do, between the
        // ranges kept on either side: then only the ranges change.
        bool inOrder = true;
        for (std::size_t k = 0; k < fresh.size(); ++k)
            inOrder = inOrder && fresh[k].start <= fresh[k].end && (k == 0 || fresh[k - 1].end <= fresh[k].end);
        if (!fresh.empty() && first > 0) inOrder = inOrder && rangeAt(first - 1).end <= fresh.front().end;
        if (!fresh.empty() && last < sorted_.size()) inOrder = inOrder && fresh.back().end <= rangeAt(last).end;
        if (inOrder) {
            spliceInto(sorted_, first, last, fresh);
            rangesFrom_ = first + fresh.size();
            if (rangesFrom_ == sorted_.size()) rangesShift_ = 0;
            return;
        }
        keepEnds();
    }
    std::vector<std::int64_t> gone, made;
    gone.reserve(last - first);
    made.reserve(fresh.size());
    for (std::size_t i = first; i < last; ++i) gone.push_back(sorted_[i].end);
    for (const TextRange& r : fresh) {
        made.push_back(r.end);
        startsFirst_ = startsFirst_ && r.start <= r.end;
    }
    spliceInto(sorted_, first, last, fresh);
    spliceInto(reach_, first, last, made);
    const std::size_t past = first + fresh.size();
    rangesFrom_ = past;
    if (rangesFrom_ == sorted_.size()) rangesShift_ = 0;
    // The reach from the new ranges on, until it is what it was: every later
    // one follows from it as before.
    std::int64_t far = first > 0 ? reach_[first - 1] : 0;
    for (std::size_t i = first; i < sorted_.size(); ++i) {
        const std::int64_t reach = std::max(far, rangeAt(i).end);
        if (i >= past && reach == reachAt(i)) break;
        reach_[i] = reach - owedByRange(i);
        far = reach;
    }
    std::sort(gone.begin(), gone.end());
    std::sort(made.begin(), made.end());
    replaceEnds(gone, made);
}

void HiddenRanges::replaceEnds(const std::vector<std::int64_t>& gone, const std::vector<std::int64_t>& made) {
    const auto firstAtOrPast = [&](std::int64_t v) {
        return firstIndexNotBefore(0, ends_.size(), [&](std::size_t i) { return endAt(i) < v; });
    };
    // A few ends are taken out and put in where they belong; many, in one
    // pass over every end.
    constexpr std::size_t oneByOne = 8;
    if (gone.size() + made.size() > oneByOne) {
        settleEnds(ends_.size());
        std::vector<std::int64_t> kept;
        kept.reserve(ends_.size() - gone.size());
        std::set_difference(ends_.begin(), ends_.end(), gone.begin(), gone.end(), std::back_inserter(kept));
        ends_.clear();
        std::merge(kept.begin(), kept.end(), made.begin(), made.end(), std::back_inserter(ends_));
        endsFrom_ = ends_.size();
        endsShift_ = 0;
        return;
    }
    for (const std::int64_t v : gone) {
        const std::size_t i = firstAtOrPast(v);
        ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < endsFrom_) --endsFrom_;
    }
    for (const std::int64_t v : made) {
        const std::size_t i = firstAtOrPast(v);
        // Before the ends that owe the shift it holds its place; among them it owes it too.
        const bool settled = i <= endsFrom_;
        ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), settled ? v : v - endsShift_);
        if (settled) ++endsFrom_;
    }
    if (endsFrom_ == ends_.size()) endsShift_ = 0;
}

bool HiddenRanges::inOrder() const {
    std::lock_guard lock(mutex_);
    return inOrder_;
}

std::vector<TextRange> HiddenRanges::startingIn(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mutex_);
    const std::size_t first = firstStarting(0, from);
    const std::size_t last = firstStarting(first, std::max(from, to));
    std::vector<TextRange> out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) out.push_back(rangeAt(i));
    return out;
}

TextRange HiddenRanges::reachAround(TextRange window) const {
    std::lock_guard lock(mutex_);
    TextRange out = window;
    // Back from the first range starting in the window, while some earlier
    // range still reaches past the window's start.
    std::size_t i = firstStarting(0, window.start);
    for (; i > 0 && reachAt(i - 1) > window.start; --i) {
        const TextRange r = rangeAt(i - 1);
        if (r.end > window.start) out.start = std::min(out.start, r.start);
    }
    const std::size_t before = firstStarting(0, window.end);
    if (before > 0) out.end = std::max(out.end, reachAt(before - 1));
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
    const std::size_t lo =
        firstIndexNotBefore(0, sorted_.size(), [&](std::size_t i) { return reachAt(i) <= offset; });
    if (lo == sorted_.size()) return std::nullopt;
    const TextRange r = rangeAt(lo);
    if (r.start > offset) return std::nullopt;
    return r;
}

bool HiddenRanges::hasEdgeWithin(std::int64_t start, std::int64_t end) const {
    std::lock_guard lock(mutex_);
    const std::size_t firstStart = firstStarting(0, start);
    if (firstStart < sorted_.size() && startAt(firstStart) <= end) return true;
    const std::size_t lo = firstIndexNotBefore(0, endCount(), [&](std::size_t i) { return endAt(i) < start; });
    return lo < endCount() && endAt(lo) <= end;
}

bool HiddenRanges::covers(std::int64_t start, std::int64_t end) const {
    std::lock_guard lock(mutex_);
    // Among the ranges starting at or before `start`, one reaching `end` holds it all.
    const std::size_t after = firstStarting(0, start, true);
    if (after == 0) return false;
    return reachAt(after - 1) >= end;
}

void HiddenRanges::coverLines(const LineIndex& starts, std::size_t first, std::size_t last, std::int64_t textLength,
                              std::vector<char>& out) const {
    std::lock_guard lock(mutex_);
    const auto count = static_cast<std::size_t>(starts.count());
    last = std::min(last, count);
    const std::size_t wanted = last > first ? last - first : 0;
    if (out.capacity() < wanted) {
        out = {};
        LargeBuffers::reserve(out, wanted);
    }
    out.assign(wanted, 0);
    if (last <= first) return;
    // A line is hidden when the reach of the ranges starting at or before
    // it holds its end. The lines are passed a run at a time: a hidden run
    // ends where the reach does, a shown one where the next range starts.
    // A global fold asks for the lines of a large file's every section, and
    // reading each line's start cost more than the rest of the fold.
    const auto lineEnd = [&](std::size_t i) { return i + 1 < count ? starts.at(i + 1) : textLength; };
    // The first line from `from` on starting past `offset`, searched for in
    // steps that double from `from`: the runs are mostly a few lines long.
    const auto firstPast = [&](std::size_t from, std::int64_t offset) {
        std::size_t low = from, high = from, step = 1;
        while (high < count && starts.at(high) <= offset) {
            low = high + 1;
            high = low + step;
            step *= 2;
        }
        high = std::min(high, count);
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (starts.at(middle) <= offset) low = middle + 1;
            else high = middle;
        }
        return low;
    };
    const auto lines = [&](std::size_t from, std::size_t to) {
        std::size_t at = firstStarting(0, starts.at(from), true);
        for (std::size_t i = from; i < to;) {
            const std::int64_t start = starts.at(i);
            while (at < sorted_.size() && startAt(at) <= start) ++at;
            const std::int64_t reach = at > 0 ? reachAt(at - 1) : std::numeric_limits<std::int64_t>::min();
            if (reach >= lineEnd(i)) {
                // Every line ending at or before the reach: the ranges that
                // start among them only reach further.
                const std::size_t past = reach >= textLength ? to : std::min(firstPast(i + 1, reach) - 1, to);
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(i - first),
                          out.begin() + static_cast<std::ptrdiff_t>(past - first), char{1});
                i = past;
                continue;
            }
            if (at >= sorted_.size()) break;
            // Shown up to the first line starting at or past the next range.
            i = std::min(firstPast(i + 1, startAt(at) - 1), to);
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
    std::vector<std::int64_t> out;
    LargeBuffers::reserve(out, starts_.size());
    out.assign(starts_.begin(), starts_.end());
    return out;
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

std::vector<std::int64_t> FoldedHeadings::startsWithin(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mutex_);
    return starts_.within(from, to);
}

void FoldedHeadings::replaceWithin(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& starts) {
    std::lock_guard lock(mutex_);
    starts_.replaceWithin(from, to, starts);
}

bool FoldedHeadings::contains(std::int64_t offset) const {
    std::lock_guard lock(mutex_);
    return starts_.contains(offset);
}

} // namespace quivane
