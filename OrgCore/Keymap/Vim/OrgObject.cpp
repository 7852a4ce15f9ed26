/*
 * Turns a key pressed in an Org buffer into a text range at the caret. orgObject parses the whole
 * text on each call, stores the chain of syntax nodes that hold the caret, outermost first, and
 * picks a range from it. Keys j and k yield an empty range marking a target; R, E and r select a
 * section, an element or a greater element; other keys try an inline object and fall back to the
 * element. The chain must be filled right after Org is built, since the motions and the parent
 * lookup read it.
 */
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "OrgCore/Keymap/Vim/VimBuffer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::Vim {

namespace {

using K = SyntaxKind;

// Kinds that atPoint strips from a node chain, so that its last entry is an element. Headings are
// among them, which makes a caret on a heading resolve to the section that owns it.
const std::unordered_set<K>& nonElementKinds() {
    static const std::unordered_set<K> s{
        K::title,         K::heading,          K::bold,           K::italic,        K::underline,
        K::strikeThrough, K::verbatim,         K::code,           K::link,          K::linkDescription,
        K::timestamp,     K::footnoteReference, K::statisticsCookie, K::target,     K::radioTarget,
        K::macro,         K::inlineSourceBlock, K::latexFragment, K::lineBreak,     K::superscript,
        K::subscript,     K::entity,           K::tableCell,      K::nodeProperty,  K::citation,
        K::citationReference, K::exportSnippet, K::inlineBabelCall, K::itemTag};
    return s;
}

// Kinds the inline object search may select. Link descriptions and table cells are left out
// although they are no elements either, so a caret in a description selects the whole link.
const std::unordered_set<K>& objectKinds() {
    static const std::unordered_set<K> s{
        K::bold,          K::italic,           K::underline,      K::strikeThrough, K::verbatim,
        K::code,          K::link,             K::timestamp,      K::footnoteReference, K::statisticsCookie,
        K::target,        K::radioTarget,      K::macro,          K::inlineSourceBlock, K::latexFragment,
        K::entity,        K::superscript,      K::subscript,      K::citation,      K::citationReference,
        K::exportSnippet, K::inlineBabelCall};
    return s;
}

// Kinds whose children can leave gaps, such as blank lines, where the caret is inside the
// container but in none of its children.
bool isContainer(K k) { return k == K::zerothSection || k == K::section || k == K::plainList || k == K::item; }

// A selectable stretch. `end` may run past the syntax node over blank lines, `contents` is the
// inner part if one is known, `block` means the inner part lies between the first and last lines,
// and `node` is empty for a section body, which has no node of its own.
struct Element {
    std::int64_t begin = 0, end = 0;
    std::optional<Range> contents;
    bool greater = false, block = false;
    std::optional<SyntaxNode> node;
};

struct Org {
    const Buffer& b;
    OrgTree tree;
    std::int64_t caret;
    std::vector<SyntaxNode> path;

    std::int64_t endOf(const SyntaxNode& n) const { return n.range().end; }
    // Dereferences unchecked, so p must lie inside the text; callers compare with the length
    // first.
    char16_t at(std::int64_t p) const { return *b.charAt(p); }

    // Walks down from the root, taking at each level the first child with offset <= p < end. The
    // root itself is not in the result, and at the very end of the text no child matches, so the
    // chain is empty.
    std::vector<SyntaxNode> look(std::int64_t p) const {
        std::vector<SyntaxNode> out;
        SyntaxNode n = tree.root();
        for (;;) {
            std::optional<SyntaxNode> next;
            for (auto& c : n.children())
                if (endOf(c) > p && c.offset() <= p) {
                    next = c;
                    break;
                }
            if (!next)
                break;
            out.push_back(*next);
            n = *next;
        }
        return out;
    }

    // Cuts blanks and line feeds off the end, then takes one line feed back if it directly follows
    // the remaining text: "ab\n\n" from 0 to 4 shrinks to 2 and returns 3. The result can be hi +
    // 1 when the range stopped just before its line feed. A range of nothing but blanks returns
    // lo.
    std::int64_t trimmed(std::int64_t lo, std::int64_t hi) const {
        while (hi > lo) {
            char16_t c = at(hi - 1);
            if (c != u' ' && c != u'\t' && c != u'\n')
                break;
            --hi;
        }
        if (hi <= lo)
            return lo;
        return hi < b.length() && at(hi) == u'\n' ? hi + 1 : hi;
    }

