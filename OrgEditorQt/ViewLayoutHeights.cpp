#include "OrgEditorQt/ViewLayout.h"

#include "OrgCore/Support/LargeBuffers.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace quivane {

namespace {

// From this many lines on, whole-text passes run in pieces on threads of their own.
constexpr std::size_t parallelLines = std::size_t{1} << 20;
constexpr std::size_t pieces = 8;

// Calls `body(begin, end)` for pieces of [0, n), on threads of their own
// when n is large.
template <typename Body> void inPieces(std::size_t n, Body&& body) {
    if (n < parallelLines) {
        body(std::size_t{0}, n);
        return;
    }
    std::vector<std::future<void>> running;
    for (std::size_t k = 0; k < pieces; ++k)
        running.push_back(
            std::async(std::launch::async, [&body, n, k] { body(n * k / pieces, n * (k + 1) / pieces); }));
    for (auto& r : running)
        r.get();
}

// The height of a line that is shown, before it is laid out.
double visibleEstimate(const LineIndex& lines, std::int64_t textLength, std::int64_t line,
                       const ViewLayout::Estimate& e) {
    double length = static_cast<double>(lines.end(line, textLength) - lines.start(line));
    double rows = e.wrap ? std::max(1.0, std::ceil(length * e.charWidth / e.width)) : 1.0;
    return rows * e.lineHeight;
}

// The height sums are kept per block of this many lines, in a Fenwick tree
// over the blocks: a line's top is the sum of the blocks above it and of the
// lines above it in its own block. A line added or taken away moves every
// line after it to another place in the tree; the blocks are summed again
// from its block on, a short pass over packed heights, and the tree over the
// few blocks is cheap to build.
constexpr std::size_t blockLines = 256;

std::size_t blockCount(std::size_t lines) {
    return (lines + blockLines - 1) / blockLines;
}

template <typename Heights>
double blockSum(const Heights& heights, std::size_t block) {
    const std::size_t from = block * blockLines;
    const std::size_t to = std::min(heights.size(), from + blockLines);
    // Four sums side by side, which the processor adds at once; heights in
    // whole pixels come to the same total in any order.
    float read[blockLines];
    std::size_t count = 0;
    heights.read(from, to, [&](float h) { read[count++] = h; });
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = 0; k < 4; ++k)
            sums[k] += read[i + k];
    for (; i < count; ++i)
        sums[0] += read[i];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Sums the heights into the tree over their blocks.
template <typename Heights>
void sumHeights(const Heights& heights, std::vector<double, UnwrittenAllocator<double>>& tree) {
    const std::size_t blocks = blockCount(heights.size());
    tree = {};
    tree.resize(blocks + 1);
    tree[0] = 0;
    inPieces(blocks, [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            tree[b + 1] = blockSum(heights, b);
    });
    for (std::size_t i = 1; i <= blocks; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= blocks) tree[parent] += tree[i];
    }
}

} // namespace

ViewLayout::HeightMap ViewLayout::heightMap(const LineIndex& lines, std::int64_t textLength,
                                            const std::vector<char>& hidden, Estimate estimate) {
    HeightMap map;
    map.estimate = estimate;
    const auto count = static_cast<std::size_t>(lines.count());
    map.heights = HeightStore::made(
        count, [](std::size_t n, auto&& body) { inPieces(n, body); },
        [&](std::size_t i) {
            return i < hidden.size() && hidden[i]
                       ? 0.0f
                       : static_cast<float>(
                             quivane::visibleEstimate(lines, textLength, static_cast<std::int64_t>(i) + 1, estimate));
        });
    sumHeights(map.heights, map.tree);
    return map;
}

void ViewLayout::reset() {
    const Estimate now = estimate();
    const auto count = static_cast<std::size_t>(text_.lines().count());
    // Which lines are hidden, in one pass over the hidden ranges.
    std::vector<char> hidden;
    if (hiddenLines_) {
        hiddenLines_(text_.lines(), 0, count, text_.length(), hidden);
    } else if (hidden_) {
        hidden.resize(count);
        for (std::size_t i = 0; i < count; ++i) hidden[i] = isHidden(static_cast<std::int64_t>(i) + 1);
    }
    take(heightMap(text_.lines(), text_.length(), hidden, now));
}

