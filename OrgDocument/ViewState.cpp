/*
 * Selections and folds are carried across text changes here in two steps. `mapped` moves every
 * offset through the edits, which may leave a fold where nothing foldable starts any more;
 * `pruned` then checks folds against the tree of the new text and drops those. Both return a new
 * state and leave the original alone.
 */
#include "OrgDocument/ViewState.h"

#include <algorithm>

namespace quivane {

namespace {

// Folds that land on the same offset, such as two inside one replaced range, become one.
std::set<std::int64_t> mappedSet(const std::set<std::int64_t>& offsets, const std::vector<TextEdit>& sorted) {
    std::set<std::int64_t> out;
    for (auto p : offsets) out.insert(ViewState::mapOffset(p, sorted));
    return out;
}

template <typename Keep>
std::set<std::int64_t> kept(const std::set<std::int64_t>& offsets, Keep keep) {
    std::set<std::int64_t> out;
    for (auto p : offsets)
        if (keep(p)) out.insert(p);
    return out;
}

} // namespace

ViewState ViewState::mapped(const std::vector<TextEdit>& edits) const {
    std::vector<TextEdit> sorted = edits;
    // `mapOffset` stops at the first edit beyond its position, so it needs the edits in order of
    // start.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.range.start < b.range.start; });
    ViewState out;
    out.selection.reserve(selection.size());
    for (const auto& r : selection) out.selection.push_back({mapOffset(r.start, sorted), mapOffset(r.end, sorted)});
    out.folds = mappedSet(folds, sorted);
    out.bodyFolds = mappedSet(bodyFolds, sorted);
    out.wrapperFolds = mappedSet(wrapperFolds, sorted);
    return out;
}

// `shift` sums the length changes of edits that end before the position. With [2,5) replaced by
// one character and two inserted at 8, position 8 gets a shift of -2 from the first edit, then
// returns 8 - 2 + 2 = 8.
std::int64_t ViewState::mapOffset(std::int64_t p, const std::vector<TextEdit>& sortedEdits) {
    std::int64_t shift = 0;
    for (const auto& e : sortedEdits) {
        const std::int64_t s = e.range.start, end = e.range.end;
        const auto length = static_cast<std::int64_t>(e.replacement.size());
        if (s > p) break;
        if (s == p && s < end) break;
        if (end < p) {
            shift += length - (end - s);
            continue;
        }
        return s + shift + length;
    }
    return p + shift;
}

ViewState ViewState::pruned(const OrgTree& tree, bool wrappers) const {
    if (folds.empty() && bodyFolds.empty() && !(wrappers && !wrapperFolds.empty())) return *this;
    const SyntaxNode root = tree.root();
    ViewState out = *this;
    auto heading = [&](std::int64_t p) { return isHeadingStart(p, root); };
    out.folds = kept(folds, heading);
    out.bodyFolds = kept(bodyFolds, heading);
    if (wrappers) out.wrapperFolds = kept(wrapperFolds, [&](std::int64_t p) { return isWrapperStart(p, root); });
    return out;
}

// Descends through sections only. An offset in body text meets another kind of node and fails
// there, without a search of its contents.
bool ViewState::isHeadingStart(std::int64_t offset, const SyntaxNode& root) {
    std::optional<SyntaxNode> node = root.childContaining(offset);
    while (node) {
        switch (node->kind()) {
        case SyntaxKind::zerothSection:
        case SyntaxKind::section: node = node->childContaining(offset); break;
        case SyntaxKind::heading: return node->offset() == offset;
        default: return false;
        }
    }
    return false;
}

// Wrappers can be nested, so one that contains the offset but starts earlier doesn't end the
// search; it goes on among its children.
bool ViewState::isWrapperStart(std::int64_t offset, const SyntaxNode& root) {
    for (std::optional<SyntaxNode> node = root.childContaining(offset); node; node = node->childContaining(offset)) {
        if (node->offset() > offset) return false;
        switch (node->kind()) {
        case SyntaxKind::drawer:
        case SyntaxKind::propertyDrawer:
        case SyntaxKind::block:
        case SyntaxKind::dynamicBlock:
            if (node->offset() == offset) return true;
            break;
        default: break;
        }
    }
    return false;
}

} // namespace quivane
