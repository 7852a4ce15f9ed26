// Folding, narrowing and sparse trees: what the views leave out of the text
// without touching it, and keeping the page still while that changes.

#include <algorithm>
#include <iterator>
#include <limits>

#include <QScrollBar>

#include "OrgCore/Commands/Outline/Narrowing.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgPresentation/Display/OutlineWalk.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane {

namespace {

// Beyond this many folded wrappers one pass over all of them is cheaper than
// looking each up.
constexpr std::size_t wrapperLookups = 32;

// With at least so many changed hidden ranges and fold marks, and one for
// every few lines, every line's state is looked at: a global fold changes
// them all over the text, and finding each one's lines cost more than one
// pass over every line, which keeps the lines whose state did not change as
// they are. Fewer are followed to their own lines: an edit that opens a
// fold marks only those.
constexpr std::size_t everyLineFrom = 2048;
constexpr std::int64_t linesPerChange = 8;

// The find-highlight colour at 45 % opacity.
const ColorRef highlightColor = ColorRef::same(0xffdd0073);

bool rangeBefore(const TextRange& x, const TextRange& y) {
    return x.start != y.start ? x.start < y.start : x.end < y.end;
}

// `v` ascending without repeats: `v` itself when it is so already (the
// hidden ranges mostly are: a check instead of a sort of a large file's
// millions of them), else a sorted copy of it in `copy`.
template <typename T, typename Less>
const std::vector<T>& ascendingUnique(const std::vector<T>& v, std::vector<T>& copy, Less less) {
    const auto repeatOrOutOfOrder = [&](const T& a, const T& b) { return !less(a, b); };
    if (std::adjacent_find(v.begin(), v.end(), repeatOrOutOfOrder) == v.end()) return v;
    copy = {};
    LargeBuffers::reserve(copy, v.size());
    copy.assign(v.begin(), v.end());
    std::sort(copy.begin(), copy.end(), less);
    copy.erase(std::unique(copy.begin(), copy.end(), [&](const T& a, const T& b) { return !less(a, b) && !less(b, a); }),
               copy.end());
    return copy;
}

// Calls `each` with every element of exactly one of two ascending lists
// without repeats, in order.
template <typename T, typename Less, typename Each>
void eachDifference(const std::vector<T>& a, const std::vector<T>& b, Less less, Each each) {
    auto x = a.begin(), y = b.begin();
    while (x != a.end() && y != b.end()) {
        if (less(*x, *y)) each(*x++);
        else if (less(*y, *x)) each(*y++);
        else ++x, ++y;
    }
    for (; x != a.end(); ++x) each(*x);
    for (; y != b.end(); ++y) each(*y);
}

// The starts of the nodes that hold `offset`, outermost first. A drawer or
// block hides only text inside its own node, so only these can hide it.
std::vector<std::int64_t> enclosingStarts(const OrgTree& tree, std::int64_t offset) {
    // Each level's child is found through its groups of children, not by a
    // walk from the first: a large file's root holds thousands of sections.
    std::vector<std::int64_t> out;
    const GreenNode* node = tree.green().get();
    std::int64_t at = 0;
    while (node) {
        const auto child = node->childEndingAfter(offset - at);
        if (!child || !child->child().isNode()) break;
        at += child->offset;
        out.push_back(at);
        node = child->child().node;
    }
    return out;
}

// The line holding an offset, for offsets that mostly come in order: found
// by galloping on from the last one found, in steps that double, instead of
// a search of all the lines each time, which was a fifth of a global fold
// in a file of millions of lines.
class LineFinder {
  public:
    explicit LineFinder(const LineIndex& lines) : lines_(lines), count_(lines.count()) {}

    std::int64_t operator()(std::int64_t offset) {
        if (count_ < 1 || offset < startOf(last_)) return last_ = lines_.line(offset);
        // The start of `low` is at or before the offset; `high` is past the
        // last line or starts after it.
        std::int64_t low = last_, step = 1, high = low + 1;
        while (high <= count_ && startOf(high) <= offset) {
            low = high;
            step *= 2;
            high = low + step;
        }
        high = std::min(high, count_ + 1);
        while (high - low > 1) {
            const std::int64_t middle = low + (high - low) / 2;
            if (startOf(middle) <= offset) low = middle;
            else high = middle;
        }
        return last_ = low;
    }

  private:
    // The start of a line from 1 to the count.
    std::int64_t startOf(std::int64_t number) const { return lines_.at(static_cast<std::size_t>(number - 1)); }

    const LineIndex& lines_;
    std::int64_t count_;
    std::int64_t last_ = 1;
};

TextRange mapRange(TextRange r, const TextEdit& edit) {
    return {mapThroughEdit(r.start, edit), mapThroughEdit(r.end, edit)};
}

} // namespace

void OrgEditor::pruneHeadingFolds() {
    foldedUnion_ = FoldedUnion::unknown;
    std::size_t count = folds_.size() + bodyFolds_.size();
    if (count == 0) return;
    if (count <= wrapperLookups) {
        const SyntaxNode root = document_.tree().root();
        auto heading = [&](std::int64_t p) { return ViewState::isHeadingStart(p, root); };
        folds_.keepIf(heading);
        bodyFolds_.keepIf(heading);
        return;
    }
    // One walk of the outline instead of a descent from the root per fold.
    std::vector<std::int64_t> starts;
    for (const auto& e : Presentation::outline(document_.tree())) starts.push_back(e.start);
    auto heading = [&](std::int64_t p) { return std::binary_search(starts.begin(), starts.end(), p); };
    folds_.keepIf(heading);
    bodyFolds_.keepIf(heading);
}

