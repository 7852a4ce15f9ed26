#pragma once

// One walk over the outline sections of a document, shared by the folding,
// indent and outline functions. It reads green nodes directly (no positioned
// views), keeps its own stack and reads each section's children once, so a
// 10 MB document costs one pass over its sections and nothing for the
// elements inside them.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::Presentation {

// A section that holds a heading, with the facts the display models read.
struct OutlineSection {
    std::int64_t headingStart = 0;      // also the section's start
    std::int64_t headingEnd = 0;        // after the heading line's terminator
    std::int64_t bodyEnd = 0;           // the first sub-section's start, else `end`
    std::int64_t end = 0;               // the section's end
    std::int64_t level = 1;             // star count; 1 without stars
    std::optional<std::int64_t> parent; // visit index of the enclosing section
    bool isTopLevel = false;
    const GreenNode* section = nullptr;
    const GreenNode* heading = nullptr;
};

// The heading's first title node, if it has one.
const GreenNode* titleOf(const GreenNode& heading);

namespace detail {

struct SectionFrame {
    const GreenNode* section;
    std::int64_t offset;
    std::optional<std::int64_t> parent;
    bool isTopLevel;
};

// The facts of one section, pushing its sub-sections (those sharing a
// position with `within`, when given) so that they pop in document order;
// nothing, and nothing pushed, when the section has no heading.
std::optional<OutlineSection> describe(const SectionFrame& frame, std::int64_t index,
                                       const std::optional<TextRange>& within,
                                       std::vector<SectionFrame>& stack);

// Calls f(child, start) for the node children of `node` (which starts at
// `offset`) that share a position with `range`, in text order. The first is
// found by passing whole groups of a large root's sections, so that a window
// of a large tree costs no walk from the start, the first window after an
// edit neither.
template <typename F>
void forEachChildMeeting(const GreenNode& node, std::int64_t offset, TextRange range, F&& f) {
    if (range.empty()) return;
    const auto first = node.childEndingAfter(range.start - offset);
    if (!first) return;
    std::int64_t at = offset + first->offset;
    for (auto it = first->at; it != node.children().end() && at < range.end; ++it) {
        const auto child = *it;
        if (child.isNode() && child.length != 0) f(child.node, at);
        at += child.length;
    }
}

// The document's top-level sections, last first.
std::vector<SectionFrame> topSections(const OrgTree& tree, const std::optional<TextRange>& within);

} // namespace detail

// Calls f(const OutlineSection&) for each section with a heading, in
// document order (a parent before its descendants). A section without a
// heading is skipped with everything inside it. `parent` counts the calls.
template <typename F>
void walkOutline(const OrgTree& tree, F&& f, const std::optional<TextRange>& within = std::nullopt) {
    auto stack = detail::topSections(tree, within);
    std::int64_t visited = 0;
    while (!stack.empty()) {
        const auto frame = stack.back();
        stack.pop_back();
        if (const auto section = detail::describe(frame, visited, within, stack)) {
            ++visited;
            f(*section);
        }
    }
}

// The start of the heading whose heading line holds the offset, found by
// descending through the sections that contain it; nothing elsewhere.
std::optional<std::int64_t> headingContaining(std::int64_t offset, const OrgTree& tree);

// The start of the first outline entry, if the document has one.
std::optional<std::int64_t> firstHeadingStart(const OrgTree& tree);

} // namespace quivane::Presentation
