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
//   another. Brackets and backslashes are not removed, which would change
//   the nesting a bracket's search counts or a link's escapes.
// The old scan was at rest at S (it is in a text token of the paragraph), so
// the scan from there, with the blank before S in front, gives what the full
// scan gives from S. A run of text that S lies in keeps its pieces up to the
// piece holding S (each cut depends on the text from the cut before it); the
// run from there is cut again as the full parse cuts it (TextPieces.h).
//
// The edit stays within one line that stays a plain line (a long one keeps
// its first two units, which tell it so; a short one, such as a line typed
// under a long one, is classed whole), holds no line ending and no "<<" or
// ">>" of a target, and lies within `longestTail` units of the paragraph's
// end; S may lie on the line before.

namespace quivane::Reparse {

namespace {

constexpr std::int64_t margin = 256;
constexpr std::int64_t longestEdit = 64;
constexpr std::int64_t longestTail = std::int64_t{1} << 16;
// A line this short is classed whole.
constexpr std::int64_t shortLine = 4096;
// How many units of text the search back for a blank passes.
constexpr std::int64_t longestWord = 4096;

// What a line holds that may pair with something on the lines around it.
constexpr auto markup = asciiSet(u"*/_=~+^[](){}\\$@<>");
constexpr auto farClosers = asciiSet(u"])}$@>");
// What may be typed and removed: letters, digits, blanks, the emphasis
// markers, and punctuation that opens and closes nothing; brackets of each
// kind and "\" may be typed too.
constexpr auto plainUnits = asciiSet(u" \t*/_=~+.,;!?'\"-");
constexpr auto typedUnits = asciiSet(u" \t*/_=~+.,;!?'\"-[](){}<>\\");
constexpr auto afterCloser = asciiSet(u"\t\n\v\f\r -.,:!?;'\")}\\[");
constexpr auto asciiBlanks = asciiSet(u"\t\n\v\f\r ");

bool isAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
bool inSet(char16_t c, const AsciiSet& set) {
    return c < 128 && set[c];
}

} // namespace

std::optional<OrgTree> ReparseContext::reparseMarkupTail(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty()) return std::nullopt;
    if (hi_ - lo_ > longestEdit || r_ > longestEdit || (hi_ == lo_ && r_ == 0)) return std::nullopt;
    for (const char16_t c : edit_.replacement)
        if (!isAsciiAlnum(c) && !inSet(c, typedUnits)) return std::nullopt;
    for (std::int64_t p = lo_; p < hi_; ++p)
        if (const char16_t c = oldAt(p); !isAsciiAlnum(c) && !inSet(c, plainUnits)) return std::nullopt;