void OrgEditor::pruneHeadingFolds(TextRange within) {
    // Whether a line is a heading depends on that line alone.
    const SyntaxNode root = document_.tree().root();
    auto keep = [&](std::int64_t p) { return ViewState::isHeadingStart(p, root); };
    folds_.keepWithin(within.start, within.end, keep);
    bodyFolds_.keepWithin(within.start, within.end, keep);
}

const std::vector<Wrapper>& OrgEditor::globalCycleWrappers() {
    // The drawers and blocks follow from the tree alone: one walk per tree.
    // Only the few a global cycle changes are kept: all the drawers of a
    // large file were tens of megabytes, held from the first S-TAB on.
    const GreenNodePtr& root = document_.tree().green();
    if (!wrappersCache_ || wrappersCache_->first.get() != root.get()) {
        wrappersCache_.reset();
        wrappersCache_.emplace(root, Presentation::globalCycleWrappers(document_.tree()));
    }
    return wrappersCache_->second;
}

void OrgEditor::placeCaret(std::int64_t offset) {
    if (!active_) return;
    offset = std::clamp<std::int64_t>(offset, 0, text_->length());
    previousSelection_ = offset;
    active_->setCaret(offset);
}

void OrgEditor::redisplayViews() {
    for (auto* v : views_) {
        v->redrawGutter();
        v->viewport()->update();
    }
}

// ---- Installing a fold state ----

void OrgEditor::setFolds(const FoldState& state, const std::optional<std::vector<Wrapper>>& wrappers) {
    sparseHidden_.reset();
    foldedUnion_ = FoldedUnion::unknown;
    folds_ = FoldOffsets(state.folds);
    bodyFolds_ = FoldOffsets(state.bodyFolds);
    pruneHeadingFolds();
    std::vector<Wrapper> found;
    // Folded wrappers already installed stay as they are: edits keep their
    // ranges current (mapWrapperFolds), so only new starts are looked up.
    WrapperFolds kept;
    std::set<std::int64_t> fresh;
    if (!wrappers) {
        // Both ascending: one walk along the two, where a search for each
        // of a large file's hundreds of thousands of drawers cost a tenth of
        // a global fold.
        auto known = wrapperHidden_.begin();
        const auto knownEnd = wrapperHidden_.end();
        for (std::int64_t start : state.wrapperFolds) {
            while (known != knownEnd && known->first < start) ++known;
            if (known != knownEnd && known->first == start) kept.append(known->first, known->second);
            else fresh.insert(fresh.end(), start);
        }
    }
    if (wrappers) {
        found = *wrappers;
    } else if (fresh.size() <= wrapperLookups) {
        for (std::int64_t start : fresh)
            if (auto w = Wrappers::starting(start, document_.tree())) found.push_back(*w);
    } else {
        for (const auto& w : Wrappers::all(document_.tree()))
            if (fresh.count(w.start)) found.push_back(w);
    }
    std::vector<WrapperFolds::Entry> more;
    more.reserve(found.size());
    for (const auto& w : found) more.emplace_back(w.start, w.hidden);
    wrapperHidden_ = std::move(kept);
    wrapperHidden_.add(more); // the first of a start wins
    updateHiddenAndLayout();
    redisplayViews();
    caretsOutOfHiddenText();
}

std::vector<TextRange> OrgEditor::narrowHidden() const {
    std::vector<TextRange> out;
    if (!narrowed_) return out;
    const ChunkedText& text = text_->content();
    auto n = static_cast<std::int64_t>(text.size());
    std::int64_t lo = std::clamp<std::int64_t>(narrowed_->start, 0, n);
    std::int64_t hi = std::clamp<std::int64_t>(narrowed_->end, lo, n);
    if (lo > 0) out.push_back({0, lo});
    // The line feed that ends the region stays visible.
    std::int64_t c = hi < n && text.at(static_cast<std::size_t>(hi)) == u'\n' ? hi + 1 : hi;
    if (c < n) out.push_back({c, n});
    return out;
}

namespace {

void unite(std::vector<std::int64_t>& starts, const FoldOffsets& more) {
    // Millions at a global fold of a large file, in pages of 2 MiB (see
    // HiddenRanges::setRanges).
    std::vector<std::int64_t> merged;
    LargeBuffers::reserve(merged, starts.size() + more.size());
    std::set_union(starts.begin(), starts.end(), more.begin(), more.end(), std::back_inserter(merged));
    starts = std::move(merged);
}

// Whether `starts` is what foldedStarts would make of the three, each
// ascending without repeats, without making it.
bool isUnion(const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& folds,
             const std::vector<std::int64_t>& bodyFolds, const WrapperFolds& wrappers) {
    auto fold = folds.begin();
    auto body = bodyFolds.begin();
    auto wrapper = wrappers.begin();
    for (const std::int64_t start : starts) {
        std::int64_t next = std::numeric_limits<std::int64_t>::max();
        if (fold != folds.end()) next = std::min(next, *fold);
        if (body != bodyFolds.end()) next = std::min(next, *body);
        if (wrapper != wrappers.end()) next = std::min(next, wrapper->first);
        if (next != start) return false;
        if (fold != folds.end() && *fold == next) ++fold;
        if (body != bodyFolds.end() && *body == next) ++body;
        if (wrapper != wrappers.end() && wrapper->first == next) ++wrapper;
    }
    return fold == folds.end() && body == bodyFolds.end() && wrapper == wrappers.end();
}

} // namespace