    bool blankLineAt(std::int64_t s) const {
        auto e = b.lineEnd(s);
        for (auto i = s; i < e; ++i)
            if (at(i) != u' ' && at(i) != u'\t')
                return false;
        return true;
    }

    // Builds the element for a node: the end grows over following blank lines, then the kind
    // decides the contents and whether it counts as greater.
    Element element(const SyntaxNode& n) const {
        Element e;
        e.begin = n.offset();
        auto nodeEnd = endOf(n);
        auto parent = n.parent();
        // Blank lines are taken no further than the parent's end, so an element never reaches out
        // of its parent.
        auto cap = parent ? endOf(*parent) : b.length();
        e.end = nodeEnd;
        while (e.end < cap && b.lineStart(e.end) == e.end && blankLineAt(e.end)) {
            auto next = b.lineFullEnd(e.end);
            if (next == b.lineEnd(e.end) || next > cap)
                break; // a last blank line without terminator stays out
            e.end = next;
        }
        switch (n.kind()) {
        case K::section: {
            // The contents start below the heading line. The minimum covers a heading that ends
            // the section without a line below it; contents then stay unset.
            auto s = std::min(b.lineFullEnd(e.begin), nodeEnd);
            auto t = trimmed(s, nodeEnd);
            if (t > s)
                e.contents = Range{s, t};
            e.greater = true;
            break;
        }
        case K::propertyDrawer: case K::drawer: case K::plainList: case K::table: case K::dynamicBlock:
        case K::footnoteDefinition: case K::inlineTask:
            e.contents = Range{e.begin, trimmed(e.begin, nodeEnd)};
            e.greater = true;
            break;
        case K::paragraph:
            e.contents = Range{e.begin, trimmed(e.begin, nodeEnd)};
            break;
        case K::item: {
            // With no child besides bullet, checkbox and tag, the contents are an empty range at
            // the item's end.
            auto s = nodeEnd;
            for (auto& c : n.children())
                if (c.kind() != K::bullet && c.kind() != K::checkbox && c.kind() != K::itemTag) {
                    s = c.offset();
                    break;
                }
            e.contents = Range{s, trimmed(s, nodeEnd)};
            e.greater = true;
            break;
        }
        case K::block: {
            e.block = true;
            // The block's type is read from its first line in lower case, so "#+BEGIN_SRC c"
            // matches the src prefix and is not greater, while a quote block matches none and
            // stays greater.
            auto first = b.substring({e.begin, b.lineEnd(e.begin)});
            std::transform(first.begin(), first.end(), first.begin(),
                           [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; });
            e.greater = true;
            for (auto kind : {u"src", u"example", u"export", u"verse", u"comment"})
                if (first.starts_with(std::u16string(u"#+begin_") + kind))
                    e.greater = false;
            break;
        }
        case K::latexEnvironment:
            // Marking it as a block makes innerRange drop the first and last lines; it does not
            // become a greater element.
            e.block = true;
            break;
        default:
            break;
        }
        e.node = n;
        return e;
    }

    // Gives the body of a section: what lies between its heading line and its first subsection.
    // The result has no node, and a section with nothing there gives no element at all.
    std::optional<Element> section(const SyntaxNode& n) const {
        auto nodeEnd = endOf(n);
        auto s = n.kind() == K::zerothSection ? n.offset() : std::min(b.lineFullEnd(n.offset()), nodeEnd);
        auto g = nodeEnd;
        for (auto& c : n.children())
            if (c.kind() == K::section && c.offset() >= s) {
                g = c.offset();
                break;
            }
        if (s >= g)
            return std::nullopt;
        Element e;
        e.begin = s;
        e.end = g;
        e.contents = Range{s, trimmed(s, g)};
        e.greater = true;
        return e;
    }

    // Goes one level up. Elements directly in a section get the section body first, and from that
    // body the next step is the section with its heading.
    std::optional<Element> parent(const Element& e) const {
        if (e.node) {
            auto p = e.node->parent();
            if (!p || p->kind() == K::document)
                return std::nullopt;
            if (p->kind() == K::zerothSection || (p->kind() == K::section && e.node->kind() != K::section))
                return section(*p);
            return element(*p);
        }
        // A section body has no node to ask, so the caret's chain is searched from the inside out
        // for a section that starts before the body.
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            if (it->kind() == K::section && it->offset() < e.begin)
                return element(*it);
        return std::nullopt;
    }

