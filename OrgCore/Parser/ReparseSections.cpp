#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/ReparseContext.h"

// The section strategies of the incremental parser: the top-level sections
// around an edit parsed again, keeping what the edit cannot change.
namespace quivane::Reparse {

namespace {

// The level of a section: the number of stars of its heading.
std::int64_t headingLevel(const GreenNode& n) {
    for (const auto c : n.children()) {
        if (!c.isNode() || c.kind != SyntaxKind::heading) continue;
        for (const auto t : c.node->children())
            if (!t.isNode() && t.kind == SyntaxKind::stars) return t.length;
        return 0;
    }
    return 0;
}

// Whether a run of re-parsed top-level sections ends before the next old
// section: a last section of lower level would take that one in.
bool endsRun(const GreenNode& root, const GreenNode& next) {
    if (root.childCount() == 0) return true;
    const auto last = root.childAt(root.childCount() - 1);
    if (!last.isNode() || last.kind != SyntaxKind::section) return true;
    return headingLevel(*last.node) >= headingLevel(next);
}

} // namespace

// A shortcut of the section strategy for the common "* A" made "** A": when
// the edited line starts the top-level section right after P, and its new
// text parses alone into sections that are all deeper than P, the first of
// which attaches to P itself (P's last subsection, if any, is at least as
// deep), and the next top-level section closes P, the full parse puts
// exactly those sections at the end of P. P's own text is not parsed again.
std::optional<OrgTree> ReparseContext::demotedIntoPrevious(const OrgTree& tree, std::size_t first, const Entry& p,
                                                           std::size_t o, const std::optional<Entry>& next) const {
    if (!p.isNode(SyntaxKind::section) || o != first + 2) return std::nullopt;
    const auto a = rootEntryAt(tree, first + 1);
    if (!a || !a->isNode(SyntaxKind::section) || a->offset != ls_) return std::nullopt;
    const GreenNode& previous = *p.child.node;
    const std::int64_t level = headingLevel(previous);
    if (level <= 0 || (next && (!next->child.isNode() || headingLevel(*next->child.node) > level))) return std::nullopt;
    const std::int64_t e = next ? next->offset + delta_ : newSize();
    const std::u16string text = newSlice(a->offset, e);
    const GreenNodePtr alone = Parser::withSettings(text, tree.sharedSettings()).run().green();
    // Each top-level section of the new text is deeper than P, so each one
    // closes the one before it and attaches to P, in order.
    if (alone->childCount() == 0) return std::nullopt;
    for (const auto c : alone->children())
        if (!c.isNode() || c.kind != SyntaxKind::section || headingLevel(*c.node) <= level) return std::nullopt;
    const std::int64_t deeper = headingLevel(*alone->childAt(0).node);
    const auto last = previous.childAt(previous.childCount() - 1);
    if (last.isNode() && last.kind == SyntaxKind::section && headingLevel(*last.node) < deeper) return std::nullopt;

    GreenBuilder merged;
    merged.start(SyntaxKind::section);
    for (const auto c : previous.children()) append(merged, c);
    for (const auto c : alone->children()) append(merged, c);
    merged.finish();
    const Elements with{GreenElement(merged.takeRoot())};
    return OrgTree(replacingRootChildren(tree, first, next ? std::optional(o) : std::nullopt, with), tree.sharedSettings());
}

// Lines edited at the end of a long section, most often a heading typed
// there (M-RET at the end of the text): a heading line ends every element
// above it, and a paragraph after a blank line starts whatever the lines
// after it hold, so the sections around the edit keep every child before
// that point (the boundary) and only the text from it to the next old
// top-level section is parsed again. That text's elements before its first
// heading go at the end of the innermost section, and each of its sections
// goes into the deepest open section of lower level, as a full parse puts them.
std::optional<OrgTree> ReparseContext::keptSectionPrefix(const OrgTree& tree, std::size_t first, const Entry& s,
                                                         std::size_t o, const std::optional<Entry>& next) const {
    if (!s.isNode(SyntaxKind::section) || ls_ <= s.offset) return std::nullopt;
    struct Open {
        const GreenNode* node;
        std::size_t kept;
        std::int64_t level;
        Elements tail;
    };
    std::vector<Open> open;
    const GreenNode* node = s.child.node;
    std::int64_t offset = s.offset;
    // Down through the sections that hold the line ending before the edited
    // line (new lines below a subsection belong to it), to the element that
    // holds it.
    std::optional<GreenNode::Located> at;
    for (;;) {
        if (headingLevel(*node) <= 0) return std::nullopt;
        at = node->childEndingAfter(ls_ - 1 - offset);
        if (!at) return std::nullopt;
        const auto c = at->child();
        if (!c.isNode() || c.kind != SyntaxKind::section) break;
        open.push_back({node, at->index, headingLevel(*node), {}});
        node = c.node;
        offset += at->offset;
    }
    // An inline task's end line closes the task above it, however far up.
    for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()})
        for (const auto& l : *lines)
            if (l.cls.is(Kind::inlineTask) || l.cls.is(Kind::inlineTaskEnd)) return std::nullopt;
    const bool newHeading = !newSpanClasses().empty() && newSpanClasses().front().cls.is(Kind::heading);
    std::size_t kept = at->index + 1;
    std::int64_t b = ls_;
    if (offset + at->offset + at->child().length != ls_ || !newHeading) {
        // Else the paragraph before the edited line is parsed again when the
        // line above it is blank: the element before it ended there whatever
        // the paragraph's lines become.
        const auto c = at->child();
        const std::int64_t cStart = offset + at->offset;
        if (!c.isNode() || c.kind != SyntaxKind::paragraph || at->index == 0) return std::nullopt;
        const auto above = classes(oldSlice(lineStartOld(cStart - 1), cStart));
        if (above.size() != 1 || !above[0].cls.is(Kind::blank)) return std::nullopt;
        kept = at->index;
        b = cStart;
    }
    open.push_back({node, kept, headingLevel(*node), {}});
    const std::int64_t e = next ? next->offset + delta_ : newSize();
    if (b >= e) return std::nullopt;
    const std::u16string text = newSlice(b, e);
    const std::size_t nl = text.find(u'\n');
    const auto firstLine = classes(SV(text).substr(0, nl == SV::npos ? text.size() : nl + 1));
    if (firstLine.empty()) return std::nullopt;
    const LineClass& head = firstLine[0].cls;
    // A paragraph's first line parses alone as it did, save the lines that
    // the start of a text reads otherwise.
    if (b != ls_ && (head.is(Kind::blank) || head.is(Kind::comment) || head.is(Kind::planning) ||
                     head.is(Kind::heading) || opensPropertiesLine(firstLine[0])))
        return std::nullopt;
    // A begin line above the boundary that pairs with an end line below it,
    // before or after the edit, shapes elements that are kept.
    // The lines below are read first: at the text's end there are none.
    const auto [stretchStart, stretchEnd] = headingStretch(tree);
    if (b < stretchEnd && anyMayPair(oldSlice(b, stretchEnd), true, alphabetical_) &&
        anyMayPair(oldSlice(stretchStart, b), false, alphabetical_)) {
        const SV stretch = oldSlice(stretchStart, stretchEnd);
        const auto lines = splitRawLines(stretch);
        std::vector<ClassifiedLine> info;
        info.reserve(lines.size());
        std::int64_t above = 0;
        for (const auto& l : lines) {
            info.push_back(classifyLine(l, alphabetical_));
            if (stretchStart + (l.content().data() - stretch.data()) < b) ++above;
        }
        const BlockEnds ends = Parser::matchEnds(info, lines);
        for (std::int64_t k = 0; k < above; ++k)
            if (const auto end = ends.find(k); end && *end >= above) return std::nullopt;
    }
    if (pairCrosses(tree, b)) return std::nullopt;
    const GreenNodePtr alone = Parser::withSettings(text, tree.sharedSettings()).run().green();
    Elements with;
    const auto close = [&] {
        Open top = std::move(open.back());
        open.pop_back();
        GreenNodePtr made = top.node->replacingChildren(top.kept, top.node->childCount(), top.tail);
        (open.empty() ? with : open.back().tail).push_back(GreenElement(std::move(made)));
    };
    std::int64_t lowest = open.front().level;
    for (const auto c : alone->children()) {
        if (!c.isNode()) return std::nullopt;
        if (c.kind == SyntaxKind::zerothSection) {
            if (!with.empty() || open.empty()) return std::nullopt;
            for (const auto z : c.node->children()) open.back().tail.push_back(elementOf(z));
            continue;
        }
        if (c.kind != SyntaxKind::section) return std::nullopt;
        const std::int64_t level = headingLevel(*c.node);
        if (level <= 0) return std::nullopt;
        lowest = std::min(lowest, level);
        while (!open.empty() && open.back().level >= level) close();
        (open.empty() ? with : open.back().tail).push_back(elementOf(c));
    }
    // The next old section must stay out of every section left open.
    if (next && (!next->child.isNode() || headingLevel(*next->child.node) > lowest)) return std::nullopt;
    while (!open.empty()) close();
    return OrgTree(replacingRootChildren(tree, first, next ? std::optional(o) : std::nullopt, with), tree.sharedSettings());
}