std::vector<std::int64_t> OrgEditor::foldedStarts(const FoldOffsets& folds, const FoldOffsets& bodyFolds,
                                                  const WrapperFolds& wrappers) {
    // One merge of the three into one list: a global fold of a large file
    // has millions of folds, and a union taken a list at a time made a copy
    // of them at each step (and of the drawers' starts), all held at once.
    const std::vector<std::int64_t>& f = folds.values();
    const std::vector<std::int64_t>& b = bodyFolds.values();
    std::vector<std::int64_t> starts;
    LargeBuffers::reserve(starts, f.size() + b.size() + wrappers.size());
    auto fold = f.begin();
    auto body = b.begin();
    auto wrapper = wrappers.begin();
    const auto wrapperEnd = wrappers.end();
    constexpr std::int64_t past = std::numeric_limits<std::int64_t>::max();
    while (fold != f.end() || body != b.end() || wrapper != wrapperEnd) {
        const std::int64_t nextFold = fold != f.end() ? *fold : past;
        const std::int64_t nextBody = body != b.end() ? *body : past;
        const std::int64_t nextWrapper = wrapper != wrapperEnd ? wrapper->first : past;
        const std::int64_t next = std::min({nextFold, nextBody, nextWrapper});
        starts.push_back(next);
        if (nextFold == next) ++fold;
        if (nextBody == next) ++body;
        if (nextWrapper == next) ++wrapper;
    }
    return starts;
}

void OrgEditor::hiddenNow(std::vector<std::int64_t>& starts, std::vector<TextRange>& ranges, bool& startsKept) {
    // The starts of an Org file's folds are made the union below; a sparse
    // tree's are not.
    foldedUnion_ = mode_.org && !sparseHidden_ ? FoldedUnion::united : FoldedUnion::unknown;
    starts.clear();
    ranges.clear();
    startsKept = false;
    if (!mode_.org) {
        ranges = narrowHidden();
    } else if (!sparseHidden_) {
        starts = foldedStarts(folds_, bodyFolds_, wrapperHidden_);
        const bool anyFolded = !starts.empty();
        // S-TAB between two states that fold the same lines (the overview
        // and the contents of a file whose headings are all of one level)
        // makes the same millions of starts again: the old list stays, and
        // the new one is given back before the ranges are made beside it.
        startsKept = anyFolded && folded_.read([&](const std::vector<std::int64_t>& old) { return old == starts; });
        if (startsKept) starts = {};
        if (anyFolded) {
            std::vector<TextRange> wrapperRanges;
            wrapperRanges.reserve(wrapperHidden_.size());
            for (const auto& [start, range] : wrapperHidden_) wrapperRanges.push_back(range);
            // The whole text as one window: the fold lists are searched as
            // they are, where sets made of them were a node per fold.
            const OrgTree& tree = document_.tree();
            ranges = Presentation::hiddenRangesIn(tree, {0, tree.green()->length()}, folds_.values(),
                                                  bodyFolds_.values(), std::move(wrapperRanges));
        }
        for (const auto& r : narrowHidden()) ranges.push_back(r);
    } else {
        HiddenRanges sparse;
        sparse.setRanges(*sparseHidden_);
        const ChunkedText& text = text_->content();
        for (const auto& entry : Presentation::outline(document_.tree())) {
            std::int64_t lineEnd = lineRange(text, entry.start, entry.start).end;
            // The heading line shows and its body does not.
            if (sparse.holds(lineEnd) && !sparse.holds(entry.start)) starts.push_back(entry.start);
        }
        unite(starts, wrapperHidden_.startOffsets());
        ranges = *sparseHidden_;
        for (const auto& [start, range] : wrapperHidden_) ranges.push_back(range);
        for (const auto& r : narrowHidden()) ranges.push_back(r);
    }
}