    bool hasHeading(const std::vector<SyntaxNode>& p) const {
        return std::any_of(p.begin(), p.end(), [](auto& n) { return n.kind() == K::heading; });
    }

    // Finds the innermost element for a node chain. `at` must be the offset the chain was looked
    // up for, because gaps between children are judged by it.
    std::optional<Element> atPoint(const std::vector<SyntaxNode>& full, std::int64_t at) const {
        std::vector<SyntaxNode> p;
        for (auto& n : full)
            if (!nonElementKinds().contains(n.kind()))
                p.push_back(n);
        bool heading = hasHeading(full);
        if (heading) {
            // On a heading everything below the innermost section is dropped. base() points just
            // behind the section found, so that section becomes the last entry and its body is
            // returned.
            auto it = std::find_if(p.rbegin(), p.rend(), [](auto& n) { return n.kind() == K::section; });
            if (it != p.rend())
                p.erase(it.base(), p.end());
        }
        if (p.empty())
            return std::nullopt;
        SyntaxNode n = p.back();
        bool tookChild = false;
        if (isContainer(n.kind()) && !heading) {
            auto kids = n.children();
            bool inside = std::any_of(kids.begin(), kids.end(),
                                      [&](auto& c) { return c.offset() <= at && at < endOf(c); });
            // In a gap the last child that ends at or before the caret is taken. With a paragraph
            // at 0 to 5 and a blank line at 5, a caret at 5 still gives the paragraph.
            if (!inside)
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    if (endOf(*it) <= at && it->kind() != K::bullet && it->kind() != K::heading) {
                        n = *it;
                        tookChild = true;
                        break;
                    }
        }
        if (!tookChild && (n.kind() == K::zerothSection || n.kind() == K::section))
            return section(n);
        // A first item or row that starts where its list or table starts stands for the whole list
        // or table; later ones stand for themselves.
        if (auto par = n.parent(); par && par->offset() == n.offset() &&
                                   ((n.kind() == K::item && par->kind() == K::plainList) ||
                                    (n.kind() == K::tableRow && par->kind() == K::table)))
            n = *par;
        return element(n);
    }

    Range innerRange(const Element& e) const {
        if (e.block) {
            // For "#+begin_src\nx\n#+end_src\n" the last line starts at 14 and the second at 12,
            // giving 12 to 14, which is "x\n". The minimum below keeps a one-line block from
            // yielding a reversed range.
            auto lastLine = b.lineStart(std::max(e.begin, trimmed(e.begin, e.end) - 1));
            auto second = std::min(b.lineEnd(e.begin) + 1, e.end);
            return {std::min(lastLine, second), lastLine};
        }
        if (e.contents)
            return *e.contents;
        // Without known contents the inner part is the text less its trailing blank lines and
        // final line feed.
        auto t = trimmed(e.begin, e.end);
        if (t > e.begin && at(t - 1) == u'\n')
            --t;
        return {e.begin, t};
    }

    // The level is the number of stars at the line's start. They must be followed by a blank or
    // the line's end, so "** x" gives 2 and "**x**" gives nothing.
    std::optional<std::int64_t> headingLevel(std::int64_t p) const {
        static const Regex stars(u"^\\*+(?=[ \\t]|$)");
        auto line = b.substring({b.lineStart(p), b.lineEnd(p)});
        if (auto m = stars.matchAt(line, 0))
            return m->end();
        return std::nullopt;
    }

    std::optional<SyntaxNode> innermostSection() const {
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            if (it->kind() == K::section)
                return *it;
        return std::nullopt;
    }

    std::optional<std::int64_t> next() const {
        if (caret >= b.length())
            return std::nullopt;
        if (hasHeading(path)) {
            auto s = innermostSection();
            if (!s)
                return std::nullopt;
            // From a heading the target is the end of the whole subtree, accepted only if another
            // heading starts there.
            auto e = element(*s).end;
            if (e < b.length() && headingLevel(e))
                return e;
            return std::nullopt;
        }
        auto e = atPoint(path, caret);
        if (!e)
            return std::nullopt;
        // When the element closes its parent's contents, the target moves past the parent too, for
        // instance beyond a drawer's closing line. Just one level is checked.
        auto p = parent(*e);
        if (p && p->contents && p->contents->end == e->end)
            return p->end;
        return e->end;
    }

