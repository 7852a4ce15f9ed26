#pragma once

// What of a document is folded away in the editor, and its headings as an
// outline. Every function here is pure: it takes the parsed document and a
// fold state and returns a new state; the editor owns the current one.
// A heading is named by its start, the offset of its heading line, which is
// also the start of its section.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/Wrappers.h"

namespace quivane {

struct FoldState {
    // Headings whose whole subtree below the heading line is hidden.
    std::set<std::int64_t> folds;
    // Headings whose own body is hidden while their sub-headings stay visible.
    std::set<std::int64_t> bodyFolds;
    // Starts of the drawers and blocks shown folded.
    std::set<std::int64_t> wrapperFolds;

    bool operator==(const FoldState&) const = default;
};

enum class GlobalVisibility { overview, contents, showAll };

struct OutlineEntry {
    std::int64_t start = 0;
    std::int64_t level = 1;             // the heading's star count; 1 without stars
    std::u16string title;               // the title's source text, markup included
    std::int64_t end = 0;               // the end of the heading's section
    std::optional<std::int64_t> parent; // index of the enclosing heading's entry
    bool isTopLevel = false;            // the section is a direct child of the document

    bool operator==(const OutlineEntry&) const = default;
};

namespace Presentation {

// Every heading in document order; a parent always precedes its descendants.
std::vector<OutlineEntry> outline(const OrgTree& tree);

FoldState foldState(GlobalVisibility visibility, const OrgTree& tree);
// Headings of `levels` stars folded, those of fewer stars body-folded.
FoldState foldStateShowingLevels(std::int64_t levels, const OrgTree& tree);

// The words of the "#+STARTUP" lines, in order, as written.
std::vector<std::u16string> startupOptions(const OrgTree& tree);
// The folding the last fold word asks for; nothing without a fold word.
std::optional<FoldState> startupFoldState(const OrgTree& tree);
// Headings' "VISIBILITY" properties in document order, then "ARCHIVE" tags.
FoldState applyVisibilityProperties(FoldState state, const OrgTree& tree);

// The drawers and blocks hidden when the document opens: the caller's
// defaults, changed by the start-up words.
std::vector<Wrapper> startupWrappers(const OrgTree& tree, bool hideDrawers, bool hideBlocks);
std::set<std::int64_t> startupWrapperFolds(const OrgTree& tree, bool hideDrawers, bool hideBlocks);

// Tab on a heading: folded, then its children, then its whole subtree.
FoldState cycle(std::int64_t start, const OrgTree& tree, FoldState state);
// Tab at a position: a drawer or block line toggles that wrapper, a heading
// line cycles the heading; nothing anywhere else.
std::optional<FoldState> cycleAt(std::int64_t position, const OrgTree& tree, FoldState state);
// Shift-Tab: none and showAll go to overview, overview to contents,
// contents to showAll.
std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   const std::set<std::int64_t>& wrapperFolds);
// The same with the tree's wrappers (`Wrappers::all`) already at hand.
std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   const std::set<std::int64_t>& wrapperFolds,
                                                   const std::vector<Wrapper>& wrappers);

FoldState toggleFold(std::int64_t start, const OrgTree& tree, FoldState state);
FoldState openFold(std::int64_t start, const OrgTree& tree, FoldState state);
FoldState hideSubtree(std::int64_t start, FoldState state);

namespace detail {
// The start-up fold state, with the VISIBILITY properties applied when asked,
// from one walk of the outline.
std::optional<FoldState> startupFolds(const OrgTree& tree, bool withProperties);
} // namespace detail

} // namespace Presentation

} // namespace quivane
