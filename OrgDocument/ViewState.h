#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// How one document is shown apart from its text: the selection and the
// folded headings, heading bodies, drawers and blocks, all as offsets that
// have to follow every change of the text.
struct ViewState {
    std::vector<TextRange> selection;
    std::set<std::int64_t> folds;        // headings folded
    std::set<std::int64_t> bodyFolds;    // headings whose body is folded
    std::set<std::int64_t> wrapperFolds; // drawers and blocks folded

    bool operator==(const ViewState&) const = default;

    // Every position moved through edits made against the text before the
    // change (in any order; they do not overlap).
    ViewState mapped(const std::vector<TextEdit>& edits) const;
    // Drops folds that no longer start a heading in the tree, and, when
    // `wrappers` is set, wrapper folds where no drawer or block starts.
    ViewState pruned(const OrgTree& tree, bool wrappers) const;

    // An offset moved through edits sorted by start: a position in front of
    // a replaced range stays in front of it; one at an insertion point, inside
    // or at the end of a replaced range ends after the replacement.
    static std::int64_t mapOffset(std::int64_t offset, const std::vector<TextEdit>& sortedEdits);
    static bool isHeadingStart(std::int64_t offset, const SyntaxNode& root);
    // Whether a drawer or block node begins exactly at the offset.
    static bool isWrapperStart(std::int64_t offset, const SyntaxNode& root);
};

} // namespace quivane