    // The paragraph that holds the edit, its edit near its end.
    Path path;
    const std::int64_t probe = lo_ > 0 && lo_ == oldSize() ? lo_ - 1 : lo_;
    const auto held = paragraphHoldingEdit(tree, probe, path);
    if (!held) return std::nullopt;
    const GreenNode& p = *held->node;
    const std::int64_t po = held->offset, pe = po + p.length();
    if (ls_ < po || pe - hi_ > longestTail || lo_ - po < margin + 2) return std::nullopt;
    // The line stays a plain line of the paragraph: a long one by its first
    // two units, which the edit leaves; a short one (a line typed under a
    // long one) by its class before and after, in a section, where a line's
    // indentation ends nothing.
    const std::size_t feed =
        oldText_.find(u'\n', static_cast<std::size_t>(hi_), static_cast<std::size_t>(pe));
    const std::int64_t oldLineEnd =
        feed == SV::npos || feed >= static_cast<std::size_t>(pe) ? pe : static_cast<std::int64_t>(feed) + 1;
    if (oldLineEnd - ls_ <= shortLine) {
        if (!held->inSection) return std::nullopt;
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
    } else if (lo_ - ls_ < 2 || !opensPlainLine(oldAt(ls_), oldAt(ls_ + 1), alphabetical_)) {
        return std::nullopt;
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
    {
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
    const std::int64_t windowFrom = lo_ - 1, windowTo = std::min(lo_ + r_ + 1, pe + delta_);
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
    // No "<<" or ">>" of a target stands at the edit.
    for (std::int64_t k = std::max(windowFrom, po); k + 1 < std::min(windowTo + 1, pe + delta_); ++k)
        if (const char16_t c = newAt(k); (c == u'<' || c == u'>') && newAt(k + 1) == c) return std::nullopt;

    // S: after a blank of a text token of the paragraph, `margin` units
    // before the edit or more.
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
        if (!newClosers[m]) continue;
        for (std::size_t at = static_cast<std::size_t>(*s - 1);;) {
            const std::size_t x = oldText_.rfindAbove(m, static_cast<std::size_t>(floor), at);
            if (x == SV::npos) break;
            const auto xi = static_cast<std::int64_t>(x);
            if (closesAt(xi)) {
                // An opener right before its closer searches from past it.
                if (xi - 1 >= floor && oldAt(xi - 1) == m && opensAt(xi - 1)) bound = std::min(bound, xi - 1);
                break;
            }
            if (opensAt(xi)) bound = std::min(bound, xi);
            at = x;
        }
    }
    if (bound < *s) {
        s = restBefore(bound + 1);
        if (!s) return std::nullopt;
    }
    const std::int64_t S = *s;
    // A closer (the pair of an opener typed) closes nothing before S when
    // none of the units its objects open with stands there in the paragraph.
    for (const char16_t opener : {u'[', u'(', u'{', u'<'})
        if (farOpeners[opener] &&
            oldText_.rfindAbove(opener, static_cast<std::size_t>(po), static_cast<std::size_t>(S - 1)) != SV::npos)
            return std::nullopt;

    // The scan from the blank before S to the paragraph's new end.
    const std::u16string units = newSlice(S - 1, pe + delta_);
    InlineScanner scanner(units, {});
    GreenBuilder builder;
    builder.start(SyntaxKind::paragraph);
    scanner.scan({0, scanner.count()}, builder, false);
    builder.finish();
    const GreenNodePtr stretch = builder.takeRoot();
    if (!stretch || stretch->childCount() == 0 || !isTextToken(stretch->childAt(0))) return std::nullopt;

    // The old run holding the blank: its first token, its start, and the
    // token that holds the blank.
    const auto holder = p.childEndingAfter(S - 1 - po);
    if (!holder || !isTextToken(holder->child())) return std::nullopt;
    std::size_t runFirst = 0;
    std::int64_t runStart = po;
    {
        std::size_t i = 0;
        std::int64_t at = po;
        for (const GreenNode::Child c : p.children()) {
            if (i == holder->index) break;
            at += c.length;
            ++i;
            if (!isTextToken(c)) {
                runFirst = i;
                runStart = at;
            }
        }
    }
    const std::int64_t tokenStart = po + holder->offset;

    // The new run from the run's start through the stretch's first run.
    std::size_t firstRunCount = 0;
    std::int64_t firstRunEnd = S - 1;
    for (const GreenNode::Child c : stretch->children()) {
        if (!isTextToken(c)) break;
        ++firstRunCount;
        firstRunEnd += c.length;
    }
    const bool cut = firstRunEnd - runStart >= static_cast<std::int64_t>(TextPieces::cutFrom);
    // Cut from the token holding the blank, a cut of the old run that stays,
    // or from the run's start when the run is short and one token.
    const std::int64_t from = cut ? tokenStart : runStart;
    const std::size_t replaceFrom = cut ? holder->index : runFirst;
    std::u16string run;
    oldText_.append(static_cast<std::size_t>(from), static_cast<std::size_t>(S - 1), run);
    run.append(units, 0, static_cast<std::size_t>(firstRunEnd - (S - 1)));
    Elements with;
    if (cut) {
        // The run is long as a whole, so even a short rest of it is cut.
        for (std::size_t at = 0; at < run.size();) {
            const std::size_t length = TextPieces::next(SV(run).substr(at));
            with.push_back(GreenElement(GreenToken(SyntaxKind::text, SV(run).substr(at, length))));
            at += length;
        }
    } else {
        with.push_back(GreenElement(GreenToken(SyntaxKind::text, run)));
    }
    std::size_t k = 0;
    for (const GreenNode::Child c : stretch->children())
        if (k++ >= firstRunCount) with.push_back(elementOf(c));
    const GreenNodePtr made = p.replacingChildren(replaceFrom, p.childCount(), with);
    return OrgTree(replacingInTree(tree, path, made), tree.sharedSettings());
}

} // namespace quivane::Reparse
