#include <algorithm>
#include <limits>
#include <utility>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/ReparseContext.h"

// The line-stretch strategy: an edit inside one line of a paragraph parses
// again only the stretch of that line's objects around the edit, between two
// places where the inline scan is in the same state before and after it, and
// keeps the paragraph's other children. A line of prose of megabytes with
// links and emphasis in it then costs a key what a few thousand units cost.
//
// The scan goes left to right: at each position it asks whether an object
// starts there, reading the unit before it and units after it, and goes on
// after the object it finds. So a position decides as before when what it
// read is unchanged, and the scan of the new text is back in step with the
// old one at the first place past the edit where both have an object start
// (or the line's end) and the unit before it is old text.
//
// The stretch starts at S, a child boundary of the paragraph where an object
// ends and a text token that begins with a blank follows, at least `margin`
// units before the edit, on the edited line past its first units; or, when
// the walk back reaches the edited line's start first, at that start, where
// the scan begins as it does after the line feed before it (as after a
// blank). Every position before S read nothing of the edit:
// - the objects before S end before it, and what their recognisers read past
//   their end (an emphasis's next unit, a timestamp's range, a plain link's
//   path) stops at the blank at S, or at the line feed before the line;
// - the attempts that found nothing and read far are those of the openers
//   that search for a closer with no bound ("[\$@{<", and an inline call's
//   "call_", whose arguments' "(" is one) and of the emphasis markers that
//   may open one, which search to the end of the line after theirs. None of the openers may
//   stand in the paragraph's text before S, nor such a marker on the edited
//   line or the one before it; the other attempts read a bounded number of
//   units that holds no line feed, or a name or path that ends at a blank.
// The stretch ends at E, the first place at least one unit past the edit's
// end where the stretch's scan and the old tree both have an object start
// (or both reach the line's end), and its scan reads the new text up to a
// limit that lies `margin` units and a blank past E: the same conditions on
// the stretch's text before E make every position in it decide as a scan of
// the whole new text would.
// A text run holds its pieces by its own start (TextPieces.h): the runs of
// the stretch start at S or after one of its objects, as in a full parse, so
// the stretch cuts them as a full parse does.
//
// The edit must keep the line plain: it lies past the line's first units and
// holds no line ending, and it may not make or unmake a target whose name
// the document would then know ("<" and ">"). Near the line's end its last
// unit must stay no "}", which may close a LaTeX environment.

namespace quivane::Reparse {

namespace {

// How far the recognisers read past a position at most when they read no
// name or path (a timestamp with its range, an entity, a cookie), and how
// far the stretch's start lies before the edit.
constexpr std::int64_t margin = 256;
// The stretch's scan reads at first this far past the edit, then farther.
constexpr std::int64_t firstReach = 4096;
constexpr std::int64_t longestReach = std::int64_t{1} << 18;
// How many of the paragraph's children the search for S passes.
constexpr std::size_t longestWalkBack = 4096;

constexpr auto farOpeners = asciiSet(u"[\\$@{<");
constexpr auto lineEndings = asciiSet(u"\r\n");
constexpr auto targetUnits = asciiSet(u"<>");

bool isNewlineToken(const GreenNode::Child& c) { return !c.isNode() && c.kind == SyntaxKind::newline; }

} // namespace

Reach reachOf(std::u16string_view t) {
    const std::size_t n = t.size();
    Reach reach = Reach::bounded;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            i = nextObjectCandidatePastWords(t.data(), i, n);
            if (i == n) break;
        }
        const char16_t c = t[i];
        if (c >= 128) continue;
        if (farOpeners[c]) return Reach::far;
        if (c == u'_' && (i < 4 || t.substr(i - 4, 4) == u"call")) return Reach::far;
        if (emphasisMarkers[c] && (i == 0 || t[i - 1] >= 128 || beforeEmphasis[t[i - 1]])) reach = Reach::nextLine;
    }
    return reach;
}