void OrgEditor::updateHiddenAndLayout() {
    std::vector<std::int64_t> starts;
    std::vector<TextRange> ranges;
    bool startsKept = false;
    hiddenNow(starts, ranges, startsKept);
    // What changed is worked out from the lists themselves before the new
    // ones are installed, and gathered only when it is not all over the
    // text: a global fold of a large file changes millions of them. The
    // old lists are read where they are kept, not copied: copies of
    // millions, in pages freed since the last fold, were a good part of it.
    std::vector<TextRange> oldCopy, newCopy;
    const auto& now = ascendingUnique(ranges, newCopy, rangeBefore);
    const auto less = std::less<std::int64_t>();
    std::size_t count = 0;
    bool everyLine = false;
    // Ranges the same as those held are not installed again: installing
    // makes their lists of ends while the old ones are still held.
    const bool inOrder = hidden_.inOrder();
    bool rangesKept = false;
    std::vector<TextRange> changed;
    hidden_.read([&](const std::vector<TextRange>& oldRanges) {
        rangesKept = inOrder && oldRanges == ranges;
        if (rangesKept && startsKept) return;
        folded_.read([&](const std::vector<std::int64_t>& oldStarts) {
            const auto& was = ascendingUnique(oldRanges, oldCopy, rangeBefore);
            const auto eachStart = [&](auto&& f) {
                if (!startsKept) eachDifference(oldStarts, starts, less, f);
            };
            eachDifference(was, now, rangeBefore, [&](const TextRange&) { ++count; });
            eachStart([&](std::int64_t) { ++count; });
            everyLine = manyLinesChanged(count);
            if (everyLine) return;
            changed.reserve(count);
            eachDifference(was, now, rangeBefore, [&](const TextRange& r) { changed.push_back(r); });
            eachStart([&](std::int64_t s) { changed.push_back({s, s}); });
        });
    });
    oldCopy = {};
    newCopy = {};
    if (!startsKept) folded_.setStarts(std::move(starts));
    if (rangesKept) ranges = {};
    else hidden_.setRanges(std::move(ranges));
    if (everyLine) invalidateEveryLine();
    else invalidateLayout(changed);
}

namespace {

// The start and end of the top-level part of the document holding `offset`
// (the last part for the text's end).
TextRange partAround(const OrgTree& tree, std::int64_t offset) {
    // Found through the root's groups of parts, not by a walk from the start.
    const GreenNode& root = *tree.green();
    if (const auto part = root.childEndingAfter(offset)) return {part->offset, part->offset + part->child().length};
    if (root.childCount() == 0) return {0, 0};
    const std::int64_t end = root.length();
    return {end - root.childAt(root.childCount() - 1).length, end};
}

} // namespace

void OrgEditor::updateHiddenAround(TextRange changed) {
    // A folded heading's range lies within its top-level part, and so does
    // a drawer's or a block's: the parts the edit did not touch keep theirs.
    // The part before the changed lines is taken too, for a section ending
    // where they begin.
    const OrgTree& tree = document_.tree();
    if (!hidden_.inOrder()) {
        updateHiddenAndLayout();
        return;
    }
    TextRange window{partAround(tree, std::max<std::int64_t>(changed.start - 1, 0)).start,
                     partAround(tree, std::max(changed.end - 1, changed.start)).end};
    // A range that an old heading of the changed lines folded may reach past
    // those parts: the window takes in the parts it reaches.
    for (bool widened = true; widened;) {
        const TextRange reached = hidden_.reachAround(window);
        TextRange wider = window;
        if (reached.start < window.start) wider.start = partAround(tree, reached.start).start;
        if (reached.end > window.end) wider.end = partAround(tree, reached.end - 1).end;
        widened = wider.start < window.start || wider.end > window.end;
        window = {std::min(window.start, wider.start), std::max(window.end, wider.end)};
    }
    // The folds there, read without settling the moves pending past them.
    std::vector<TextRange> fresh =
        Presentation::hiddenRangesIn(tree, window, folds_.within(window.start, window.end),
                                     bodyFolds_.within(window.start, window.end),
                                     wrapperHidden_.hiddenStartingIn(window.start, window.end));
    const std::vector<TextRange> inWindow = hidden_.startingIn(window.start, window.end);
    std::vector<TextRange> inCopy, freshCopy, changedRanges;
    eachDifference(ascendingUnique(inWindow, inCopy, rangeBefore), ascendingUnique(fresh, freshCopy, rangeBefore),
                   rangeBefore, [&](const TextRange& r) { changedRanges.push_back(r); });
    // Most edits near folds leave every fold where mapping put it: a large
    // overview holds tens of thousands, and the lists are neither copied,
    // made again nor swapped in.
    const std::vector<std::int64_t> startsChanged = followFoldedStarts();
    for (std::int64_t s : startsChanged) changedRanges.push_back({s, s});
    if (inWindow != fresh) hidden_.replaceStartingIn(window, fresh);
    invalidateLayout(changedRanges);
}

std::vector<std::int64_t> OrgEditor::followFoldedStarts() {
    std::vector<std::int64_t> changed;
    const auto differences = [&](const std::vector<std::int64_t>& was, const std::vector<std::int64_t>& now) {
        std::set_symmetric_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(changed));
    };
    if (foldedUnion_ == FoldedUnion::unitedOutside) {
        // Only the starts where the lists changed can differ.
        const TextRange in = foldedChangedIn_;
        std::vector<std::int64_t> now = folds_.within(in.start, in.end);
        unite(now, FoldOffsets(bodyFolds_.within(in.start, in.end)));
        unite(now, FoldOffsets(wrapperHidden_.startsIn(in.start, in.end)));
        const std::vector<std::int64_t> was = folded_.startsWithin(in.start, in.end);
        if (was != now) {
            differences(was, now);
            folded_.replaceWithin(in.start, in.end, now);
        }
    } else if (foldedUnion_ == FoldedUnion::unknown) {
        const bool kept = folded_.read([&](const std::vector<std::int64_t>& starts) {
            return isUnion(starts, folds_.values(), bodyFolds_.values(), wrapperHidden_);
        });
        if (!kept) {
            std::vector<std::int64_t> now = foldedStarts(folds_, bodyFolds_, wrapperHidden_);
            differences(folded_.starts(), now);
            folded_.setStarts(std::move(now));
        }
    }
    foldedUnion_ = FoldedUnion::united;
    return changed;
}

