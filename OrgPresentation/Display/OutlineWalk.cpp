#include "OrgPresentation/Display/OutlineWalk.h"

#include <algorithm>

namespace quivane::Presentation {

namespace detail {

void pushSections(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> parent,
                  bool isTopLevel, const std::optional<TextRange>& within, std::vector<SectionFrame>& stack) {
    const auto mark = stack.size();
    std::int64_t at = offset;
    for (const auto child : node.children()) {
        const auto start = at;
        at += child.length;
        if (!child.isNode() || child.kind != SyntaxKind::section) continue;
        if (within && !TextRange{start, at}.overlaps(*within)) continue;
        stack.push_back({child.node, start, parent, isTopLevel});
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

std::optional<OutlineSection> describe(const SectionFrame& frame) {
    OutlineSection s;
    s.end = frame.offset + frame.section->length();
    s.parent = frame.parent;
    s.isTopLevel = frame.isTopLevel;
    bool haveHeading = false, haveBodyEnd = false;
    std::int64_t at = frame.offset;
    for (const auto child : frame.section->children()) {
        const auto start = at;
        at += child.length;
        if (!child.isNode()) continue;
        if (child.kind == SyntaxKind::heading && !haveHeading) {
            haveHeading = true;
            s.headingStart = start;
            s.headingEnd = at;
            bool haveStars = false;
            for (const auto part : child.node->children()) {
                if (part.kind == SyntaxKind::stars && !part.isNode() && !haveStars) {
                    haveStars = true;
                    s.level = part.length;
                } else if (part.kind == SyntaxKind::title && part.isNode() && !s.title) {
                    s.title = part.node;
                }
            }
            if (!haveStars) s.level = 1;
        } else if (child.kind == SyntaxKind::section && !haveBodyEnd) {
            haveBodyEnd = true;
            s.bodyEnd = start;
        }
    }
    if (!haveHeading) return std::nullopt;
    if (!haveBodyEnd) s.bodyEnd = s.end;
    return s;
}

} // namespace detail

std::optional<std::int64_t> headingContaining(std::int64_t offset, const OrgTree& tree) {
    const GreenNode* node = tree.green().get();
    std::int64_t base = 0;
    while (node) {
        const GreenNode* next = nullptr;
        std::int64_t at = base;
        for (const auto child : node->children()) {
            const auto start = at;
            at += child.length;
            if (offset < start || offset >= at) continue;
            if (!child.isNode()) return std::nullopt;
            if (child.kind == SyntaxKind::heading) return start;
            if (child.kind != SyntaxKind::section && child.kind != SyntaxKind::zerothSection)
                return std::nullopt;
            next = child.node;
            base = start;
            break;
        }
        node = next;
    }
    return std::nullopt;
}

std::optional<std::int64_t> firstHeadingStart(const OrgTree& tree) {
    std::vector<detail::SectionFrame> stack;
    detail::pushSections(*tree.green(), 0, std::nullopt, true, std::nullopt, stack);
    // Top-level sections come back in document order; the first with a
    // heading holds the first entry.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (const auto s = detail::describe(*it)) return s->headingStart;
    return std::nullopt;
}

} // namespace quivane::Presentation