std::optional<OrgTree> ReparseContext::reparseLineStretch(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty()) return std::nullopt;
    if (hi_ - lo_ > margin || r_ > margin) return std::nullopt;
    for (const SV units : {oldSlice(lo_, hi_), SV(edit_.replacement)})
        if (holdsAnyOf(units, lineEndings) || holdsAnyOf(units, targetUnits)) return std::nullopt;
    // Nor may it stand right after a "<<" or right before a ">>".
    if (touchesTargetBrackets()) return std::nullopt;
    if (lo_ < ls_ + 2) return std::nullopt;

    // The paragraph that holds the edit.
    Path path;
    const auto held = paragraphHoldingEdit(tree, lo_, path);
    if (!held) return std::nullopt;
    const GreenNode& p = *held->node;
    const std::int64_t po = held->offset;
    if (ls_ < po) return std::nullopt;
    // The line stays plain by its first two units, which the edit leaves.
    const char16_t first = oldText_[static_cast<std::size_t>(ls_)], second = oldText_[static_cast<std::size_t>(ls_ + 1)];
    if (!opensPlainLine(first, second, alphabetical_) && !opensMarkupLine(first, second)) return std::nullopt;

    // S: walk back from the child that holds the edit's start.
    const auto at = p.childEndingAfter(lo_ - po);
    if (!at) return std::nullopt;
    std::size_t iS = at->index;
    std::int64_t s = po + at->offset;
    for (std::size_t walked = 0;; ++walked) {
        // The edited line's start, when the paragraph's child there begins it.
        if (s == ls_ && (iS == 0 || isNewlineToken(p.locate(iS - 1)->child()))) break;
        if (iS == 0 || walked > longestWalkBack || s <= ls_) return std::nullopt;
        const auto here = p.locate(iS);
        const auto before = p.locate(iS - 1);
        const GreenNode::Child c = here->child(), b = before->child();
        if (isNewlineToken(b)) return std::nullopt;
        if (s <= lo_ - margin && b.isNode() && isTextToken(c) && !c.text.empty() && isBlank(c.text.front())) break;
        --iS;
        s -= b.length;
    }

    // Nothing before S reads as far as the edit: no far opener in the
    // paragraph's text before it, no marker on its line or the line before.
    // The lines are told by the paragraph's line feed tokens; one inside an
    // object joins two lines here, which only widens what is looked at.
    {
        bool markedBefore = false, marked = false;
        std::int64_t x = po;
        for (auto it = p.children().begin(); x < s; ++it) {
            const GreenNode::Child c = *it;
            if (!c.isNode()) {
                if (c.kind == SyntaxKind::newline) {
                    markedBefore = std::exchange(marked, false);
                } else {
                    const Reach reach = reachOf(c.text);
                    if (reach == Reach::far) return std::nullopt;
                    marked = marked || reach == Reach::nextLine;
                }
            }
            x += c.length;
        }
        if (marked || markedBefore) return std::nullopt;
    }

    // The old line's end (its line ending's first unit, or the text's end),
    // looked for only as far as the stretch may read: past that the line
    // goes on.
    constexpr std::int64_t far = std::numeric_limits<std::int64_t>::max() / 2;
    const std::int64_t oldLineEnd = [&] {
        const auto limit = static_cast<std::size_t>(std::min(oldSize(), hi_ + longestReach + 1));
        const std::size_t feed = oldText_.find(u'\n', static_cast<std::size_t>(hi_), limit);
        if (feed == SV::npos || feed >= limit) return limit == oldText_.size() ? oldSize() : far;
        auto e = static_cast<std::int64_t>(feed);
        if (e > hi_ && oldText_[feed - 1] == u'\r') --e;
        return e;
    }();
    const std::int64_t newLineEnd = oldLineEnd == far ? far : oldLineEnd + delta_;

    for (std::int64_t reach = firstReach; reach <= longestReach; reach *= 4) {
        const std::int64_t x = std::min(newLineEnd, lo_ + r_ + reach);
        const bool toLineEnd = x == newLineEnd;
        const std::u16string units = newSlice(s, x);
        InlineScanner scanner(units, {});
        GreenBuilder builder;
        builder.start(SyntaxKind::paragraph);
        scanner.scan({0, scanner.count()}, builder, false);
        builder.finish();
        const GreenNodePtr stretch = builder.takeRoot();
        // The children of the stretch and of the old paragraph side by side.
        Elements with;
        std::int64_t n = s; // new position of the stretch's next child
        auto old = p.locate(iS);
        std::size_t io = iS;
        std::int64_t o = s; // old position of old child io
        bool clean = true;
        std::optional<std::size_t> iE;
        for (const GreenNode::Child c : stretch->children()) {
            // The unit before an object start where the scans meet is old
            // text: the scan at that start reads it.
            if (n >= lo_ + r_ + 1) {
                // Move the old children up to n's old position.
                while (o < n - delta_ && io < p.childCount()) {
                    o += old->child().length;
                    ++io;
                    old = p.locate(io);
                }
                if (o == n - delta_ && old && old->child().isNode() && c.isNode() &&
                    (toLineEnd || n + margin <= x)) {
                    iE = io;
                    break;
                }
            }
            if (!c.isNode()) {
                if (reachOf(c.text) != Reach::bounded) {
                    clean = false;
                    break;
                }
            }
            with.push_back(elementOf(c));
            n += c.length;
        }
        if (!clean) return std::nullopt;
        if (!iE && toLineEnd && n == x) {
            // The stretch reached the line's end: the old line ending follows.
            while (o < n - delta_ && io < p.childCount()) {
                o += old->child().length;
                ++io;
                old = p.locate(io);
            }
            const bool ending = o == n - delta_ && (io == p.childCount() || (old && !old->child().isNode() &&
                                                                             old->child().kind == SyntaxKind::newline));
            if (!ending) return std::nullopt;
            // A line that ends in "}" may close a LaTeX environment.
            std::int64_t ol = oldLineEnd, nl = newLineEnd;
            while (ol > ls_ && isBlank(oldText_[static_cast<std::size_t>(ol - 1)])) --ol;
            while (nl > ls_ && isBlank(newAt(nl - 1))) --nl;
            if (ol <= ls_ || nl <= ls_ || oldText_[static_cast<std::size_t>(ol - 1)] == u'}' || newAt(nl - 1) == u'}')
                return std::nullopt;
            iE = io;
        }
        if (!iE) {
            if (toLineEnd) return std::nullopt;
            continue;
        }
        // The stretch's scan read up to x: a blank between E and x stops the
        // names and paths read before E.
        if (!toLineEnd) {
            bool blank = false;
            for (std::int64_t k = n - s; k < static_cast<std::int64_t>(units.size()) && !blank; ++k)
                blank = isBlank(units[static_cast<std::size_t>(k)]);
            if (!blank) return std::nullopt;
        }
        const GreenNodePtr made = p.replacingChildren(iS, *iE, with);
        return OrgTree(replacingInTree(tree, path, made), tree.sharedSettings());
    }
    return std::nullopt;
}

} // namespace quivane::Reparse