void OrgEditor::foldStartsChangedIn(TextRange range) {
    if (foldedUnion_ == FoldedUnion::united) {
        foldedUnion_ = FoldedUnion::unitedOutside;
        foldedChangedIn_ = range;
    } else if (foldedUnion_ == FoldedUnion::unitedOutside) {
        foldedChangedIn_ = {std::min(foldedChangedIn_.start, range.start), std::max(foldedChangedIn_.end, range.end)};
    }
}

void OrgEditor::invalidateLayout(const std::vector<TextRange>& ranges) {
    if (ranges.empty()) return;
    const auto& lines = text_->lines();
    std::int64_t n = text_->length();
    // Whole lines, the line before each range included, merged so that each
    // line is looked at once however many ranges cover it.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(ranges.size());
    // The starts and the ends each mostly come in order, but not together
    // (a large fold's end lies past the small ones inside it).
    LineFinder firstOf(lines), lastOf(lines);
    for (const auto& r : ranges) {
        std::int64_t first = firstOf(std::max<std::int64_t>(std::min(n, r.start) - 1, 0));
        std::int64_t last = lastOf(std::clamp<std::int64_t>(r.end, 0, n));
        spans.emplace_back(first, last);
    }
    // Merging needs them in order of their first lines only. A fold's
    // changes come as two runs in that order (the ranges, then the headings
    // whose fold mark changed), so merging the runs stands in for sorting
    // the hundreds of thousands of a large file, a tenth of a global fold.
    const auto byFirst = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto second = std::is_sorted_until(spans.begin(), spans.end(), byFirst);
    if (std::is_sorted(second, spans.end(), byFirst)) std::inplace_merge(spans.begin(), second, spans.end(), byFirst);
    else std::sort(spans.begin(), spans.end(), byFirst);
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, s.second);
        else merged.push_back(s);
    }
    for (auto* v : views_) v->hiddenLinesChanged(merged);
}

bool OrgEditor::manyLinesChanged(std::size_t changes) const {
    return changes >= everyLineFrom && static_cast<std::int64_t>(changes) * linesPerChange >= text_->lines().count();
}

void OrgEditor::invalidateEveryLine() {
    const std::int64_t count = text_->lines().count();
    if (count > 0)
        for (auto* v : views_) v->hiddenLinesChanged({{1, count}});
}

std::int64_t OrgEditor::outsideHidden(TextRange hidden, bool before) const {
    const ChunkedText& text = text_->content();
    const auto n = static_cast<std::int64_t>(text.size());
    const auto splitsLineBreak = [&](std::int64_t p) {
        return p > 0 && p < n && text.at(static_cast<std::size_t>(p - 1)) == u'\r' &&
               text.at(static_cast<std::size_t>(p)) == u'\n';
    };
    if (before) {
        std::int64_t p = std::clamp<std::int64_t>(hidden.start - 1, 0, n);
        return splitsLineBreak(p) ? p - 1 : p;
    }
    const std::int64_t p = std::clamp<std::int64_t>(hidden.end, 0, n);
    return splitsLineBreak(p) ? p + 1 : p;
}

void OrgEditor::caretsOutOfHiddenText() {
    for (auto* v : views_) {
        auto r = hidden_.containing(v->selectedRange().start);
        if (!r) continue;
        const std::int64_t target = outsideHidden(*r, true);
        if (v == active_) previousSelection_ = target;
        v->setCaret(target);
    }
}

// ---- Cycling and folding commands ----

bool OrgEditor::cycleAtCaret() {
    if (!mode_.org || !active_) return false;
    leaveSparseTree();
    std::int64_t caret = std::min(active_->caret(), text_->length());
    const OrgTree& tree = document_.tree();
    // Tab changes the folds of one wrapper or one subtree: only those are
    // read and replaced, and only the hidden ranges of the parts around them
    // found again. A large file folds a million drawers, and the whole fold
    // state copied, installed and made into ranges again was over half a
    // second a Tab.
    if (const auto w = Wrappers::toggleable(caret, tree)) {
        if (wrapperHidden_.find(w->start)) {
            wrapperHidden_.refreshNear(TextRange{w->start, w->start},
                                       [&](const WrapperFolds::Entry& e) -> std::optional<TextRange> {
                                           if (e.first == w->start) return std::nullopt;
                                           return e.second;
                                       });
        } else {
            wrapperHidden_.insert({w->start, w->hidden});
        }
        foldsChangedWithin({w->start, std::max(w->start + 1, w->hidden.end)});
        if (hidden_.containing(caret)) placeCaret(w->start);
        return true;
    }
    const auto heading = Presentation::headingContaining(caret, tree);
    if (!heading) return false;
    const auto subtree = Presentation::subtreeRange(*heading, tree);
    if (!subtree) return false;
    const FoldState within = foldsWithin(*subtree);
    replaceFoldsWithin(*subtree, within, Presentation::cycle(*heading, tree, within));
    return true;
}

