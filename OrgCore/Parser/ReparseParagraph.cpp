#include <array>
#include <utility>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/ReparseContext.h"

// The paragraph-lines strategy: an edit among the lines of a long paragraph
// (a file of log lines, text pasted without blank lines) parses again a few
// lines around the edit and keeps every other child of the paragraph, where
// a full parse would scan the whole paragraph for objects that may run
// across its lines.
//
// An object's reach is what bounds the window. Most objects end on the line
// they start on, and an emphasis ends on the line after at the latest, so
// two unchanged lines on each side of the edited ones are as far as their
// reading goes. The others search for a closer with no bound on the lines:
// bracket links, citations, footnote definitions and inline calls (their
// brackets), LaTeX fragments ("\)", "\]", "$", "$$"), export snippets
// ("@@") and scripts with braces. Each is opened by one of "[\$@{(" and
// closed by one of "]\$@})", and the name or label between opener and
// contents lies on the opener's line. When neither the old nor the new
// edited lines hold any of "[](){}\$@<", such an object that starts outside
// them reads over them as before, and none starts in them; a "<" is left
// out too, so that no timestamp, target or radio target is judged here.
// Edited lines that do hold them (a line of prose with links) are parsed
// alone, with nothing of the lines around them, when P1 above them holds
// no such opener outside its objects (one inside an object reads no
// farther than the object) and their parse leaves none outside its
// objects either: no object then crosses into them or out of them.
//
// The edited lines, and all lines of the window after the edit, must be
// plain lines or blank ones, so that the elements of the window are
// paragraphs and blank lines whatever the lines around say. The window
// starts inside the paragraph that holds the line before the edited ones,
// at a line start where no object of the old tree crosses, and ends two
// lines after the edited lines where none crosses in the old tree nor in
// the window's parse, which reads two lines further so that what it keeps
// saw all it would have read. When the edited lines hold no marker of an
// emphasis or a script either, before or after the edit, nothing in them
// reads another line and nothing else reads them but for their last line
// feed: the window is the edited lines alone, so that a key among lines of
// megabytes parses none of them.
//
// No object of the old tree may cross the edited lines' first start or
// last end: an edit that cuts one frees what it held to be read anew.
// A blank line typed splits the paragraph: each part's scan then ends
// sooner, which finds no closer the longer scan had not found (a part's
// last unit is a line feed, which no recogniser takes for a closer). A
// blank line removed joins two paragraphs, and an opener of the first may
// then find its closer in the second: a join is taken only when the first
// holds no opener of those unbounded objects outside its objects (an
// opener among an object's contents reads no farther than the object, and
// one that opened an object found its closer already), or the second no
// closer.