    std::optional<std::int64_t> previous() const {
        if (caret <= 0)
            return std::nullopt;
        if (hasHeading(path)) {
            auto level = headingLevel(caret).value_or(1);
            // Steps back line by line to a heading of the same or a higher rank: from level 2 a
            // level 3 heading is passed over, a level 1 heading stops the walk. The first line of
            // the text is still tested before the loop ends.
            for (auto s = b.lineStart(caret); s > 0;) {
                s = b.lineStart(s - 1);
                if (auto l = headingLevel(s); l && *l <= level)
                    return s;
            }
            return std::nullopt;
        }
        auto e = atPoint(path, caret);
        if (!e)
            return std::nullopt;
        if (caret != e->begin)
            return e->begin;
        // Already at the element's start, so the blanks before it are skipped to reach the end of
        // the preceding text.
        auto q = e->begin;
        while (q > 0 && (at(q - 1) == u' ' || at(q - 1) == u'\t' || at(q - 1) == u'\n' || at(q - 1) == u'\r'))
            --q;
        if (q == 0)
            return 0;
        auto there = atPoint(look(q), q);
        if (!there)
            return caret;
        // Climbs while the parent still ends at or before the caret. After a list, this turns the
        // last item found into the list as a whole.
        Element cur = *there;
        // Climbing ends at the document, so it is bounded by the tree depth.
        while (auto p = parent(cur)) {
            if (p->end > caret)
                break;
            cur = *p;
        }
        return cur.begin;
    }
};

} // namespace

std::optional<TextObject> orgObject(std::u16string_view key, bool inner, const Buffer& buffer, std::int64_t caret) {
    caret = buffer.snap(caret);
    Org org{buffer, OrgParser::parse(buffer.text(), OrgSettings::defaults()), caret, {}};
    // look needs the parsed tree, so the path can be set only once Org exists.
    org.path = org.look(caret);
    auto empty = [](std::optional<std::int64_t> t) -> std::optional<TextObject> {
        if (!t)
            return std::nullopt;
        return TextObject{{*t, *t}, false};
    };
    if (key == u"j")
        return empty(org.next());
    if (key == u"k")
        return empty(org.previous());
    auto select = [&](const std::optional<Element>& e, bool linewise) -> std::optional<TextObject> {
        if (!e)
            return std::nullopt;
        // An inner selection is characterwise whatever the caller asked for.
        if (inner)
            return TextObject{org.innerRange(*e), false};
        return TextObject{{e->begin, e->end}, linewise};
    };
    if (key == u"R") {
        auto s = org.innermostSection();
        if (!s)
            return std::nullopt;
        auto e = org.element(*s);
        // An inner selection of a section without contents is an empty range at its start, still
        // linewise.
        Range r = inner ? e.contents.value_or(Range{e.begin, e.begin}) : Range{e.begin, e.end};
        return TextObject{r, true};
    }
    if (key == u"E")
        return select(org.atPoint(org.path, caret), false);
    if (key == u"r") {
        auto e = org.atPoint(org.path, caret);
        // An element that is not greater is swapped for its parent, one step up; without a parent
        // the element itself stays selected.
        if (e && !e->greater)
            if (auto p = org.parent(*e))
                e = p;
        return select(e, true);
    }
    // The innermost object wins because the path is read from its end.
    for (auto it = org.path.rbegin(); it != org.path.rend(); ++it) {
        if (!objectKinds().contains(it->kind()))
            continue;
        auto r = it->range();
        if (!inner) {
            // The outer form takes the blanks after the object but stops at a line break.
            auto end = r.end;
            while (end < buffer.length() && (org.at(end) == u' ' || org.at(end) == u'\t'))
                ++end;
            return TextObject{{r.start, end}, false};
        }
        switch (it->kind()) {
        case K::bold: case K::italic: case K::underline: case K::strikeThrough: case K::verbatim: case K::code:
            // One marker unit is dropped on each side: "*ab*" at 0 to 4 gives 1 to 3. The maximum
            // keeps the end from falling before the start.
            return TextObject{{r.start + 1, std::max(r.start + 1, r.end - 1)}, false};
        case K::link:
            if (auto d = it->firstChild(K::linkDescription))
                return TextObject{{d->range().start, d->range().end}, false};
            return TextObject{{r.start, r.end}, false};
        default:
            return TextObject{{r.start, r.end}, false};
        }
    }
    return select(org.atPoint(org.path, caret), false);
}

} // namespace quivane::Vim