FoldState OrgEditor::foldsWithin(TextRange subtree) const {
    const auto toSet = [](const std::vector<std::int64_t>& v) { return std::set<std::int64_t>(v.begin(), v.end()); };
    return {toSet(folds_.within(subtree.start, subtree.end)), toSet(bodyFolds_.within(subtree.start, subtree.end)), {}};
}

void OrgEditor::replaceFoldsWithin(TextRange subtree, const FoldState& before, const FoldState& next) {
    if (next == before) return;
    folds_.replaceWithin(subtree.start, subtree.end, {next.folds.begin(), next.folds.end()});
    bodyFolds_.replaceWithin(subtree.start, subtree.end, {next.bodyFolds.begin(), next.bodyFolds.end()});
    foldsChangedWithin({subtree.start, std::max(subtree.start + 1, subtree.end)});
}

void OrgEditor::foldsChangedWithin(TextRange range) {
    foldStartsChangedIn(range);
    if (!narrowed_ && !sparseHidden_) updateHiddenAround(range);
    else updateHiddenAndLayout();
    redisplayViews();
    caretsOutOfHiddenText();
}

void OrgEditor::fold(const std::u16string& id) {
    if (!mode_.org || !active_) return;
    leaveSparseTree();
    std::int64_t caret = std::min(active_->caret(), text_->length());
    const OrgTree& tree = document_.tree();
    // As with Tab, each of these changes the folds of one subtree alone, and
    // only those are read and replaced: the whole fold state of a file of a
    // million headings copied and installed again was half a second.
    if (id == u"org.fold.close") {
        // The innermost section holding the caret, the last one's at the
        // text's end; only the sections holding it are visited.
        const std::int64_t n = text_->length();
        if (n == 0) return;
        const std::int64_t at = std::min(caret, n - 1);
        std::optional<TextRange> subtree;
        Presentation::walkOutline(
            tree, [&](const Presentation::OutlineSection& s) { subtree = TextRange{s.headingStart, s.end}; },
            TextRange{at, at + 1});
        if (!subtree) return;
        const FoldState within = foldsWithin(*subtree);
        replaceFoldsWithin(*subtree, within, Presentation::hideSubtree(subtree->start, within));
        return;
    }
    const auto heading = Presentation::headingContaining(caret, tree);
    if (!heading) return;
    const auto subtree = Presentation::subtreeRange(*heading, tree);
    if (!subtree) return;
    const FoldState within = foldsWithin(*subtree);
    replaceFoldsWithin(*subtree, within,
                       id == u"org.fold.open" ? Presentation::openFold(*heading, tree, within)
                                              : Presentation::toggleFold(*heading, tree, within));
}

void OrgEditor::cycleGlobal() {
    if (!mode_.org) return;
    leaveSparseTree();
    // The new state is made and installed as ascending lists, and the folded
    // wrappers change where S-TAB changes them, in place: a file of millions
    // of headings copied the whole state into sets and back at each step.
    const OrgTree& tree = document_.tree();
    const GlobalVisibility next = Presentation::nextGlobalVisibility(globalVisibility_);
    // The old fold lists are given back before the new ones are made: in
    // a file of millions of headings each is tens of megabytes. The lines
    // they folded are still told apart, by the hidden ranges and starts.
    folds_ = FoldOffsets();
    bodyFolds_ = FoldOffsets();
    Presentation::HeadingFolds headings = Presentation::headingFolds(next, tree);
    const Presentation::GlobalWrapperChange wrappers =
        Presentation::globalWrapperChange(globalVisibility_, tree, globalCycleWrappers());
    globalVisibility_ = next;
    sparseHidden_.reset();
    foldedUnion_ = FoldedUnion::unknown;
    folds_ = FoldOffsets(std::move(headings.folds));
    bodyFolds_ = FoldOffsets(std::move(headings.bodyFolds));
    const std::vector<std::int64_t>& opened = wrappers.opened;
    if (!opened.empty() && !wrapperHidden_.empty())
        wrapperHidden_.refreshNear(TextRange{opened.front(), opened.back()},
                                   [&](const WrapperFolds::Entry& e) -> std::optional<TextRange> {
                                       if (std::binary_search(opened.begin(), opened.end(), e.first)) return std::nullopt;
                                       return e.second;
                                   });
    for (const auto& w : wrappers.folded) wrapperHidden_.insert({w.start, w.hidden});
    updateHiddenAndLayout();
    redisplayViews();
    caretsOutOfHiddenText();
}

