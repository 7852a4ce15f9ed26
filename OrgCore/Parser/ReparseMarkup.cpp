#include <algorithm>
#include <array>
#include <utility>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/ReparseContext.h"
#include "OrgCore/Parser/TextPieces.h"

// The markup-tail strategy: a key typed near the end of a paragraph whose
// last line is long (an emphasis marker, a "[" or a "\" at the end of a line
// of megabytes, or a letter after a bold word's closing star there), which
// the splice of letters turns down because the key may close, open or undo
// an object. The paragraph's scan is run again from a place S shortly before
// the edit to the paragraph's end, and the children before S stay.
//
// The scan goes left to right and each position reads the unit before it and
// units after it, so the positions before S decide in the new text what they
// decided in the old one unless what they read reaches the edit:
// - Positions that read a bounded number of units, or a name or path that
//   ends at a blank: S lies `margin` units before the edit, after a blank of
//   a text token of the paragraph's own.
// - An emphasis marker that opened nothing searched for its closer as far as
//   the end of the line after its own. A closer is told by its unit and its
//   two neighbours, so the edit makes new closers only of the markers in it
//   and beside it. For each such marker the old text is read back from S
//   over the edit's line and the line before: a closer found there is the
//   first one any earlier opener of that marker finds, as before, so the
//   walk stops; an opener found there may now close at the edit, and S goes
//   back before it.
// - The openers that search for a closer with no bound ("[\$@{<", "call_",
//   "src_") look for one of "])}$@>" (and, for a few, for a neighbour of it).
//   An opener that failed before S may close at the edit; one that closed
//   past S is passed whole by S. So a "]", ")", "}" or ">" may be typed or
//   stand beside the edit (the editor types them with their openers) when
//   the paragraph holds none of the units every object it may close opens
//   with before S: a "[" for a "]", a "(" for a ")", a "{" for a "}", and a
//   "<" or a "[" (a stamp begun with a bracket may end with an angle) for a
//   ">". "$" and "@" may not. An opener or a unit that stops a search typed
//   there only turns an object that reached the edit, which S passes, into
//   another. A bracket or backslash removed changes the nesting a search
//   counts, the units that stop it or a link's escapes, so it is removed
//   when the paragraph holds before S none of the openers whose search may
//   then end otherwise: a "[" and a "\\" (a LaTeX fragment's options) for a
//   square bracket or backslash, a "(" for a parenthesis, a "{" and a "\\"
//   for a brace, a "<" and a "[" for an angle.
// The old scan was at rest at S (it is in a text token of the paragraph), so
// the scan from there, with the blank before S in front, gives what the full
// scan gives from S. A run of text that S lies in keeps its pieces up to the
// piece holding S (each cut depends on the text from the cut before it); the
// run from there is cut again as the full parse cuts it (TextPieces.h).
//
// Farther from the paragraph's end than `longestTail`, the scan from S reads
// the new text only up to a limit W past the edit and ends at E, the first
// object start at least `margin` units past the edit (and `margin` units and
// a blank before W) where the old paragraph has an object start too, or,
// with none, the first cut there of the pieces of the stretch's last run
// that is a cut inside the old run too: both scans are at rest there and
// read the same text from there on, so the old children from E stay. The
// last run is the whole stretch when it holds no object; past its last
// object (a bold word just typed, which the old tree has nowhere to meet)
// the run is cut again from that object's end, as the full parse cuts it
// when the run it makes with the rest of the old one is long enough. What the stretch's scan decided before E is what a
// scan of the whole new text decides when no attempt there read as far as
// W: the attempts that read a bounded number of units or a name or path
// stop at the blank before W, and for those that read far (an emphasis
// marker that may open one, a bracket, a brace, "\", "$", "@", "<", a
// "call_" or "src_") no unit that may close them stands in the paragraph
// past W.
//
// The edit stays within one line that stays a plain line (a long one keeps
// its first two units, which tell it so; a short one, such as a line typed
// under a long one, is classed whole), holds no line ending and no "<<" or
// ">>" of a target, and lies within `longestTail` units of the paragraph's
// end, or far from it on a long line; S may lie on the line before.