void ViewLayout::reset(HeightMap map) {
    if (!(map.estimate == estimate()) ||
        map.heights.size() != static_cast<std::size_t>(text_.lines().count()) ||
        map.tree.size() != blockCount(map.heights.size()) + 1) {
        reset();
        return;
    }
    take(std::move(map));
}

void ViewLayout::take(HeightMap map) {
    pending_ = false;
    changedFrom(0);
    lineHeight_ = map.estimate.lineHeight;
    charWidth_ = map.estimate.charWidth;
    cache_.clear();
    long_.clear();
    piecesLaidOut_ = 0;
    formats_.clear();
    heights_ = std::move(map.heights);
    tree_ = std::move(map.tree);
    lastTop_.reset();
}

void ViewLayout::hiddenChanged(std::int64_t first, std::int64_t last) { hiddenChanged({{first, last}}); }

void ViewLayout::hiddenChanged(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) {
    // Every span's lines are read first and the sums changed once after: a
    // global fold of a large file hands over hundreds of thousands of
    // spans, and changing the tree for each cost more than the fold itself.
    // What changed is kept as runs of lines that all turned hidden or all
    // turned shown: a fold of one section of millions of lines is one run,
    // where a change a line cost tens of megabytes of fresh pages.
    std::vector<char> hiddenFlags;
    std::vector<ShowingRun> runs;
    std::int64_t changedLines = 0;
    const auto& lines = text_.lines();
    for (const auto& span : spans) {
        const std::int64_t first = std::max<std::int64_t>(span.first, 1);
        const std::int64_t last = std::min(span.second, lineCount());
        if (last < first) continue;
        changedFrom(first);
        if (hiddenLines_)
            hiddenLines_(lines, static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last),
                         text_.length(), hiddenFlags);
        // The runs of [from, to) whose lines changed their state, added to
        // `out` (a list, or one of the sinks below: a counter, a writer).
        const auto compare = [&](std::int64_t from, std::int64_t to, auto& out) {
            for (std::int64_t l = from; l < to; ++l) {
                bool hidden =
                    hiddenLines_ ? hiddenFlags[static_cast<std::size_t>(l - first)] != 0 : isHidden(l);
                bool was = heights_[static_cast<std::size_t>(l - 1)] == 0;
                if (hidden == was) continue;
                if (!out.empty() && out.back().last() + 1 == l && out.back().hidden == hidden &&
                    out.back().more < std::numeric_limits<std::uint32_t>::max())
                    ++out.back().more;
                else
                    out.push_back({l, 0, hidden});
            }
        };
        // A global fold hands over every line of a large text: its pieces
        // are compared on threads of their own, each reading only.
        const auto n = static_cast<std::size_t>(last - first + 1);
        if (n < parallelLines || !hiddenLines_) {
            compare(first, last + 1, runs);
        } else {
            // A global fold of a large file makes millions of runs. Each
            // piece counts its runs first and then writes them where they
            // go in the one list, made for them once, in 2 MiB pages (see
            // LargeBuffers): lists of their own per piece, grown by
            // doubling and then copied into it, held about three times the
            // runs' room at once at the fold's peak.
            struct Counter {
                ShowingRun last;
                std::size_t count = 0;
                bool empty() const { return count == 0; }
                ShowingRun& back() { return last; }
                void push_back(const ShowingRun& r) { last = r, ++count; }
            };
            struct Writer {
                ShowingRun* begin;
                ShowingRun* at;
                bool empty() const { return at == begin; }
                ShowingRun& back() { return at[-1]; }
                void push_back(const ShowingRun& r) { *at++ = r; }
            };
            const auto at = [&](std::size_t k) { return first + static_cast<std::int64_t>(n * k / pieces); };
            const auto onPieces = [&](const auto& each) {
                std::vector<std::future<void>> running;
                for (std::size_t k = 0; k < pieces; ++k)
                    running.push_back(std::async(std::launch::async, [&, k] { each(k); }));
                for (auto& r : running)
                    r.get();
            };
            std::vector<Counter> counted(pieces);
            onPieces([&](std::size_t k) { compare(at(k), at(k + 1), counted[k]); });
            std::size_t total = runs.size();
            std::vector<std::size_t> offsets(pieces);
            for (std::size_t k = 0; k < pieces; ++k) {
                offsets[k] = total;
                total += counted[k].count;
            }
            if (runs.capacity() < total) {
                std::vector<ShowingRun> room;
                LargeBuffers::reserve(room, total);
                room.assign(runs.begin(), runs.end());
                runs = std::move(room);
            }
            runs.resize(total);
            onPieces([&](std::size_t k) {
                Writer out{runs.data() + offsets[k], runs.data() + offsets[k]};
                compare(at(k), at(k + 1), out);
            });
        }
    }
    if (runs.empty()) return;
    // Spans that overlap or come out of order name a line twice: it changes
    // once. Runs of one span never overlap; only then are they cut apart.
    const auto byFirst = [](const ShowingRun& a, const ShowingRun& b) { return a.first < b.first; };
    if (!std::is_sorted(runs.begin(), runs.end(), byFirst))
        std::stable_sort(runs.begin(), runs.end(), byFirst);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ShowingRun r = runs[i];
        if (kept > 0 && r.first <= runs[kept - 1].last()) {
            const std::int64_t from = runs[kept - 1].last() + 1;
            if (from > r.last()) continue;
            r.more = static_cast<std::uint32_t>(r.last() - from);
            r.first = from;
        }
        runs[kept++] = r;
    }
    runs.resize(kept);
    for (const ShowingRun& r : runs)
        changedLines += r.last() - r.first + 1;
    // The layouts kept are a few thousand at most: each is looked up among the runs.
    const auto inRuns = [&](std::int64_t line) {
        auto it = std::upper_bound(runs.begin(), runs.end(), line,
                                   [](std::int64_t l, const ShowingRun& r) { return l < r.first; });
        return it != runs.begin() && std::prev(it)->last() >= line;
    };
    if (static_cast<std::int64_t>(cache_.size()) < changedLines) {
        std::erase_if(cache_, [&](const auto& entry) { return inRuns(entry.first); });
    } else {
        for (const ShowingRun& r : runs)
            for (std::int64_t l = r.first; l <= r.last(); ++l)
                cache_.erase(l);
    }
    // A long line shown again takes its height after every line was
    // compared, as working it out may change what it keeps.
    const auto heightOf = [&](std::int64_t l, bool hidden) {
        if (hidden) return 0.0f;
        if (!long_.empty()) {
            auto found = long_.find(l);
            if (found != long_.end()) return static_cast<float>(longHeight(*found->second));
        }
        return static_cast<float>(visibleEstimate(l));
    };
    const std::size_t firstBlock = static_cast<std::size_t>(runs.front().first - 1) / blockLines;
    const std::size_t lastBlock = static_cast<std::size_t>(runs.back().last() - 1) / blockLines;
    const std::size_t blocks = tree_.empty() ? 0 : tree_.size() - 1;
    if (changedLines > 64 && (lastBlock - firstBlock + 1) * 4 > blocks) {
        lastTop_.reset();
        for (const ShowingRun& r : runs)
            for (std::int64_t l = r.first; l <= r.last(); ++l)
                heights_.set(static_cast<std::size_t>(l - 1), heightOf(l, r.hidden));
        rebuildTree();
    } else if (changedLines > 64) {
        // A fold opened or closed: only the blocks of its lines change their
        // sums, each added to the tree as one change, where summing every
        // block again would cost the whole file at each fold of a large one.
        lastTop_.reset();
        for (const ShowingRun& r : runs) {
            for (std::int64_t from = r.first; from <= r.last();) {
                const std::size_t b = static_cast<std::size_t>(from - 1) / blockLines;
                const std::int64_t to =
                    std::min<std::int64_t>(r.last(), static_cast<std::int64_t>((b + 1) * blockLines));
                const double before = blockSum(heights_, b);
                for (std::int64_t l = from; l <= to; ++l)
                    heights_.set(static_cast<std::size_t>(l - 1), heightOf(l, r.hidden));
                const double delta = blockSum(heights_, b) - before;
                from = to + 1;
                if (delta == 0) continue;
                for (std::size_t k = b + 1; k < tree_.size(); k += k & (~k + 1))
                    tree_[k] += delta;
            }
        }
    } else {
        for (const ShowingRun& r : runs)
            for (std::int64_t l = r.first; l <= r.last(); ++l)
                setHeight(l, heightOf(l, r.hidden));
    }
}