namespace quivane::Reparse {

namespace {

// The units that open or close an object of unbounded reach, and "<".
constexpr auto delimiters = asciiSet(u"[](){}\\$@<");
constexpr auto openers = asciiSet(u"[\\$@{(");
constexpr auto closers = asciiSet(u"]\\$@})");
// The markers of emphases, which may run from one line into the next, and
// of scripts.
constexpr auto markers = asciiSet(u"*/_=~+^");


// The same two questions of the children in [from, to) of a node: whether a
// token's text holds one of the units, or (with `nodes`) any child is a node.
bool holdsBetween(const GreenNode& n, std::size_t from, std::size_t to, const AsciiSet& units, bool nodes) {
    if (from >= to) return false;
    auto it = n.locate(from)->at;
    for (std::size_t k = from; k < to; ++k, ++it) {
        const auto c = *it;
        if (c.isNode() ? nodes : holdsAnyOf(c.text, units)) return true;
    }
    return false;
}

bool mayHoldBetween(const GreenNode& n, std::size_t from, std::size_t to, const AsciiSet& units) {
    return holdsBetween(n, from, to, units, true);
}

bool textHoldsBetween(const GreenNode& n, std::size_t from, std::size_t to, const AsciiSet& units) {
    return holdsBetween(n, from, to, units, false);
}

bool isPlainOrBlank(const ClassifiedLine& l) { return l.cls.is(Kind::plain) || l.cls.is(Kind::blank); }

// The children of a node in [from, to), found by passing its groups.
Elements childrenBetween(const GreenNode& n, std::size_t from, std::size_t to) {
    Elements out;
    if (from >= to) return out;
    out.reserve(to - from);
    auto it = n.locate(from)->at;
    for (std::size_t k = from; k < to; ++k, ++it) out.push_back(elementOf(*it));
    return out;
}

} // namespace

std::optional<OrgTree> ReparseContext::reparseParagraphLines(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty() || ls_ == 0) return std::nullopt;
    // Lines typed after the text's last line feed have no old line; the
    // paragraph that ends the text takes them.
    const std::int64_t o1 = oldSpanEnd();
    if (o1 <= ls_ && ls_ != oldSize()) return std::nullopt;
    const bool delimited = holdsAnyOf(oldSlice(ls_, o1), delimiters) || holdsAnyOf(newSpanText(), delimiters);
    // A line that ends in "\end{name}", whatever else it holds, closes a
    // LaTeX environment begun any way above it: not a question of the
    // paragraph's objects, so such edited lines are left to the wider steps.
    if (delimited && spansMayCloseLatex()) return std::nullopt;
    for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()})
        for (const auto& l : *lines)
            if (!isPlainOrBlank(l)) return std::nullopt;

    // The innermost section holding the line before the edited ones and the
    // edited lines.
    Path path;
    const GreenNode* container = nullptr;
    std::int64_t cOff = 0;
    {
        const GreenNode* node = tree.green().get();
        std::int64_t offset = 0;
        for (;;) {
            const auto found = childEndingAfter(tree, node, offset, ls_ - 1);
            if (!found) break;
            const Entry& e = found->second;
            if (!e.isNode(SyntaxKind::section) && !e.isNode(SyntaxKind::zerothSection)) break;
            if (e.offset > ls_ - 1 || e.end() < o1) break;
            path.push_back({node, found->first});
            node = e.child.node;
            offset = e.offset;
            container = node;
            cOff = offset;
        }
    }
    if (!container) return std::nullopt;

    // P1: the paragraph holding the line before the edited ones.
    const auto first = container->childEndingAfter(ls_ - 1 - cOff);
    if (!first || !first->child().isNode() || first->child().kind != SyntaxKind::paragraph) return std::nullopt;
    const std::size_t i1 = first->index;
    const GreenNode& p1 = *first->child().node;
    const std::int64_t p1o = cOff + first->offset;

    // P2: the paragraph that holds the edited lines' end (P1 itself), or
    // the one after the blank lines that follow P1 when the edit reaches
    // them (a join, or a blank line edited).
    std::size_t i2 = i1;
    const GreenNode* p2 = &p1;
    std::int64_t p2o = p1o;
    if (o1 > p1o + p1.length()) {
        auto it = first->at;
        std::int64_t at = p1o + p1.length();
        std::size_t k = i1;
        for (++it, ++k; it != container->children().end(); ++it, ++k) {
            const auto c = *it;
            if (c.isNode()) break;
            at += c.length;
        }
        if (it == container->children().end() || (*it).kind != SyntaxKind::paragraph) return std::nullopt;
        const auto c = *it;
        if (o1 > at + c.length) return std::nullopt;
        i2 = k;
        p2 = c.node;
        p2o = at;
    }
    const bool joins = i2 != i1;
    const std::int64_t p2End = p2o + p2->length();
    // An object that runs into the edited lines from above them, or out of
    // them below, may be cut by the edit (a blank line typed ends its
    // paragraph, one more line feed ends an emphasis), and then what it held
    // is read as text again: an opener of unbounded reach among it may find
    // a closer far past the window. Only a full parse of the paragraph sees
    // that, so the edit is left to it.
    const auto here = lineBoundary(p1, p1o, ls_);
    if (!here || (o1 > p2o && o1 < p2End && !lineBoundary(*p2, p2o, o1))) return std::nullopt;

    // The window's start: two lines above the edited ones, moved up to a
    // line start that no object crosses, inside P1. When the edited lines
    // hold no emphasis marker either, before or after the edit, nothing of
    // the lines above reads them: the window starts at them, so that a line
    // typed under a line of megabytes does not parse that line again.
    std::int64_t w = ls_;
    std::optional<std::size_t> iw;
    const bool unmarked = !holdsAnyOf(oldSlice(ls_, o1), markers) && !holdsAnyOf(newSpanText(), markers);
    // Edited lines that hold markers are read alone too when the lines
    // right above and below them hold none and no object (nothing there can
    // pair with theirs, and an emphasis from farther off ends before them).
    // Edited lines that hold delimiters (a link in a line of prose) are read
    // alone or not at all: no opener of P1 above them may be left outside
    // its objects, where it could find a closer they now hold, and a join
    // is left to a full parse of the paragraph.
    const auto quietAround = [&] {
        if (delimited && textHoldsBetween(p1, 0, *here, openers)) return false;
        if (unmarked) return true;
        const auto above = lineBoundary(p1, p1o, lineStartOld(ls_ - 1));
        if (!above || mayHoldBetween(p1, *above, *here, markers)) return false;
        const std::int64_t end = std::min(o1, p2End);
        if (end >= p2End) return true;
        const auto from = lineBoundary(*p2, p2o, end);
        const auto to = lineBoundary(*p2, p2o, std::min(lineEndOld(end), p2End));
        return from && to && !mayHoldBetween(*p2, *from, *to, markers);
    };
    const bool alone = !(delimited && joins) && quietAround();
    if (delimited && !alone) return std::nullopt;
    if (alone) iw = here;
    if (!iw) {
        for (int k = 0; k < 2 && w > p1o; ++k) w = lineStartOld(w - 1);
        for (int tries = 0; tries < 16; ++tries) {
            if ((iw = lineBoundary(p1, p1o, w))) break;
            if (w == p1o) return std::nullopt;
            w = lineStartOld(w - 1);
        }
    }
    if (!iw) return std::nullopt;

    // Its end: two lines below the edited ones, moved down to a line start
    // that no object of P2 crosses (or P2's end). When the edited lines
    // hold no marker either, nothing in them reads the lines below, nor
    // anything below them reads them but for their last line feed: the
    // window ends with them, so that a key on a short line over a line of
    // megabytes does not parse that line again.
    std::int64_t b = std::min(o1, p2End);
    std::optional<std::size_t> ib;
    const bool narrow = alone && w == ls_ && (ib = lineBoundary(*p2, p2o, b));
    if (delimited && !narrow) return std::nullopt;
    // P2's rest then goes on the paragraph the window's parse ends with,
    // which only a line that carries a paragraph on may do: P2 may begin with
    // a line that starts a paragraph of its own but ends one it would follow
    // (an inline task's end line with no task).
    if (narrow && b < p2End) {
        const auto next = classes(oldSlice(b, lineEndOld(b)));
        if (next.empty() || !next.front().cls.is(Kind::plain)) return std::nullopt;
    }
    if (!narrow) {
        for (int k = 0; k < 2 && b < p2End; ++k) b = lineEndOld(b);
        b = std::min(b, p2End);
        for (int tries = 0; tries < 16; ++tries) {
            if ((ib = lineBoundary(*p2, p2o, b))) break;
            if (b >= p2End) return std::nullopt;
            b = lineEndOld(b);
        }
    }
    if (!ib) return std::nullopt;
    std::int64_t x = b;
    for (int k = 0; k < 2 && x < p2End && !narrow; ++k) x = lineEndOld(x);
    x = std::min(x, p2End);

    if (joins) {
        // The smaller side is read first: a long paragraph joined to a
        // short one costs the short one.
        const auto opens = [&] { return textHolds(p1, openers); };
        const auto closes = [&] { return mayHold(*p2, closers); };
        if (p1.length() <= p2->length() ? opens() && closes() : closes() && opens()) return std::nullopt;
    }

    const std::int64_t nw = w, nb = b + delta_, nx = x + delta_;
    const std::u16string text = newSlice(nw, nx);
    for (const auto& l : classes(text))
        if (!isPlainOrBlank(l)) return std::nullopt;
    const auto parsed = parseBody(text, tree.sharedSettings(), {});
    if (!parsed || parsed->unmatchedBegin) return std::nullopt;
    const Elements& els = parsed->elements;
    // An opener the window's parse left outside its objects may find a
    // closer past the window.
    if (delimited)
        for (const auto& e : els)
            if (e.isNode() && e.node()->kind() == SyntaxKind::paragraph && textHolds(*e.node(), openers))
                return std::nullopt;
    // When the window holds no paragraph at its start (the line under a
    // long one emptied, or removed at the text's end), P1's lines before it
    // end there as a paragraph of their own: its scan ends sooner, on a line
    // feed, which finds nothing the longer scan had not found. A window of
    // the edited lines alone that is now empty joins P1's lines before it
    // to P2's after it instead.
    bool front = *iw > 0;
    Elements head;
    const bool removed = narrow && els.empty() && b < p2End;
    if (!removed &&
        (els.empty() || !els.front().isNode() || els.front().node()->kind() != SyntaxKind::paragraph)) {
        if (!front) return std::nullopt;
        head.push_back(GreenElement(p1.replacingChildren(*iw, p1.childCount(), {})));
        front = false;
    }

    // The parsed elements up to the window's end; the last one, when P2
    // goes on after it, is a paragraph cut at a line start no object crosses.
    Elements with;
    std::int64_t at = 0;
    const std::int64_t want = nb - nw;
    std::size_t k = 0;
    for (; k < els.size() && at + els[k].length() <= want; ++k) {
        with.push_back(els[k]);
        at += els[k].length();
    }
    const bool tail = b < p2End;
    Elements kept; // the cut paragraph's children before the window's end
    if (narrow) {
        // The window's parse ends where the edited lines do: its last
        // element, a paragraph, goes on into P2's rest; after a blank line
        // P2's rest is a paragraph of its own, whose scan ends sooner.
        if (at != want || k != els.size()) return std::nullopt;
        if (tail && els.back().isNode() && els.back().node()->kind() == SyntaxKind::paragraph) {
            kept = childrenOf(*els.back().node());
            with.pop_back();
        }
    } else if (tail) {
        if (k + 1 != els.size() || !els[k].isNode() || els[k].node()->kind() != SyntaxKind::paragraph)
            return std::nullopt;
        const GreenNode& last = *els[k].node();
        const auto cut = lineBoundary(last, at, want);
        if (!cut) return std::nullopt;
        kept = childrenBetween(last, 0, *cut);
    } else if (at != want || k != els.size()) {
        return std::nullopt;
    }
    if (tail && with.empty() && front) {
        // One paragraph from P1's start to P2's end.
        if (!joins) {
            with.push_back(GreenElement(p1.replacingChildren(*iw, *ib, kept)));
        } else if (*iw <= p2->childCount() - *ib) {
            Elements head = childrenBetween(p1, 0, *iw);
            head.insert(head.end(), kept.begin(), kept.end());
            with.push_back(GreenElement(p2->replacingChildren(0, *ib, head)));
        } else {
            Elements rest = childrenBetween(*p2, *ib, p2->childCount());
            kept.insert(kept.end(), rest.begin(), rest.end());
            with.push_back(GreenElement(p1.replacingChildren(*iw, p1.childCount(), kept)));
        }
    } else {
        // P1's start in front of the first element, P2's rest behind the last.
        if (front) with.front() = GreenElement(p1.replacingChildren(*iw, p1.childCount(), childrenOf(*with.front().node())));
        if (tail) with.push_back(GreenElement(p2->replacingChildren(0, *ib, kept)));
    }
    with.insert(with.begin(), head.begin(), head.end());
    const GreenNodePtr made = container->replacingChildren(i1, i2 + 1, with);
    return OrgTree(replacingInTree(tree, path, made), tree.sharedSettings());
}

} // namespace quivane::Reparse