namespace quivane::Reparse {

namespace {

constexpr std::int64_t margin = 256;
constexpr std::int64_t longestEdit = 64;
constexpr std::int64_t longestTail = std::int64_t{1} << 16;
// A line this short is classed whole.
constexpr std::int64_t shortLine = 4096;
// How many units past its end the making of a piece of a long run may read.
constexpr auto readPast = static_cast<std::int64_t>(TextPieces::readPast);
// How many units of text the search back for a blank passes.
constexpr std::int64_t longestWord = 4096;
// Far from the paragraph's end the scan reads at first this far past the
// edit, then farther.
constexpr std::int64_t firstReach = 4096;
constexpr std::int64_t longestReach = std::int64_t{1} << 18;

// What a line holds that may pair with something on the lines around it.
constexpr auto markup = asciiSet(u"*/_=~+^[](){}\\$@<>");
constexpr auto farClosers = asciiSet(u"])}$@>");
// What may be typed and removed: letters, digits, blanks, the emphasis
// markers, punctuation that opens and closes nothing, brackets of each kind
// and "\".
constexpr auto typedUnits = asciiSet(u" \t*/_=~+.,:;!?'\"-[](){}<>\\");
constexpr auto afterCloser = asciiSet(u"\t\n\v\f\r -.,:!?;'\")}\\[");
constexpr auto asciiBlanks = asciiSet(u"\t\n\v\f\r ");

bool isAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
bool inSet(char16_t c, const AsciiSet& set) {
    return c < 128 && set[c];
}

// The units that may close what the text token's attempts that read far
// opened: the marker of an emphasis that may open at it, the closers of a
// link's, citation's or footnote's bracket, a brace, a LaTeX fragment's
// "\\", "$", "@", "<", "^" and "_" (a script's brace, a "call_"'s
// parenthesis), and of a "call_" or "src_" begun at its "c" or "s". Only
// the units the candidate search stops at read far; the first unit is taken
// to follow a blank, and the last to precede a unit that is none, which
// counts a marker there.
void farClosersOf(SV t, std::array<bool, 128>& closers) {
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            i = nextObjectCandidatePastWords(t.data(), i, n);
            if (i == n) break;
        }
        const char16_t c = t[i];
        if (c >= 128) continue;
        const char16_t before = i > 0 ? t[i - 1] : u' ';
        const bool blankAfter = i + 1 < n && (inSet(t[i + 1], asciiBlanks) || (t[i + 1] >= 128 && isSpace(t[i + 1])));
        if (inSet(c, emphasisMarkers) && (before >= 128 || inSet(before, beforeEmphasis)) && !blankAfter)
            closers[c] = true;
        // What follows a bracket or a backslash picks what it may open: most
        // of those read a bounded number of units. Past the token's end it
        // is not known.
        const char16_t next = i + 1 < n ? t[i + 1] : u'[';
        switch (c) {
        case u'[':
            if (next == u'[' || next == u'c' || next == u'f') closers[u']'] = true;
            break;
        case u'{':
        case u'^': closers[u'}'] = true; break;
        case u'<': closers[u'>'] = true; break;
        case u'$':
        case u'@': closers[c] = true; break;
        case u'\\': {
            // "\\(" and "\\[" search for their closer; a name reads the
            // options and arguments after it.
            std::size_t k = i + 1;
            while (k < n && ((t[k] >= u'a' && t[k] <= u'z') || (t[k] >= u'A' && t[k] <= u'Z')))
                ++k;
            if (k < n && k > i + 1 && t[k] == u'*') ++k;
            const char16_t after = k < n ? t[k] : u'[';
            if (next == u'(') closers[u')'] = true;
            if (next == u'[' || after == u'[') closers[u']'] = closers[u'}'] = true;
            if (after == u'{') closers[u'}'] = true;
            break;
        }
        case u'_':
            // A "_" may end the "call" of an inline call begun before it.
            if (i < 4 || t.substr(i - 4, 4) == u"call") closers[u')'] = closers[u']'] = true;
            break;
        case u'c': closers[u')'] = closers[u']'] = true; break;
        case u's': closers[u']'] = closers[u'}'] = true; break;
        default: break;
        }
    }
}

} // namespace