void OrgEditor::unfold(std::int64_t around) {
    leaveSparseTree();
    // Only the sections and wrappers holding the offset can hide it, and they
    // all lie in the one top-level part around it: the folds elsewhere, and
    // their ranges, stay as they are, so opening one fold in a large file
    // costs what that part holds.
    const OrgTree& tree = document_.tree();
    std::vector<std::int64_t> opened;
    if (!folds_.empty() || !bodyFolds_.empty()) {
        Presentation::walkOutline(
            tree,
            [&](const Presentation::OutlineSection& s) {
                if (s.headingStart < around && around < s.end &&
                    (folds_.contains(s.headingStart) || bodyFolds_.contains(s.headingStart)))
                    opened.push_back(s.headingStart);
            },
            TextRange{around, around + 1});
    }
    std::sort(opened.begin(), opened.end());
    if (!opened.empty()) {
        const auto isOpened = [&](std::int64_t p) { return std::binary_search(opened.begin(), opened.end(), p); };
        // Only the folds between the first and the last opened are looked at.
        const std::int64_t from = opened.front(), to = opened.back() + 1;
        folds_.keepWithin(from, to, [&](std::int64_t p) { return !isOpened(p); });
        bodyFolds_.keepWithin(from, to, [&](std::int64_t p) { return !isOpened(p); });
    }
    // A large file folds thousands of drawers: only those whose node holds
    // the offset, among the ones meeting it, are looked at.
    if (!wrapperHidden_.empty()) {
        const std::vector<std::int64_t> enclosing = enclosingStarts(tree, around);
        wrapperHidden_.refreshNear(TextRange{around, around}, [&](const WrapperFolds::Entry& e) -> std::optional<TextRange> {
            if (!std::binary_search(enclosing.begin(), enclosing.end(), e.first) || !e.second.contains(around))
                return e.second;
            opened.push_back(e.first);
            return std::nullopt;
        });
    }
    if (opened.empty()) return;
    const std::int64_t first = *std::min_element(opened.begin(), opened.end());
    foldStartsChangedIn({first, *std::max_element(opened.begin(), opened.end()) + 1});
    if (mode_.org && !narrowed_ && !sparseHidden_) updateHiddenAround({first, std::max(first + 1, around)});
    else updateHiddenAndLayout();
    // An edit that opens a fold (a Return at a folded heading's end) has
    // had the lines that came into sight marked: it paints them when it
    // ends and moves the page below them, instead of painting everything.
    for (auto* v : views_) {
        v->redrawGutter();
        if (!v->inEdit()) v->viewport()->update();
    }
    caretsOutOfHiddenText();
}

void OrgEditor::reveal(std::int64_t offset) {
    offset = std::clamp<std::int64_t>(offset, 0, text_->length());
    if (narrowed_ && (offset < narrowed_->start || offset > narrowed_->end)) narrow(u"org.widen");
    unfold(offset);
    placeCaret(offset);
    if (active_) active_->scrollToOffset(std::min(offset, text_->length()));
}

// ---- Narrowing ----

void OrgEditor::narrow(const std::u16string& id) {
    if (!active_) return;
    std::int64_t caret = std::min(active_->caret(), text_->length());
    std::optional<TextRange> region;
    try {
        if (id == u"org.narrow.subtree" || (id == u"org.narrow.toggle" && !narrowed_))
            region = Narrowing::subtree(caret, text_->text());
        else if (id == u"org.narrow.block")
            region = Narrowing::block(caret, text_->text());
    } catch (const Narrowing::Failure& failure) {
        messageUser(failure.message());
        return;
    } catch (const std::exception&) {
        return;
    }
    narrowed_ = region;
    updateHiddenAndLayout();
    redisplayViews();
    if (!narrowed_) {
        active_->scrollToOffset(caret);
        return;
    }
    std::int64_t lo = narrowed_->start, hi = narrowed_->end;
    placeCaret(std::max(lo, std::min(hi, caret)));
    for (auto* v : views_) {
        if (v == active_) continue;
        std::int64_t c = v->caret();
        if (c < lo || c > hi) v->setCaret(std::clamp(c, lo, hi));
    }
    active_->scrollToOffset(lo);
}

// ---- Sparse trees ----

void OrgEditor::showSparseTree(const std::vector<std::int64_t>& points, std::vector<TextRange> highlights) {
    if (!mode_.org) return;
    FoldState state = foldState();
    for (auto it = state.wrapperFolds.begin(); it != state.wrapperFolds.end();) {
        const auto hidden = wrapperHidden_.find(*it);
        auto holds = [&](std::int64_t p) { return hidden->second.contains(p); };
        bool holdsMatch = hidden && std::any_of(points.begin(), points.end(), holds);
        it = holdsMatch ? state.wrapperFolds.erase(it) : std::next(it);
    }
    sparseHidden_.reset();
    setFolds(state);
    sparseHidden_ = SparseTree::hidden(points, text_->text(), document_.tree());
    std::vector<TextRange> oldHighlights = std::move(highlights_);
    highlights_ = std::move(highlights);
    keepingTopLine([&] {
        updateHiddenAndLayout();
        // Only the highlighted lines change their look; text not styled yet
        // gets its highlights when its chunk is styled.
        restyleHighlightLines(oldHighlights);
        restyleHighlightLines(highlights_);
    });
    redisplayViews();
    caretsOutOfHiddenText();
}

