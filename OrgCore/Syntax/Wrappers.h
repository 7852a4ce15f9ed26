#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// A multi-line drawer, property drawer, block or dynamic block seen as
// something the editor can fold: its first line stays visible, the rest
// through its closing line can be hidden.
struct Wrapper {
    enum class Kind { drawer, block };

    Kind kind = Kind::drawer;
    std::int64_t start = 0;     // the start of the node's first line
    std::int64_t closeLine = 0; // the start of its closing line
    // From the start of the second line to one unit past the closing line's
    // visible text when the node goes on after it: its line feed, or its
    // first trailing blank; a CR LF right after the text is taken whole.
    TextRange hidden;

    bool operator==(const Wrapper&) const = default;
};

namespace Wrappers {

// Every wrapper of the document in document order, found below container
// nodes only (sections, drawers, blocks, lists, items, footnote definitions).
std::vector<Wrapper> all(const OrgTree& tree);
// The same, of those `keep` holds for alone (it may be called on several
// threads at once): a large file has a drawer under nearly every one of its
// millions of headings, and the list of them all is tens of megabytes.
std::vector<Wrapper> all(const OrgTree& tree, const std::function<bool(const Wrapper&)>& keep);

// The outermost wrapper whose node starts exactly at the offset.
std::optional<Wrapper> starting(std::int64_t offset, const OrgTree& tree);

// `starting` for many offsets of one tree asked mostly in ascending order:
// the top-level child that holds an offset is found by stepping on from the
// last one rather than from the root each time, so that looking up the
// drawers near an edit that reaches across a file of a million top-level
// headings costs the children stepped over once, not once a lookup.
class StartingCursor {
public:
    explicit StartingCursor(const OrgTree& tree);
    // The same answer as Wrappers::starting(offset, tree).
    std::optional<Wrapper> starting(std::int64_t offset);

private:
    GreenNodePtr root_;
    GreenNode::Iterator child_;
    std::int64_t childStart_ = 0;
    bool placed_ = false;
};

// The innermost wrapper on whose first line or closing line the offset lies.
std::optional<Wrapper> toggleable(std::int64_t offset, const OrgTree& tree);

} // namespace Wrappers

} // namespace quivane