std::int64_t ViewLayout::nextVisible(std::int64_t line) const {
    std::int64_t next = line + 1;
    if (next > lineCount() || heights_[static_cast<std::size_t>(next - 1)] > 0) return next;
    // A run of hidden lines adds nothing to the sums: the search by height
    // lands on the line after it.
    std::int64_t found = lineAt(top(next));
    if (found <= next || heights_[static_cast<std::size_t>(found - 1)] == 0) {
        while (next <= lineCount() && heights_[static_cast<std::size_t>(next - 1)] == 0) ++next;
        return next;
    }
    return found;
}

bool ViewLayout::isHidden(std::int64_t line) const {
    if (!hidden_) return false;
    const auto& lines = text_.lines();
    return hidden_(lines.start(line), lines.end(line, text_.length()));
}

double ViewLayout::estimate(std::int64_t line) const {
    if (isHidden(line)) return 0;
    return visibleEstimate(line);
}

double ViewLayout::visibleEstimate(std::int64_t line) const {
    return quivane::visibleEstimate(text_.lines(), text_.length(), line, {lineHeight_, charWidth_, width_, wrap_});
}

void ViewLayout::rebuildTree() { sumHeights(heights_, tree_); }

void ViewLayout::rebuildTreeFrom(std::int64_t first) {
    const std::size_t n = heights_.size();
    const std::size_t blocks = blockCount(n);
    const auto line =
        static_cast<std::size_t>(std::clamp<std::int64_t>(first, 1, static_cast<std::int64_t>(n) + 1));
    // Blocks before the one holding `first` kept their lines and heights;
    // their entries stand, but for adding into parents at or after `from`.
    const std::size_t from =
        std::min({(line - 1) / blockLines, blocks, std::max<std::size_t>(tree_.size(), 1) - 1}) + 1;
    tree_.resize(blocks + 1);
    std::fill(tree_.begin() + static_cast<std::ptrdiff_t>(from), tree_.end(), 0.0);
    // The earlier entries whose parents lie past `from` are those a prefix
    // sum up to from - 1 visits; they add into their parents first and in
    // ascending order, as the full build does.
    std::vector<std::size_t> path;
    for (std::size_t k = from - 1; k > 0; k -= k & (~k + 1)) path.push_back(k);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        std::size_t parent = *it + (*it & (~*it + 1));
        if (parent <= blocks) tree_[parent] += tree_[*it];
    }
    for (std::size_t i = from; i <= blocks; ++i) {
        tree_[i] += blockSum(heights_, i - 1);
        std::size_t parent = i + (i & (~i + 1));
        if (parent <= blocks) tree_[parent] += tree_[i];
    }
}

