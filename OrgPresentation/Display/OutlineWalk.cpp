#include "OrgPresentation/Display/OutlineWalk.h"

#include <algorithm>

namespace quivane::Presentation {

const GreenNode* titleOf(const GreenNode& heading) {
    for (const auto part : heading.children())
        if (part.isNode() && part.kind == SyntaxKind::title) return part.node;
    return nullptr;
}

namespace detail {

std::optional<OutlineSection> describe(const SectionFrame& frame, std::int64_t index,
                                       const std::optional<TextRange>& within,
                                       std::vector<SectionFrame>& stack) {
    OutlineSection s;
    s.section = frame.section;
    s.end = frame.offset + frame.section->length();
    s.parent = frame.parent;
    s.isTopLevel = frame.isTopLevel;
    // The heading opens its section.
    std::int64_t at = frame.offset;
    for (const auto child : frame.section->children()) {
        if (child.isNode() && child.kind == SyntaxKind::heading) {
            s.heading = child.node;
            s.headingStart = at;
            s.headingEnd = at + child.length;
            break;
        }
        at += child.length;
    }
    if (!s.heading) return std::nullopt;
    // The stars come first, so the loop stops before touching the title node.
    for (const auto part : s.heading->children()) {
        if (!part.isNode() && part.kind == SyntaxKind::stars) {
            s.level = part.length;
            break;
        }
    }
    // Sub-sections close their section (nothing follows them), so reading
    // from the end finds them all without touching the elements of the body.
    std::int64_t end = s.end;
    frame.section->forEachChildFromEnd([&](const GreenNode::Child& child) {
        if (!child.isNode() || child.kind != SyntaxKind::section) return false;
        const TextRange range{end - child.length, end};
        end = range.start;
        if (!within || range.overlaps(*within)) stack.push_back({child.node, range.start, index, false});
        return true;
    });
    s.bodyEnd = end;
    return s;
}

std::vector<SectionFrame> topSections(const OrgTree& tree, const std::optional<TextRange>& within) {
    std::vector<SectionFrame> stack;
    if (within) {
        forEachChildMeeting(*tree.green(), 0, *within, [&](const GreenNode* node, std::int64_t start) {
            if (node->kind() == SyntaxKind::section) stack.push_back({node, start, std::nullopt, true});
        });
    } else {
        std::int64_t at = 0;
        for (const auto child : tree.green()->children()) {
            const auto start = at;
            at += child.length;
            if (child.isNode() && child.kind == SyntaxKind::section)
                stack.push_back({child.node, start, std::nullopt, true});
        }
    }
    std::reverse(stack.begin(), stack.end());
    return stack;
}

} // namespace detail

std::optional<std::int64_t> headingContaining(std::int64_t offset, const OrgTree& tree) {
    const GreenNode* node = tree.green().get();
    std::int64_t base = 0;
    while (node) {
        // Found through the groups of a large root's sections, not by a walk
        // from the first.
        const auto found = node->childEndingAfter(offset - base);
        if (!found) return std::nullopt;
        const auto child = found->child();
        const std::int64_t start = base + found->offset;
        if (start > offset || !child.isNode()) return std::nullopt;
        if (child.kind == SyntaxKind::heading) return start;
        if (child.kind != SyntaxKind::section && child.kind != SyntaxKind::zerothSection) return std::nullopt;
        node = child.node;
        base = start;
    }
    return std::nullopt;
}

std::optional<std::int64_t> firstHeadingStart(const OrgTree& tree) {
    // Top-level sections come in document order; the first with a heading
    // holds the first entry. They are read from the first on, not all
    // listed first: a large file has millions.
    std::vector<detail::SectionFrame> ignored;
    std::int64_t at = 0;
    for (const auto child : tree.green()->children()) {
        const std::int64_t start = at;
        at += child.length;
        if (!child.isNode() || child.kind != SyntaxKind::section) continue;
        ignored.clear();
        if (const auto s = detail::describe({child.node, start, std::nullopt, true}, 0, std::nullopt, ignored))
            return s->headingStart;
    }
    return std::nullopt;
}

} // namespace quivane::Presentation