std::optional<OrgTree> ReparseContext::reparseSections(const OrgTree& tree) const {
    const GreenNode* root = tree.green().get();
    // When the edited line is the first line of a top-level section, the
    // section before it is parsed again too.
    const std::int64_t h = ls_ > 0 ? ls_ - 1 : 0;
    const auto holding = childEndingAfter(tree, root, 0, h);
    if (!holding || holding->second.offset > h) return std::nullopt;
    const std::size_t first = holding->first;
    const std::int64_t start = holding->second.offset;
    // The first child that starts after the edit.
    std::optional<Entry> next;
    std::size_t o = 0;
    if (const auto at = childEndingAfter(tree, root, 0, hi_)) {
        o = at->first;
        next = at->second;
        if (next->offset <= hi_) next = rootEntryAt(tree, ++o);
    }
    if (auto spliced = demotedIntoPrevious(tree, first, holding->second, o, next)) return spliced;
    if (auto kept = keptSectionPrefix(tree, first, holding->second, o, next)) return kept;
    GreenNodePtr reparsed;
    for (;;) {
        const std::int64_t e = next ? next->offset + delta_ : newSize();
        const std::u16string text = newSlice(start, e);
        reparsed = Parser::withSettings(text, tree.sharedSettings()).run().green();
        if (!next || !next->child.isNode() || endsRun(*reparsed, *next->child.node)) break;
        // The last re-parsed section swallows the next old ones up to the
        // first whose level it does not exceed: go there at once, so that a
        // long run costs one more parse and not one per section.
        const auto last = reparsed->childAt(reparsed->childCount() - 1);
        const std::int64_t level = headingLevel(*last.node);
        do {
            next = rootEntryAt(tree, ++o);
        } while (next && next->child.isNode() && headingLevel(*next->child.node) > level);
    }
    Elements with;
    for (const auto r : reparsed->children()) with.push_back(elementOf(r));
    return OrgTree(replacingRootChildren(tree, first, next ? std::optional(o) : std::nullopt, with), tree.sharedSettings());
}

} // namespace quivane::Reparse