void ViewLayout::sumsAfterShift(std::size_t edited, std::int64_t had, std::int64_t now) {
    // A few lines added or taken away move each block after them by as many
    // lines: its sum loses the lines that left it and gains those that came
    // in, a few heights a block instead of every height after the edit. The
    // sums of heights held as floats are exact in doubles, so this is the
    // same number as summing the block again.
    constexpr std::int64_t mostMoved = 16;
    const std::int64_t delta = now - had;
    const std::size_t n = heights_.size();
    const std::size_t blocks = blockCount(n);
    const std::size_t oldBlocks = tree_.empty() ? 0 : tree_.size() - 1;
    if (delta == 0 || std::abs(delta) > mostMoved || oldBlocks == 0) {
        rebuildTreeFrom(static_cast<std::int64_t>(edited) + 1);
        return;
    }
    // The tree back to the blocks' own sums.
    for (std::size_t i = oldBlocks; i > 0; --i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= oldBlocks) tree_[parent] -= tree_[i];
    }
    tree_.resize(blocks + 1, 0.0);
    // Blocks meeting the edited lines, or beyond the old last block, are
    // summed again; the others move by `delta` lines.
    const auto moved = static_cast<std::size_t>(std::abs(delta));
    const std::size_t firstBlock = edited / blockLines;
    const std::size_t lastEdited =
        (edited + static_cast<std::size_t>(std::max(now, had)) + moved) / blockLines;
    // The lines that come into a block are those that leave its neighbour:
    // each sum is read once and kept for the next block's turn.
    std::size_t keptFrom = std::numeric_limits<std::size_t>::max(), keptTo = 0;
    double kept = 0;
    const auto sum = [&](std::size_t from, std::size_t to) {
        if (from == keptFrom && to == keptTo) return kept;
        double s = 0;
        for (std::size_t i = from; i < std::min(to, n); ++i)
            s += heights_[i];
        keptFrom = from;
        keptTo = to;
        kept = s;
        return s;
    };
    for (std::size_t b = firstBlock; b < blocks; ++b) {
        if (b <= lastEdited || b + 1 >= oldBlocks) {
            tree_[b + 1] = blockSum(heights_, b);
            continue;
        }
        const std::size_t start = b * blockLines, end = start + blockLines;
        if (delta > 0) {
            const double in = sum(start, start + moved);
            tree_[b + 1] += in - sum(end, end + moved);
        } else {
            const double out = sum(start - moved, start);
            tree_[b + 1] += sum(end - moved, end) - out;
        }
    }
    for (std::size_t i = 1; i <= blocks; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= blocks) tree_[parent] += tree_[i];
    }
}

