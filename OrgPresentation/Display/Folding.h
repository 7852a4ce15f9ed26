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
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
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

// A heading's title as an outline entry holds it: a shared reference to the
// title's node in the tree the outline was read from, not a copy of its text.
// A large file's outline is made again after edits while the one on screen
// is still held, and copied titles were most of both lists (a 200 MB file
// has hundreds of thousands of headings); the sections no edit touched keep
// their nodes, so the two lists share those titles with each other and with
// the tree. The text is read only where a row is drawn or compared. A title
// made from text (a list made by hand) is a node of its own.
class OutlineTitle {
  public:
    OutlineTitle() = default;
    OutlineTitle(std::u16string_view text);
    OutlineTitle(const std::u16string& text) : OutlineTitle(std::u16string_view(text)) {}
    OutlineTitle(const char16_t* text) : OutlineTitle(std::u16string_view(text)) {}
    // The title node of a heading; null for a heading without a title.
    static OutlineTitle of(const GreenNode* title);

    // The title's source text, markup included.
    std::u16string text() const;
    std::int64_t length() const { return node_ ? node_->length() : 0; }
    bool empty() const { return length() == 0; }

    // Equal texts, however the titles were made.
    bool operator==(const OutlineTitle& other) const;
    bool operator==(std::u16string_view text) const;
    bool operator==(const std::u16string& text) const { return *this == std::u16string_view(text); }
    bool operator==(const char16_t* text) const { return *this == std::u16string_view(text); }

  private:
    GreenNodePtr node_;
};

// One heading of an outline. A large file's outline has hundreds of
// thousands of entries and is held while the next one is made, so an entry
// is 24 bytes: its offsets in 32 bits (a text the program opens has fewer
// than 2^31 units, and one grown past that is refused, CompactRange.h), the
// parent's index in 32 bits too (an outline has fewer entries than its text
// has units), `none` for a heading without one, and the level and the flag
// sharing a word (a level is below the text's length, so 31 bits hold any).
struct OutlineEntry {
    static constexpr std::int32_t none = -1;

    OutlineTitle title;
    std::int32_t start = 0;
    std::int32_t end = 0;         // the end of the heading's section
    std::int32_t parent = none;   // index of the enclosing heading's entry
    bool isTopLevel : 1 = false;  // the section is a direct child of the document
    std::uint32_t level : 31 = 1; // the heading's star count; 1 without stars

    OutlineEntry() = default;
    OutlineEntry(std::int64_t start, std::int64_t level, OutlineTitle title, std::int64_t end,
                 std::optional<std::int64_t> parent, bool isTopLevel);

    bool operator==(const OutlineEntry&) const = default;
};
static_assert(sizeof(OutlineEntry) == 24);

namespace Presentation {

// Every heading in document order; a parent always precedes its descendants.
std::vector<OutlineEntry> outline(const OrgTree& tree);
// The same list for `tree` made from `previous`, the outline of the tree
// whose root is `previousRoot`: the entries of the top-level sections both
// roots share at their start and end are kept (those after the change moved
// by its length), and only the sections between them are walked, so a key
// in a file of millions of headings costs the sections it changed, not a
// walk of all of them.
std::vector<OutlineEntry> outline(const OrgTree& tree, const GreenNode& previousRoot,
                                  const std::vector<OutlineEntry>& previous);

FoldState foldState(GlobalVisibility visibility, const OrgTree& tree);

// The heading folds of a global visibility as ascending lists, the form the
// editor keeps them in: a file of millions of headings made them into sets
// and back at every S-TAB. Show all folds none and walks nothing; the
// overview reads the document's top-level sections alone.
struct HeadingFolds {
    std::vector<std::int64_t> folds;
    std::vector<std::int64_t> bodyFolds;
};
HeadingFolds headingFolds(GlobalVisibility visibility, const OrgTree& tree);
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

// The heading at `start` with its subtree, from its heading line to its
// section's end; nothing when no heading starts there. The commands on one
// heading below change the folds within that range alone.
std::optional<TextRange> subtreeRange(std::int64_t start, const OrgTree& tree);
// Tab on a heading: folded, then its children, then its whole subtree.
FoldState cycle(std::int64_t start, const OrgTree& tree, FoldState state);
// Tab at a position: a drawer or block line toggles that wrapper, a heading
// line cycles the heading; nothing anywhere else.
std::optional<FoldState> cycleAt(std::int64_t position, const OrgTree& tree, FoldState state);
// Shift-Tab: none and showAll go to overview, overview to contents,
// contents to showAll. The wrapper folds are taken by value, as the new
// state keeps them: a large file folds hundreds of thousands of drawers.
std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   std::set<std::int64_t> wrapperFolds);
// The same with the tree's wrappers (`Wrappers::all`) already at hand.
std::pair<GlobalVisibility, FoldState> cycleGlobal(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                                   std::set<std::int64_t> wrapperFolds,
                                                   const std::vector<Wrapper>& wrappers);

// The visibility S-TAB goes to from `from`.
GlobalVisibility nextGlobalVisibility(std::optional<GlobalVisibility> from);
// What S-TAB from `from` does to the folded drawers and blocks, given the
// tree's wrappers: from contents every block opens (`opened`, ascending
// starts); from any other state the drawers above the first heading (a
// file's property drawer) fold with the outline (`folded`). The rest keep
// their state.
struct GlobalWrapperChange {
    std::vector<std::int64_t> opened;
    std::vector<Wrapper> folded;
};
GlobalWrapperChange globalWrapperChange(std::optional<GlobalVisibility> from, const OrgTree& tree,
                                        const std::vector<Wrapper>& wrappers);
// Of all the wrappers of the tree, those globalWrapperChange can open or
// fold (the blocks, and the drawers before the first heading), in their
// order: what an editor keeps between global cycles of one tree, instead of
// every drawer of a large file.
std::vector<Wrapper> globalCycleWrappers(const OrgTree& tree);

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