void OrgEditor::leaveSparseTree() {
    if (!sparseHidden_) return;
    std::vector<TextRange> sparse = std::move(*sparseHidden_);
    sparseHidden_.reset();
    HiddenRanges index;
    index.setRanges(sparse);
    const std::u16string& text = text_->text();
    auto entries = Presentation::outline(document_.tree());
    std::set<std::int64_t> open;
    for (const auto& e : entries) {
        if (index.holds(e.start)) continue;
        for (std::int32_t p = e.parent;
             p != OutlineEntry::none && static_cast<std::size_t>(p) < entries.size();
             p = entries[static_cast<std::size_t>(p)].parent)
            open.insert(entries[static_cast<std::size_t>(p)].start);
        std::int64_t lineEnd = lineRange(text, e.start, e.start).end;
        if (lineEnd < e.end && !index.holds(lineEnd)) open.insert(e.start);
    }
    FoldState state;
    for (const auto& e : entries)
        if (!open.count(e.start)) state.folds.insert(e.start);
    state.wrapperFolds = wrapperHidden_.starts();
    setFolds(state);
}

// ---- Highlights ----

void OrgEditor::applyHighlights(TextRange range) {
    if (highlights_.empty()) return;
    auto& store = text_->attributes();
    std::int64_t n = text_->length();
    for (const auto& h : highlights_) {
        if (!h.overlaps(range) || h.end > n) continue;
        std::int64_t s = std::max(h.start, range.start), e = std::min(h.end, range.end);
        store.modify(text_->lines(), n, s, e, [](TextAttributes& a) { a.background = highlightColor; });
    }
}

void OrgEditor::clearHighlights() {
    if (highlights_.empty()) return;
    std::vector<TextRange> old = std::move(highlights_);
    highlights_.clear();
    restyleHighlightLines(old);
}

// ---- Following edits ----

void OrgEditor::mapWrapperFolds(const TextEdit& edit, TextRange near, bool local) {
    if (wrapperHidden_.empty()) return;
    // Every range moves with the text, in place: a large file folds
    // thousands of drawers. Mapped starts stay ascending.
    wrapperHidden_.map(edit);
    if (local) return; // no wrapper begins or ends here
    // Only the wrappers meeting the changed text are looked up again.
    // Asked in ascending order: a file of a million top-level headings with
    // a folded drawer under each can have most of them near an edit.
    Wrappers::StartingCursor cursor(document_.tree());
    const std::size_t before = wrapperHidden_.size();
    wrapperHidden_.refreshNear(near, [&](const WrapperFolds::Entry& e) -> std::optional<TextRange> {
        if (auto w = cursor.starting(e.first)) return w->hidden;
        return std::nullopt;
    });
    // A wrapper the edit unmade takes its start away from one list only.
    if (wrapperHidden_.size() != before) foldStartsChangedIn({near.start, near.end + 1});
}

bool OrgEditor::hasOddLineBreaks(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char16_t c) { return c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; });
}

bool OrgEditor::foldEdgesUntouched(std::int64_t start, std::int64_t end) const {
    // Strictly inside a range or clear of it; an edit at an edge may move the
    // edge otherwise than the mapping does. A hidden range meets the edit
    // otherwise than strictly around it exactly when an edge lies within it.
    if (hidden_.hasEdgeWithin(start, end)) return false;
    // Only a wrapper whose start or range meets the edit can fail that, and
    // those are found by a search.
    auto clear = [&](TextRange r) { return end < r.start || start > r.end || (start > r.start && end < r.end); };
    return !wrapperHidden_.anyNear({start, end}, [&](const WrapperFolds::Entry& e) {
        return !clear({e.first, e.first}) || !clear(e.second);
    });
}

void OrgEditor::foldStateFollowsEdit(const TextEdit& edit, TextRange near, bool local, TextRange changed) {
    folds_.map(edit);
    bodyFolds_.map(edit);
    // Headings come and go only with edits that touch heading or block lines.
    if (!local) {
        const std::size_t before = folds_.size() + bodyFolds_.size();
        pruneHeadingFolds(changed);
        if (folds_.size() + bodyFolds_.size() != before) foldStartsChangedIn(changed);
    }
    mapWrapperFolds(edit, near, local);
    if (narrowed_) narrowed_ = mapRange(*narrowed_, edit);
    if (sparseHidden_) {
        std::vector<TextRange> kept;
        for (const auto& r : *sparseHidden_) {
            TextRange m = mapRange(r, edit);
            if (!m.empty()) kept.push_back(m);
        }
        *sparseHidden_ = std::move(kept);
    }
}

// ---- Keeping the top line ----

void OrgEditor::keepingTopLine(const std::function<void()>& change) {
    OrgTextView* view = active_;
    if (!view) {
        change();
        return;
    }
    // The line at the top of the page and how far into it the page begins,
    // remembered by its text offset, which a display change does not move.
    ViewLayout& layout = view->layout();
    double top = view->scrollTop();
    std::int64_t line = layout.lineAt(std::max(top, 0.0));
    std::int64_t anchor = text_->lines().start(line);
    double delta = top - layout.top(line);
    change();
    if (anchor <= 0) return;
    // The height map answers for every line above, laid out or estimated, so
    // nothing above the anchor has to be styled or laid out to find it again.
    std::int64_t now = text_->lines().line(std::min(anchor, text_->length()));
    ViewLayout& after = view->layout();
    double target = after.top(now) + std::clamp(delta, 0.0, after.height(now));
    view->setScrollTop(target);
}

} // namespace quivane