void ViewLayout::setHeight(std::int64_t line, double h) {
    auto i = static_cast<std::size_t>(line - 1);
    if (i >= heights_.size()) return;
    // The delta of the float as stored, so that the sums stay the sums of
    // the heights.
    const auto stored = static_cast<float>(h);
    const double delta = static_cast<double>(stored) - heights_[i];
    if (delta == 0) return;
    if (lastTop_ && i < lastTop_->above) lastTop_.reset();
    if (heights_[i] == 0) changedFrom(line); // a line that showed nothing shows
    heights_.set(i, stored);
    for (std::size_t k = i / blockLines + 1; k < tree_.size(); k += k & (~k + 1))
        tree_[k] += delta;
}

double ViewLayout::top(std::int64_t line) const {
    const auto above = static_cast<std::size_t>(std::clamp<std::int64_t>(line - 1, 0, lineCount()));
    const std::size_t block = above / blockLines;
    double sum = 0;
    std::size_t from = block * blockLines;
    if (lastTop_ && lastTop_->above <= above && lastTop_->above / blockLines == block) {
        // On from the last line asked about in the same block: the same
        // additions in the same order as from the block's start.
        sum = lastTop_->sum;
        from = lastTop_->above;
    } else {
        for (std::size_t k = block; k > 0; k -= k & (~k + 1))
            sum += tree_[k];
    }
    heights_.read(from, above, [&](float h) { sum += h; });
    lastTop_ = LastTop{above, sum};
    return sum;
}

double ViewLayout::height(std::int64_t line) const {
    if (line < 1 || line > lineCount()) return 0;
    return heights_[static_cast<std::size_t>(line - 1)];
}

double ViewLayout::totalHeight() const { return top(lineCount() + 1); }

std::int64_t ViewLayout::lineAt(double y) const {
    std::size_t n = heights_.size();
    if (n == 0) return 1;
    // The most blocks whose sum is at most y, then the most lines of the
    // next block that still fit.
    const std::size_t blocks = tree_.size() - 1;
    std::size_t block = 0;
    std::size_t step = 1;
    while (step * 2 <= blocks)
        step *= 2;
    double remaining = y;
    for (; step > 0; step /= 2) {
        if (block + step <= blocks && tree_[block + step] <= remaining) {
            block += step;
            remaining -= tree_[block];
        }
    }
    std::size_t pos = block * blockLines;
    const std::size_t end = std::min(n, pos + blockLines);
    heights_.read(pos, end, [&](float h) {
        if (!(h <= remaining)) return false;
        remaining -= h;
        ++pos;
        return true;
    });
    // pos lines lie wholly above y; skip hidden lines of height 0 forwards.
    auto line = static_cast<std::int64_t>(pos) + 1;
    while (line < static_cast<std::int64_t>(n) && heights_[static_cast<std::size_t>(line - 1)] == 0) ++line;
    return std::min<std::int64_t>(line, static_cast<std::int64_t>(n));
}

} // namespace quivane