std::optional<OrgTree> ReparseContext::reparseMarkupTail(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty()) return std::nullopt;
    if (hi_ - lo_ > longestEdit || r_ > longestEdit || (hi_ == lo_ && r_ == 0)) return std::nullopt;
    for (const char16_t c : edit_.replacement)
        if (!isAsciiAlnum(c) && !inSet(c, typedUnits)) return std::nullopt;
    for (std::int64_t p = lo_; p < hi_; ++p)
        if (const char16_t c = oldAt(p); !isAsciiAlnum(c) && !inSet(c, typedUnits)) return std::nullopt;

    // The paragraph that holds the edit, its edit near its end.
    Path path;
    const std::int64_t probe = lo_ > 0 && lo_ == oldSize() ? lo_ - 1 : lo_;
    const auto held = paragraphHoldingEdit(tree, probe, path);
    if (!held) return std::nullopt;
    const GreenNode& p = *held->node;
    const std::int64_t po = held->offset, pe = po + p.length();
    if (ls_ < po) return std::nullopt;
    const bool middle = pe - hi_ > longestTail;
    // The line stays a plain line of the paragraph: a long one by its first
    // two units before and after the edit (letters, or in a section an
    // object's opener), which tell its kind whatever follows; a short one (a line typed under a long one) by its class
    // before and after, in a section, where a line's indentation ends
    // nothing.
    // Far from the end the line's end is looked for only where the scan may
    // read: past that its last units are not the edit's.
    const std::int64_t lookTo = middle ? std::min(pe, hi_ + longestReach + longestEdit) : pe;
    const std::size_t feed =
        oldText_.find(u'\n', static_cast<std::size_t>(hi_), static_cast<std::size_t>(lookTo));
    const bool lineEndSeen = feed != SV::npos && feed < static_cast<std::size_t>(lookTo);
    const std::int64_t oldLineEnd = lineEndSeen ? static_cast<std::int64_t>(feed) + 1 : lookTo;
    if (oldLineEnd - ls_ <= shortLine) {
        // Near the paragraph's start a short line's class may end or go on
        // what stands above it (a "+" under a grid).
        if (!held->inSection || lo_ - po < margin + 2) return std::nullopt;
        const auto plainLine = [](const std::vector<ClassifiedLine>& lines) {
            return lines.size() == 1 && lines.front().cls.is(Kind::plain);
        };
        const std::u16string newLine = newSlice(ls_, oldLineEnd + delta_);
        const SV oldLine = oldSlice(ls_, oldLineEnd);
        // A short line without markup reads nothing of the lines around it:
        // the paragraph-lines strategy parses it alone.
        if (!holdsAnyOf(newLine, markup) && !holdsAnyOf(oldLine, markup)) return std::nullopt;
        if (!plainLine(classes(newLine))) return std::nullopt;
        if (ls_ < oldLineEnd && !plainLine(classes(oldLine))) return std::nullopt;
    } else {
        // Within the first two units the edit may change them: those before
        // and after must each tell a plain line, and one that a grid above
        // may read as its row (a "+") is not taken.
        const bool opening = lo_ - ls_ < 2;
        const auto opensPlain = [&](char16_t first, char16_t second) {
            return opensPlainLine(first, second, alphabetical_) ||
                   (held->inSection && opensMarkupLine(first, second) && !(opening && first == u'+'));
        };
        if (!opensPlain(oldAt(ls_), oldAt(ls_ + 1)) || !opensPlain(newAt(ls_), newAt(ls_ + 1))) return std::nullopt;
    }

    // The line, old and new, ends in no "\end{NAME}" before blanks, which
    // may close a LaTeX environment (the old line is empty where the edit
    // types the text's last line). A begin line's name is of letters,
    // digits and "*", so a "}" after anything else ends no name it may
    // have; one above ASCII is not told here.
    auto endsEnvironment = [&](auto at, std::int64_t last) {
        if (at(last) != u'}') return false;
        std::int64_t k = last - 1;
        while (k > ls_ && last - k <= longestEdit &&
               (isAsciiAlnum(at(k)) || at(k) == u'*' || at(k) >= 128))
            --k;
        if (last - k > longestEdit || at(k) >= 128) return true;
        if (at(k) != u'{' || k == last - 1) return false;
        return k - ls_ >= 4 && at(k - 4) == u'\\' && at(k - 3) == u'e' && at(k - 2) == u'n' && at(k - 1) == u'd';
    };
    if (!middle || lineEndSeen) {
        std::int64_t ol = oldLineEnd > ls_ && oldAt(oldLineEnd - 1) == u'\n' ? oldLineEnd - 1 : oldLineEnd;
        std::int64_t nl = ol + delta_;
        auto blankOrCr = [](char16_t c) { return isBlank(c) || c == u'\r'; };
        while (ol > ls_ && blankOrCr(oldAt(ol - 1)))
            --ol;
        while (nl > ls_ && blankOrCr(newAt(nl - 1)))
            --nl;
        if (nl <= ls_ || (ol > ls_ && endsEnvironment([&](std::int64_t x) { return oldAt(x); }, ol - 1)) ||
            endsEnvironment([&](std::int64_t x) { return newAt(x); }, nl - 1))
            return std::nullopt;
    }

    // The units the edit changed the neighbours of: the new units and one on
    // either side, within the paragraph.
    const std::int64_t windowFrom = std::max(lo_ - 1, po), windowTo = std::min(lo_ + r_ + 1, pe + delta_);
    std::array<bool, 128> newClosers{};
    // The units that open every object a closer in the window may close.
    std::array<bool, 128> farOpeners{};
    for (std::int64_t k = windowFrom; k < windowTo; ++k) {
        const char16_t c = newAt(k);
        switch (c) {
        case u']': farOpeners[u'['] = true; break;
        case u')': farOpeners[u'('] = true; break;
        case u'}': farOpeners[u'{'] = true; break;
        case u'>': farOpeners[u'<'] = farOpeners[u'['] = true; break;
        default:
            if (inSet(c, farClosers)) return std::nullopt;
        }
        if (inSet(c, emphasisMarkers)) newClosers[c] = true;
    }
    // The openers whose search a bracket or backslash removed may end otherwise.
    for (std::int64_t k = lo_; k < hi_; ++k) {
        const char16_t c = oldAt(k);
        switch (c) {
        case u'\\':
        case u'[':
        case u']': farOpeners[u'\\'] = farOpeners[u'['] = true; break;
        case u'(':
        case u')': farOpeners[u'('] = true; break;
        case u'{':
        case u'}': farOpeners[u'{'] = farOpeners[u'\\'] = true; break;
        case u'<':
        case u'>': farOpeners[u'<'] = farOpeners[u'['] = true; break;
        default: break;
        }
    }
    // No "<<" or ">>" of a target stands at the edit, before or after it.
    if (touchesTargetBrackets()) return std::nullopt;
    for (std::int64_t k = std::max(windowFrom, po); k + 1 < std::min(windowTo + 1, pe + delta_); ++k)
        if (const char16_t c = newAt(k); (c == u'<' || c == u'>') && newAt(k + 1) == c) return std::nullopt;
    for (std::int64_t k = std::max(lo_ - 1, po); k + 1 < std::min(hi_ + 2, pe); ++k)
        if (const char16_t c = oldAt(k); (c == u'<' || c == u'>') && oldAt(k + 1) == c) return std::nullopt;

    // S: after a blank of a text token of the paragraph, `margin` units
    // before the edit or more, or the paragraph's start, where its scan
    // starts, when the walk back reaches it first.
    // Objects are passed whole: an edit inside an emphasis that began far
    // back scans it again from before it.
    auto restBefore = [&](std::int64_t bound) -> std::optional<std::int64_t> {
        std::int64_t read = 0;
        for (std::int64_t b = bound - 1; b > po && read <= longestWord;) {
            const auto at = p.childEndingAfter(b - po);
            if (!at) return std::nullopt;
            const GreenNode::Child c = at->child();
            const std::int64_t cs = po + at->offset;
            if (isTextToken(c)) {
                for (std::int64_t x = b; x >= cs; --x, ++read)
                    if (isBlank(c.text[static_cast<std::size_t>(x - cs)])) return x + 1;
            }
            b = cs - 1;
        }
        if (read <= longestWord) return po;
        return std::nullopt;
    };
    auto s = restBefore(lo_ - margin);
    if (!s) return std::nullopt;

    // The openers of each new closer's marker on the edit's line and the
    // line before, read back from S to the closer nearest before it.
    const std::int64_t floor = ls_ > po ? std::max(po, lineStartOld(ls_ - 1)) : po;
    auto opensAt = [&](std::int64_t x) {
        const char16_t before = x > po ? oldAt(x - 1) : u' ';
        const char16_t after = oldAt(x + 1);
        return (before >= 128 || inSet(before, beforeEmphasis)) && !inSet(after, asciiBlanks) &&
               !(after >= 128 && isSpace(after));
    };
    auto closesAt = [&](std::int64_t x) {
        if (x <= po) return false;
        const char16_t before = oldAt(x - 1), after = oldAt(x + 1);
        return before < 128 && !inSet(before, asciiBlanks) && inSet(after, afterCloser);
    };
    std::int64_t bound = *s;
    for (char16_t m = 0; m < 128; ++m) {
        if (!newClosers[m] || *s == po) continue;
        for (std::size_t at = static_cast<std::size_t>(*s - 1);;) {
            const std::size_t x = oldText_.rfindAbove(m, static_cast<std::size_t>(floor), at);
            if (x == SV::npos) break;
            const auto xi = static_cast<std::int64_t>(x);
            // A marker that may close may open too ("-*-"): with no opener
            // before it, the parse takes it for one.
            if (opensAt(xi)) bound = std::min(bound, xi);
            if (closesAt(xi)) {
                // An opener right before its closer searches from past it.
                if (xi - 1 >= floor && oldAt(xi - 1) == m && opensAt(xi - 1)) bound = std::min(bound, xi - 1);
                break;
            }
            at = x;
        }
    }
    if (bound < *s) {
        s = restBefore(bound + 1);
        if (!s) return std::nullopt;
    }
    const std::int64_t S = *s;
    // The scan starts at the blank before S, or at the paragraph's start.
    const std::int64_t scanAt = S > po ? S - 1 : po;
    // A closer (the pair of an opener typed) closes nothing before S when
    // none of the units its objects open with stands there in the paragraph.
    for (const char16_t opener : {u'[', u'(', u'{', u'<', u'\\'})
        if (farOpeners[opener] && S > po &&
            oldText_.rfindAbove(opener, static_cast<std::size_t>(po), static_cast<std::size_t>(S - 1)) != SV::npos)
            return std::nullopt;

    // The old run holding the blank: its first token, its start, and the
    // token that holds the blank. The run is walked back from the token, as
    // a paragraph of megabytes has millions of children. From the
    // paragraph's start every old child is scanned again.
    std::size_t holderIndex = 0, runFirst = 0;
    std::int64_t tokenStart = po, runStart = po;
    if (S > po) {
        const auto holder = p.childEndingAfter(S - 1 - po);
        if (!holder || !isTextToken(holder->child())) return std::nullopt;
        holderIndex = runFirst = holder->index;
        tokenStart = runStart = po + holder->offset;
    }
    while (runFirst > 0) {
        const GreenNode::Child c = p.locate(runFirst - 1)->child();
        if (!isTextToken(c)) break;
        --runFirst;
        runStart -= c.length;
    }

    // Whether the old run goes on from its child `index` far enough that a
    // new run of `before` units up to there and the rest of it is one the
    // full parse cuts (TextPieces.h): a piece is at least `shortest` units,
    // so a few children tell.
    auto cutAsWhole = [&](std::size_t index, std::int64_t before) {
        for (std::size_t k = index; before < static_cast<std::int64_t>(TextPieces::cutFrom); ++k) {
            if (k == p.childCount()) return false;
            const GreenNode::Child c = p.locate(k)->child();
            if (!isTextToken(c)) return false;
            before += c.length;
        }
        return true;
    };

    // The scan from the blank before S to the paragraph's new end, or, far
    // from it, to W, ending at E.
    const std::int64_t newEnd = pe + delta_;
    // The closers known to stand nowhere in the old paragraph past a W that
    // was tried: W only grows, so each is looked for past it once.
    std::array<bool, 128> noneFarOn{};
    for (std::int64_t reach = firstReach;; reach *= 4) {
        if (middle && reach > longestReach) return std::nullopt;
        const std::int64_t w = middle ? std::min(newEnd, lo_ + r_ + reach) : newEnd;
        const std::u16string units = newSlice(scanAt, w);
        InlineScanner scanner(units, {});
        GreenBuilder builder;
        builder.start(SyntaxKind::paragraph);
        scanner.scan({0, scanner.count()}, builder, false);
        builder.finish();
        const GreenNodePtr stretch = builder.takeRoot();
        if (!stretch || stretch->childCount() == 0 || (S > po && !isTextToken(stretch->childAt(0))))
            return std::nullopt;

        // The new run from the run's start through the stretch's first run.
        std::size_t firstRunCount = 0;
        std::int64_t firstRunEnd = scanAt;
        for (const GreenNode::Child c : stretch->children()) {
            if (!isTextToken(c)) break;
            ++firstRunCount;
            firstRunEnd += c.length;
        }
        // The stretch's last run, past its last object, and where it starts.
        std::size_t lastRunFirst = stretch->childCount();
        std::int64_t lastRunStart = w;
        while (lastRunFirst > firstRunCount && isTextToken(stretch->childAt(lastRunFirst - 1))) {
            --lastRunFirst;
            lastRunStart -= stretch->childAt(lastRunFirst).length;
        }

        // E: where the stretch's children and the old ones both have an
        // object start, with the old child's index there.
        // A scan that reached the paragraph's end is the full scan's.
        std::size_t stretchEnd = stretch->childCount(), oldEnd = p.childCount();
        // With no object start to meet, E is a cut of the stretch's last run
        // that the old run has too (below): the first run when the stretch
        // is one run, else the run past its last object.
        bool inRun = false, inLastRun = false;
        // A blank between E and W stops the names and paths read before E.
        auto blankFrom = [&](std::int64_t e) {
            for (auto k = static_cast<std::size_t>(e - scanAt); k < units.size(); ++k)
                if (isBlank(units[k])) return true;
            return false;
        };
        if (middle && w < newEnd) {
            std::optional<std::size_t> atE;
            std::int64_t n = firstRunEnd;
            std::size_t io = holderIndex;
            std::int64_t o = tokenStart;
            std::array<bool, 128> closers{};
            for (std::size_t i = 0; i < firstRunCount; ++i)
                farClosersOf(stretch->childAt(i).text, closers);
            for (std::size_t i = firstRunCount; i < stretch->childCount(); ++i) {
                const GreenNode::Child c = stretch->childAt(i);
                if (n + margin > w) break;
                if (c.isNode() && n >= lo_ + r_ + margin) {
                    while (o < n - delta_ && io < p.childCount()) {
                        o += p.locate(io)->child().length;
                        ++io;
                    }
                    if (o == n - delta_ && io < p.childCount() && p.locate(io)->child().isNode()) {
                        atE = i;
                        break;
                    }
                }
                if (isTextToken(c)) farClosersOf(c.text, closers);
                n += c.length;
            }
            inRun = !atE && firstRunCount == stretch->childCount();
            inLastRun = !atE && !inRun && lastRunFirst < stretch->childCount() &&
                        lastRunStart + margin < w;
            if (!atE && !inRun && !inLastRun) continue;
            if (atE && !blankFrom(n)) return std::nullopt;
            // Nothing past W closes what an attempt before E opened. Past
            // the last object, a farther W may pass what does, and meet an
            // object start past it.
            bool closedFarOn = false;
            for (char16_t u = 0; u < 128 && !closedFarOn; ++u) {
                if (!closers[u] || noneFarOn[u]) continue;
                closedFarOn = oldText_.find(u, static_cast<std::size_t>(w - delta_), static_cast<std::size_t>(pe)) <
                              static_cast<std::size_t>(pe);
                noneFarOn[u] = !closedFarOn;
            }
            if (closedFarOn && inLastRun) continue;
            if (closedFarOn) return std::nullopt;
            if (atE) {
                stretchEnd = *atE;
                oldEnd = io;
            }
        }

        // Cuts `run`, the new text from `from` (a run's start or a cut of
        // it), into pieces as the full parse cuts a run that starts at
        // `runStarts` and is long as a whole. Where E is looked for, it stops
        // at the first of its cuts past the edit (but the last, which the end
        // of what was scanned made) that is a cut of the old run too: from
        // there both runs are cut alike (TextPieces.h). The old child there,
        // or none when E is not found.
        Elements with;
        auto cutMeetingOld = [&](SV run, std::int64_t from, std::int64_t runStarts,
                                 bool meets) -> std::optional<std::size_t> {
            for (std::size_t at = 0; at < run.size();) {
                const std::int64_t b = from + static_cast<std::int64_t>(at);
                if (meets && at > 0 && b >= lo_ + r_ + margin && b + margin <= w) {
                    const auto old = p.childEndingAfter(b - delta_ - po);
                    if (old && po + old->offset == b - delta_ && old->index > 0 && isTextToken(old->child()) &&
                        isTextToken(p.locate(old->index - 1)->child())) {
                        if (!blankFrom(b) || !cutAsWhole(old->index, b - runStarts)) return std::nullopt;
                        return old->index;
                    }
                }
                const std::size_t length = TextPieces::next(run.substr(at));
                with.push_back(GreenElement(GreenToken(SyntaxKind::text, run.substr(at, length))));
                at += length;
            }
            return std::nullopt;
        };

        // Where the last run's new cuts meet none of the old ones (a line of
        // one phrase said over and over, its run from a new object's end cut
        // at other units than the old run, TextPieces.h): at the first cut b
        // that E may be, the new text from b is the old text from a cut o of
        // the old run near b - delta when the old run repeats itself at
        // their distance over the pieces from o. A piece is made from its
        // own units and at most `readPast` after them, so the old pieces
        // from o are the new ones from b but for the last few, which read to
        // the end of the old run or would read past the new one's; those are
        // cut again. The new children up to b replace the old ones before o.
        // The paragraph so made, or none.
        auto meetingShifted = [&](SV run, std::int64_t from, std::size_t replaceFrom) -> std::optional<GreenNodePtr> {
            for (std::size_t at = 0; at < run.size();) {
                const std::int64_t b = from + static_cast<std::int64_t>(at);
                if (at > 0 && b >= lo_ + r_ + margin && b + margin <= w) {
                    if (!blankFrom(b)) return std::nullopt;
                    auto old = p.childEndingAfter(b - delta_ - po);
                    if (!old || !isTextToken(old->child())) return std::nullopt;
                    // A run's start is no cut: it may lie anywhere in a phrase.
                    if (old->index == 0 || !isTextToken(p.locate(old->index - 1)->child())) {
                        old = p.locate(old->index + 1);
                        if (!old || !isTextToken(old->child())) return std::nullopt;
                    }
                    if (old->index < replaceFrom) return std::nullopt;
                    const std::int64_t o = po + old->offset, shift = b - delta_ - o;
                    // The old run from o: where its pieces start, and its end.
                    std::vector<std::int64_t> starts;
                    std::int64_t runEnd = o;
                    std::size_t endIndex = old->index;
                    for (auto it = old->at; endIndex < p.childCount() && isTextToken(*it); ++it, ++endIndex) {
                        starts.push_back(runEnd);
                        runEnd += (*it).length;
                    }
                    if (runEnd + delta_ - from < static_cast<std::int64_t>(TextPieces::cutFrom)) return std::nullopt;
                    // The pieces whose units and those read past them both runs hold.
                    const std::int64_t longer = std::max<std::int64_t>(shift, 0);
                    std::size_t kept = 0;
                    while (kept + 1 < starts.size() && starts[kept + 1] + readPast + longer <= runEnd)
                        ++kept;
                    const std::int64_t tailFrom = starts[kept] + shift;
                    const auto upTo = static_cast<std::size_t>(std::min(starts[kept] + readPast, runEnd - longer));
                    const bool repeats =
                        shift > 0 ? oldText_.repeatsOver(static_cast<std::size_t>(o + shift),
                                                         upTo + static_cast<std::size_t>(shift),
                                                         static_cast<std::size_t>(shift))
                                  : oldText_.repeatsOver(static_cast<std::size_t>(o), upTo,
                                                         static_cast<std::size_t>(-shift));
                    if (shift == 0 || !repeats || runEnd - tailFrom > 4 * static_cast<std::int64_t>(TextPieces::longest))
                        return std::nullopt;
                    Elements tail;
                    const SV rest = oldSlice(tailFrom, runEnd);
                    for (std::size_t k = 0; k < rest.size();) {
                        const std::size_t length = TextPieces::next(rest.substr(k));
                        tail.push_back(GreenElement(GreenToken(SyntaxKind::text, rest.substr(k, length))));
                        k += length;
                    }
                    return p.replacingChildren(old->index + kept, endIndex, tail)
                        ->replacingChildren(replaceFrom, old->index, with);
                }
                const std::size_t length = TextPieces::next(run.substr(at));
                with.push_back(GreenElement(GreenToken(SyntaxKind::text, run.substr(at, length))));
                at += length;
            }
            return std::nullopt;
        };

        const bool cut = firstRunEnd - runStart >= static_cast<std::int64_t>(TextPieces::cutFrom);
        if (inRun && !cut) continue;
        // Cut from the token holding the blank, a cut of the old run that stays,
        // or from the run's start when the run is short and one token.
        const std::int64_t from = cut ? tokenStart : runStart;
        const std::size_t replaceFrom = cut ? holderIndex : runFirst;
        std::u16string run;
        oldText_.append(static_cast<std::size_t>(from), static_cast<std::size_t>(scanAt), run);
        run.append(units, 0, static_cast<std::size_t>(firstRunEnd - scanAt));
        if (cut) {
            // The run is long as a whole, so even a short rest of it is cut.
            const auto met = cutMeetingOld(run, from, runStart, inRun);
            if (inRun && !met) {
                // An object taken out of a line of one phrase joins the runs
                // around it, cut from the first one's start again.
                with.clear();
                if (const auto made = meetingShifted(run, from, replaceFrom))
                    return OrgTree(replacingInTree(tree, path, *made), tree.sharedSettings());
                continue;
            }
            if (met) oldEnd = *met;
        } else if (!run.empty()) {
            with.push_back(GreenElement(GreenToken(SyntaxKind::text, run)));
        }
        if (inLastRun) {
            // The run past the last object starts there in the full parse
            // too, and is cut from there.
            for (std::size_t k = firstRunCount; k < lastRunFirst; ++k)
                with.push_back(elementOf(stretch->childAt(k)));
            const SV lastRun = SV(units).substr(static_cast<std::size_t>(lastRunStart - scanAt));
            const std::size_t before = with.size();
            const auto met = cutMeetingOld(lastRun, lastRunStart, lastRunStart, true);
            if (!met) {
                with.erase(with.begin() + static_cast<std::ptrdiff_t>(before), with.end());
                if (const auto made = meetingShifted(lastRun, lastRunStart, replaceFrom))
                    return OrgTree(replacingInTree(tree, path, *made), tree.sharedSettings());
                continue;
            }
            oldEnd = *met;
        } else {
            for (std::size_t k = firstRunCount; k < stretchEnd; ++k)
                with.push_back(elementOf(stretch->childAt(k)));
        }
        const GreenNodePtr made = p.replacingChildren(replaceFrom, oldEnd, with);
        return OrgTree(replacingInTree(tree, path, made), tree.sharedSettings());
    }
}

} // namespace quivane::Reparse
