/*
 * Changes heading levels, moves subtrees, walks between headings and inserts new ones. Promoting
 * or demoting a single heading edits just its line through a LineBuffer, while the other edits run
 * on an EmacsBuffer inside commitBuffer, where a thrown UserError carries the refusal. Moves to
 * the next or previous visible heading need no buffer and return only a new selection. The free
 * functions work at the buffer's point and leave it where the caret should end up, so the order of
 * point moves and edits matters throughout; ScopedMarker holds positions that must survive an
 * edit. Some commands first try to run themselves on a few top-level sections and fall back to the
 * whole text.
 */
#include "OrgCore/Commands/Outline/HeadingCommands.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/UnitWalk.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

namespace {

constexpr std::u16string_view notOnHeading = u"Not on a heading";

std::u16string starsOf(std::int64_t n) { return std::u16string(static_cast<size_t>(std::max<std::int64_t>(n, 0)), u'*'); }

// On the last line there is no next start, and the end of the text is returned.
std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t at) {
    const std::int64_t e = buffer.lineEnd(at);
    return e < buffer.length() ? e + 1 : buffer.length();
}

// Keeps a position across edits and releases its marker at the end of scope.
struct ScopedMarker {
    EmacsBuffer& buffer;
    EmacsBuffer::MarkerRef marker;
    // Copying is deleted below because the destructor releases the marker, and a copy would
    // release it a second time.
    ScopedMarker(EmacsBuffer& b, std::int64_t at) : buffer(b), marker(b.marker(at, false)) {}
    ~ScopedMarker() { buffer.release(marker); }
    std::int64_t position() const { return marker->position; }
    ScopedMarker(const ScopedMarker&) = delete;
    ScopedMarker& operator=(const ScopedMarker&) = delete;
};

// Measured on the visible line rather than in raw units. Callers note the column before editing
// and restore it with toDisplayColumn.
std::int64_t displayColumn(EmacsBuffer& buffer) {
    const std::int64_t start = buffer.lineStart(buffer.point());
    return buffer.visibleLine(start).column(buffer.point() - start);
}

void toDisplayColumn(EmacsBuffer& buffer, std::int64_t column) {
    const std::int64_t start = buffer.lineStart(buffer.point());
    buffer.setPoint(start + buffer.visibleLine(start).offsetOfColumn(column));
}

std::u16string complexHeadingPattern(const EmacsBuffer& buffer) {
    return u"^(\\*+)(?: +(" + buffer.keywordAlternation() +
           u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?" u"?(?:[ \t]+(:[[:alnum:]_@#%:]+:))?[ \t]*$";
}

CommandStep changeHeadingLine(const EditContext& context, bool promote) {
    const auto line = headingLineAtCaret(context);
    if (!line) return CommandStep::failed(std::u16string(notOnHeading));
    const std::int64_t n = line->stars.length();
    if (promote && n < 2) return CommandStep::failed(u"Cannot promote to level 0");
    return commitHeadingLine(*line, context, [&](LineBuffer& buffer) {
        // The range takes in the blank after the stars, and a blank is written back. Tags are
        // aligned once the star count is final, and the caret is adjusted last.
        buffer.replace({0, n + 1}, starsOf(promote ? n - 1 : n + 1) + u" ");
        alignTags(buffer, context.options(), false);
        fixPositionAfterPromote(buffer, context.tree().settings());
    });
}

// A step that only moves the caret, as commitBuffer makes one.
CommandStep movedTo(const EditContext& context, std::int64_t point) {
    EditResult result;
    result.baseRevision = context.revision();
    result.selection = std::vector<TextRange>{TextRange{point, point}};
    return CommandStep::commit(std::move(result));
}

} // namespace

void fixPositionAfterPromote(LineBuffer& line, const OrgSettings& settings) {
    if (!line.point) return;
    // The stars have just changed, so the line is parsed again instead of using the old tree; the
    // parser gets a line end that the line itself lacks.
    const auto tree = OrgParser::parse(line.text + u"\n", settings);
    const auto heading = entryHeading(0, tree);
    if (!heading) return;
    const HeadingLine parts(*heading);
    std::vector<std::int64_t> candidates{parts.stars.end};
    if (parts.todo) candidates.push_back(parts.todo->range.end);
    const std::int64_t p = *line.point;
    for (const std::int64_t c : candidates) {
        if (c != p) continue;
        // At the end of the line there is no blank to step over, so one is added; this test also
        // keeps the index below in range.
        if (p == static_cast<std::int64_t>(line.text.size())) {
            line.text.push_back(u' ');
            line.point = p + 1;
        } else if (line.text[static_cast<size_t>(p)] == u' ') {
            line.point = p + 1;
        }
        return;
    }
}

bool PromoteHeading::applies(const EditContext& context) const { return headingLineAtCaret(context).has_value(); }
CommandStep PromoteHeading::run(const EditContext& context) const { return changeHeadingLine(context, true); }
bool DemoteHeading::applies(const EditContext& context) const { return headingLineAtCaret(context).has_value(); }
CommandStep DemoteHeading::run(const EditContext& context) const { return changeHeadingLine(context, false); }

// --- Subtrees ---

void moveSubtree(EmacsBuffer& buffer, std::int64_t n) {
    const std::int64_t column = displayColumn(buffer);
    const std::int64_t beg = buffer.backToHeading();
    buffer.endOfSubtree(true);
    // Stepping back one unit lets the search find a heading that begins exactly where the subtree
    // ends, instead of passing over it. The cut then reaches up to that heading, blank lines
    // included.
    if (buffer.point() != buffer.length()) buffer.setPoint(buffer.point() - 1);
    buffer.outlineNextHeading();
    const std::int64_t end = buffer.point();
    buffer.setPoint(beg);
    const EmacsBuffer::UserError blocked(u"Cannot move past superior level or buffer limit");
    // All refusals come before the first edit, so the text is unchanged when this throws.
    auto fail = [&] {
        buffer.setPoint(beg);
        throw blocked;
    };
    const std::int64_t count = n < 0 ? -n : n;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t level = buffer.headingLevel(buffer.point()).value_or(0);
        if (n > 0) {
            // Deeper headings belong to a subtree being passed, so the walk goes on to one at this
            // level or above. Coming to the end of the text means there is no later sibling.
            while (buffer.outlineNextHeading()) {
                if (buffer.headingLevel(buffer.point()).value_or(0) <= level) break;
            }
            if (buffer.point() >= buffer.length()) fail();
        } else {
            const std::int64_t noted = buffer.point();
            buffer.outlinePreviousHeading();
            if (buffer.point() == noted || !buffer.headingLevel(buffer.point())) fail();
            while (*buffer.headingLevel(buffer.point()) > level && buffer.point() != 0) {
                buffer.outlinePreviousHeading();
                if (!buffer.headingLevel(buffer.point())) break;
            }
        }
        // A heading with fewer stars ends the parent's section: from "** B" down to "* C" the
        // levels are 1 < 2, and the move is refused.
        const auto reached = buffer.bolp() ? buffer.headingLevel(buffer.point()) : std::nullopt;
        if (!reached || *reached < level) fail();
    }
    // Moving down, point is on the sibling's heading and has to pass its whole subtree. If the
    // sibling's last text line has no line end, one is added there so that the moved subtree can
    // start on a new line.
    if (n > 0) {
        buffer.endOfSubtree(true);
        ScopedMarker after(buffer, buffer.point());
        buffer.skipBackward(EmacsBuffer::whitespace());
        buffer.setPoint(std::min(nextLineStart(buffer, buffer.point()), after.position()));
        if (!buffer.bolp()) buffer.insert(u"\n");
        buffer.setPoint(after.position());
    }
    // The marker follows the deletion below, which lies before it when moving down and after it
    // when moving up.
    ScopedMarker insertion(buffer, buffer.point());
    const std::u16string cut(buffer.slice(beg, end));
    buffer.deleteRegion(beg, end);
    buffer.setPoint(insertion.position());
    // The marker can stand in front of the line end added above. Moving A down in "* A\n* B"
    // leaves it at 3 in "* B\n", and this step takes point to 4, the start of a line.
    if (!buffer.bolp() && buffer.point() < buffer.length() && buffer.unitAt(buffer.point()) == u'\n')
        buffer.setPoint(buffer.point() + 1);
    buffer.insertBeforeMarkers(cut);
    // The insertion pushes the marker behind the new text, so it is set back by the length of the
    // cut to the moved heading.
    insertion.marker->position = buffer.point() - static_cast<std::int64_t>(cut.size());
    // A subtree taken from the end of the text may lack a line end: moving B up in "* A\n* B"
    // would otherwise give "* B* A".
    if (!buffer.bolp()) buffer.insert(u"\n");
    buffer.setPoint(insertion.position());
    buffer.skipForward(EmacsBuffer::whitespace());
    toDisplayColumn(buffer, column);
}

// Works on the heading of the entry at point and throws before editing when no star would be left.
// The marker keeps point on the same text although the number of stars before it changes.
void changeLevel(EmacsBuffer& buffer, std::int64_t d) {
    ScopedMarker saved(buffer, buffer.point());
    const std::int64_t h = buffer.backToHeading();
    const std::int64_t stars = *buffer.headingLevel(h);
    const std::int64_t fresh = stars + d;
    if (fresh < 1) throw EmacsBuffer::UserError(u"Cannot promote to level 0.  UNDO to recover if necessary");
    buffer.replace({h, h + stars + 1}, starsOf(fresh) + u" ");
    alignTagsOnLine(buffer, h);
    buffer.setPoint(saved.position());
}

// The counterpart for a whole buffer: groups 1 and 2 of the pattern are the stars and the keyword.
// At the end of the line, also in front of a CR, a blank is inserted; elsewhere an existing one is
// stepped over.
void fixPositionAfterPromote(EmacsBuffer& buffer) {
    const std::int64_t p = buffer.point();
    const std::int64_t start = buffer.lineStart(p);
    const auto m = buffer.matchAt(buffer.todoLinePattern(), start, buffer.lineEnd(start));
    if (!m) return;
    const bool atStars = (*m)[1] && (*m)[1]->end == p;
    const bool atKeyword = (*m)[2] && (*m)[2]->end == p;
    if (!atStars && !atKeyword) return;
    if (p == buffer.length() || p == buffer.lineContentEnd(p))
        buffer.insert(u" ");
    else if (buffer.unitAt(p) == u' ')
        buffer.setPoint(p + 1);
}

// Moves up to |n| siblings forward, or backward for negative n, and stops at the last one found
// when there are fewer, without an error. With no sibling at all, point ends at the start of the
// entry's own heading. Above the first heading, a negative n goes to the start of the text and any
// other to the next heading.
void forwardHeadingSameLevel(EmacsBuffer& buffer, std::int64_t n) {
    if (buffer.outlineLevel() == 0) {
        if (n < 0)
            buffer.setPoint(0);
        else
            buffer.outlineNextHeading();
        return;
    }
    buffer.backToHeading();
    // Forward, starting at the end of the line keeps the entry's own heading from being found as
    // its sibling.
    if (n >= 0) buffer.setPoint(buffer.lineEnd(buffer.point()));
    const std::int64_t level = buffer.outlineLevel();
    std::int64_t count = n < 0 ? -n : n;
    std::int64_t result = buffer.point();
    while (count > 0) {
        std::optional<std::int64_t> found;
        if (n >= 0) {
            std::int64_t s = buffer.bolp() ? buffer.point() : buffer.lineEnd(buffer.point()) + 1;
            while (s < buffer.length()) {
                if (buffer.headingLevel(s)) {
                    found = s;
                    break;
                }
                s = buffer.lineEnd(s) + 1;
            }
            if (!found) break;
            // Point is left behind the stars and their blank, not at a line start, so the next
            // round begins on the following line.
            buffer.setPoint(*found + *buffer.headingLevel(*found) + 1);
        } else {
            std::int64_t s = buffer.lineStart(buffer.point());
            while (true) {
                // The stars and blank must end at or before point. This excludes the heading point
                // stands on, whose stars lie after it.
                if (auto l = buffer.headingLevel(s); l && s + *l + 1 <= buffer.point()) {
                    found = s;
                    break;
                }
                if (s == 0) break;
                s = buffer.lineStart(s - 1);
            }
            if (!found) break;
            buffer.setPoint(*found);
        }
        const std::int64_t k = *buffer.headingLevel(*found);
        // Fewer stars mean the parent's section has been left, so `result` stays at the last
        // sibling counted. Deeper headings are passed without counting.
        if (k < level) break;
        if (k == level) {
            --count;
            result = buffer.point();
        }
    }
    buffer.setPoint(buffer.lineStart(result));
}

// Returns the start of the heading line but leaves point behind its stars and blank, so that
// repeated calls go from heading to heading. At a line start the current line is considered too.
// When none is left, point goes to the end of the text.
std::optional<std::int64_t> searchHeadingForward(EmacsBuffer& buffer) {
    std::int64_t s = buffer.bolp() ? buffer.point() : buffer.lineEnd(buffer.point()) + 1;
    while (s < buffer.length()) {
        if (auto l = buffer.headingLevel(s)) {
            buffer.setPoint(s + *l + 1);
            return s;
        }
        s = buffer.lineEnd(s) + 1;
    }
    buffer.setPoint(buffer.length());
    return std::nullopt;
}

std::u16string OutlineCommand::id() const {
    switch (kind_) {
    case Kind::moveSubtreeUp: return u"org.subtree.up";
    case Kind::moveSubtreeDown: return u"org.subtree.down";
    case Kind::promoteSubtree: return u"org.subtree.promote";
    case Kind::demoteSubtree: return u"org.subtree.demote";
    case Kind::nextHeading: return u"org.heading.next";
    case Kind::previousHeading: return u"org.heading.previous";
    case Kind::forwardSameLevel: return u"org.heading.forward-same-level";
    case Kind::backwardSameLevel: return u"org.heading.backward-same-level";
    case Kind::upHeading: return u"org.heading.up";
    }
    return {};
}

std::u16string OutlineCommand::title() const {
    switch (kind_) {
    case Kind::moveSubtreeUp: return u"Move Subtree Up";
    case Kind::moveSubtreeDown: return u"Move Subtree Down";
    case Kind::promoteSubtree: return u"Promote Subtree";
    case Kind::demoteSubtree: return u"Demote Subtree";
    case Kind::nextHeading: return u"Next Heading";
    case Kind::previousHeading: return u"Previous Heading";
    case Kind::forwardSameLevel: return u"Next Heading at Same Level";
    case Kind::backwardSameLevel: return u"Previous Heading at Same Level";
    case Kind::upHeading: return u"Up to Parent Heading";
    }
    return {};
}

// Moves between headings are offered everywhere; one that cannot be done, such as going up from a
// top-level heading, is refused in run.
bool OutlineCommand::applies(const EditContext& context) const {
    switch (kind_) {
    case Kind::moveSubtreeUp:
    case Kind::moveSubtreeDown:
    case Kind::promoteSubtree:
    case Kind::demoteSubtree: return headingLineAtCaret(context).has_value();
    default: return true;
    }
}

CommandStep OutlineCommand::run(const EditContext& context) const {
    auto isHidden = [&](std::int64_t offset) { return context.hiddenAt(offset).has_value(); };
    if (kind_ == Kind::nextHeading || kind_ == Kind::previousHeading) {
        // The next (previous) heading line after (before) the caret's that
        // is not folded away; the end (start) of the text when none is.
        // Only lines that begin with a star are looked at.
        UnitWalk walk(context);
        if (kind_ == Kind::nextHeading) {
            for (std::int64_t s = walk.nextLineStartingWith(context.caret(), u'*'); s < walk.length();
                 s = walk.nextLineStartingWith(s, u'*'))
                if (walk.headingAt(s) && !isHidden(s)) return movedTo(context, s);
            return movedTo(context, walk.length());
        }
        for (std::int64_t s = walk.previousLineStartingWith(context.lineStart(context.caret()), u'*'); s >= 0;
             s = walk.previousLineStartingWith(s, u'*'))
            if (walk.headingAt(s) && !isHidden(s)) return movedTo(context, s);
        return movedTo(context, 0);
    }
    // A subtree moves past a sibling in the top-level section before (after)
    // the caret's or within the caret's: a large text copies those two.
    if (kind_ == Kind::moveSubtreeUp || kind_ == Kind::moveSubtreeDown) {
        const bool up = kind_ == Kind::moveSubtreeUp;
        // The lambda calls this same method with the context it is given. An empty result means
        // falling through to the whole text.
        if (auto step = runInTopSections(context, [this](const EditContext& c) { return run(c); }, up ? 1 : 0,
                                         up ? 0 : 1))
            return std::move(*step);
    }
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        switch (kind_) {
        case Kind::moveSubtreeUp: moveSubtree(buffer, -1); break;
        case Kind::moveSubtreeDown: moveSubtree(buffer, 1); break;
        case Kind::promoteSubtree:
        case Kind::demoteSubtree: {
            const std::int64_t d = kind_ == Kind::promoteSubtree ? -1 : 1;
            ScopedMarker caret(buffer, buffer.point());
            const std::int64_t h = buffer.backToHeading();
            // The root's level before the change is the bound for the loop. Promoting "** A" with
            // child "*** a" and sibling "** B" changes A and a, then stops at B because 2 is not
            // above 2; the new level 1 would take B in as well.
            const std::int64_t level = *buffer.headingLevel(h);
            ScopedMarker heading(buffer, h);
            // The root goes first. It has the fewest stars in the subtree, so a promotion to level
            // 0 is refused before any heading is changed.
            changeLevel(buffer, d);
            while (buffer.outlineNextHeading() && buffer.point() < buffer.length() &&
                   buffer.headingLevel(buffer.point()).value_or(0) > level)
                changeLevel(buffer, d);
            buffer.setPoint(heading.position());
            buffer.setPoint(caret.position());
            fixPositionAfterPromote(buffer);
            break;
        }
        case Kind::nextHeading:
        case Kind::previousHeading: break; // moved above, without the buffer
        case Kind::forwardSameLevel: forwardHeadingSameLevel(buffer, 1); break;
        case Kind::backwardSameLevel: forwardHeadingSameLevel(buffer, -1); break;
        case Kind::upHeading: {
            try {
                buffer.backToHeading();
            } catch (const EmacsBuffer::UserError&) {
                throw EmacsBuffer::UserError(u"before first heading");
            }
            const std::int64_t level = *buffer.headingLevel(buffer.point());
            if (level < 2) throw EmacsBuffer::UserError(u"Already at top level of the outline");
            // Siblings and their children are passed until a heading has fewer stars, so the
            // parent of a level 3 heading may be at level 1 when level 2 is skipped.
            while (buffer.point() != 0) {
                buffer.outlinePreviousHeading();
                if (auto l = buffer.headingLevel(buffer.point()); l && buffer.bolp() && *l < level) break;
            }
            break;
        }
        }
    });
}

// --- Insertion ---

bool blankBeforeHeading(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&] {
        if (buffer.outlineLevel() == 0 && !buffer.outlineNextHeading()) return false;
        try {
            buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
        }
        if (buffer.point() != 0) return buffer.previousLineEmpty();
        if (buffer.outlineNextHeading()) return buffer.previousLineEmpty();
        buffer.skipBackward(EmacsBuffer::blanks());
        return buffer.bolp() ? buffer.previousLineEmpty() : false;
    });
}

// Leaves exactly n empty lines between the current line and the text above it; n must not be
// negative. With n = 1, "a\n\n\n* b" has units 1 to 2 deleted, giving "a\n* b", and one line end
// inserted, giving "a\n\n* b".
void emptyLinesBeforeCurrent(EmacsBuffer& buffer, std::int64_t n) {
    const std::int64_t column = displayColumn(buffer);
    buffer.setPoint(buffer.lineStart(buffer.point()));
    if (buffer.point() != 0) {
        ScopedMarker start(buffer, buffer.point());
        buffer.skipBackward(EmacsBuffer::whitespace());
        const std::int64_t e = buffer.lineEnd(buffer.point());
        buffer.setPoint(start.position());
        const std::int64_t previousEnd = buffer.point() - 1;
        if (e < previousEnd) buffer.deleteRegion(e, previousEnd);
        buffer.setPoint(start.position());
    }
    buffer.insert(std::u16string(static_cast<size_t>(n), u'\n'));
    toDisplayColumn(buffer, column);
}

void addBlankAfter(EmacsBuffer& buffer, bool blank) {
    buffer.saveExcursion([&] {
        buffer.setPoint(buffer.lineEnd(buffer.point()));
        if (buffer.point() == buffer.length()) return;
        buffer.setPoint(buffer.point() + 1);
        if (blank && buffer.headingLevel(buffer.point())) buffer.insert(u"\n");
    });
}

HeadingFolds HeadingFolds::of(const EditContext& context) {
    HeadingFolds folds;
    // Both functions hold the context by reference, so the result must not outlive it.
    folds.holds = [&context](std::int64_t offset) { return context.hiddenAt(offset).has_value(); };
    folds.startsAt = [&context](std::int64_t offset) {
        // A range that is not empty holds its start, so the outermost range
        // holding the offset starts there or before.
        const auto outer = context.hiddenAt(offset);
        if (!outer) return false;
        if (outer->start == offset) return true;
        // A fold can lie inside a larger one that starts earlier, so every range is checked for
        // this start.
        const std::vector<TextRange>& all = context.hidden();
        return std::any_of(all.begin(), all.end(),
                           [&](const TextRange& r) { return r.start == offset && !r.empty(); });
    };
    return folds;
}

void insertHeading(EmacsBuffer& buffer, bool respectContent, const HeadingFolds& folds) {
    // The spacing and level are read first, because the edits below change the lines they are
    // judged by. Above the first heading the level is 0, and the new heading gets one star.
    const bool blank = blankBeforeHeading(buffer);
    const std::int64_t level = buffer.outlineLevel();
    const std::u16string stars = starsOf(std::max<std::int64_t>(level, 1));
    const std::int64_t p = buffer.point();
    const std::int64_t lineStart = buffer.lineStart(p);
    const bool onHeading = buffer.headingLevel(lineStart).has_value();
    // The end of the heading's text, before the CR of a CR LF end.
    const bool atLineEnd = p >= buffer.lineContentEnd(p);
    // In folded text, or at the end of a heading whose body is folded.
    const bool inHidden = folds.holds(std::max<std::int64_t>(p - 1, 0)) ||
                          (onHeading && atLineEnd && folds.startsAt(buffer.lineEnd(p) + 1));
    auto emptyLines = [&] {
        // An empty line that is already there is enough; in the other case all empty lines above
        // are removed.
        if (blank) {
            if (!buffer.previousLineEmpty()) emptyLinesBeforeCurrent(buffer, 1);
        } else {
            emptyLinesBeforeCurrent(buffer, 0);
        }
    };
    // The new heading goes after the whole subtree, or before the first heading when the caret is
    // above it, so neither folded text nor the body is split.
    if (inHidden || respectContent) {
        if (level >= 1) {
            buffer.backToHeading();
            buffer.endOfSubtree(true);
        } else {
            buffer.outlineNextHeading();
        }
        if (!buffer.bolp()) buffer.insert(u"\n");
        if (blank && buffer.point() > 0) {
            const std::int64_t here = buffer.point();
            buffer.setPoint(here - 1);
            const bool beforeFirst = buffer.outlineLevel() == 0;
            buffer.setPoint(here);
            if (beforeFirst) {
                buffer.insert(u"\n");
                buffer.setPoint(buffer.point() - 1);
            }
        }
        // Point is at the first heading here. A line end opens an empty line above it, and point
        // steps back onto that line to take the new heading.
        if (level == 0 && buffer.point() != 0 && buffer.point() != buffer.length()) {
            if (buffer.headingLevel(buffer.lineStart(buffer.point()))) buffer.insert(u"\n");
            buffer.setPoint(buffer.point() - 1);
        }
        emptyLines();
        buffer.insert(stars + u" \n");
        // Point goes in front of the line end just written, behind the stars and blank, ready for
        // the title.
        buffer.setPoint(buffer.point() - 1);
        addBlankAfter(buffer, blank);
        return;
    }
    // At the very start of a heading line the new heading goes above it and pushes it down, with
    // an empty line between them if headings are spaced.
    if (onHeading && p == lineStart) {
        if (blank) {
            buffer.insert(u"\n");
            buffer.setPoint(p);
        }
        buffer.insert(stars + u" \n");
        buffer.setPoint(p);
        emptyLines();
        buffer.setPoint(buffer.lineEnd(buffer.point()));
        return;
    }
    if (onHeading) {
        std::optional<TextRange> title;
        if (buffer.options().metaReturnMaySplitLine) {
            // Only a caret within the title splits the line. On the stars, keyword, priority or
            // tags the heading stays whole and the new one goes below.
            if (auto m = buffer.matchAt(complexHeadingPattern(buffer), lineStart, buffer.lineEnd(lineStart)); m && (*m)[4])
                if ((*m)[4]->start <= p && p <= (*m)[4]->end) title = (*m)[4];
        }
        if (title) {
            // Splitting "* Buy milk :shop:" before "milk" leaves "Buy" with the tags, which are
            // aligned again, and makes "* milk". If nothing but blanks follows the cut, they are
            // deleted instead.
            const std::u16string cut(buffer.slice(p, title->end));
            buffer.deleteRegion(p, title->end);
            buffer.setPoint(p);
            if (auto rest = buffer.matchAt(u"[ \t]*$", p, buffer.lineEnd(p)))
                buffer.deleteRegion((*rest)[0]->start, (*rest)[0]->end);
            else
                alignTagsOnLine(buffer, p);
            buffer.setPoint(buffer.lineEnd(buffer.point()));
            if (blank) buffer.insert(u"\n");
            buffer.insert(u"\n" + stars + u" ");
            addBlankAfter(buffer, blank);
            // A cut of blanks alone is dropped, so the new heading starts empty.
            const bool hasText = std::any_of(cut.begin(), cut.end(), [](char16_t c) {
                return c != u' ' && c != u'\t' && c != u'\n' && c != u'\r';
            });
            if (hasText) buffer.insert(cut);
            return;
        }
        // The heading is inserted directly below this line, so the body that followed now belongs
        // to the new entry.
        buffer.setPoint(buffer.lineEnd(p));
        if (blank) buffer.insert(u"\n");
        buffer.insert(u"\n" + stars + u" ");
        addBlankAfter(buffer, blank);
        return;
    }
    // At the start of a body line the line itself becomes the heading. Within "abcd" after "ab"
    // the result is "ab" and "* cd", or "abcd" and an empty heading when splitting is turned off.
    if (p == lineStart) {
        buffer.insert(stars + u" ");
    } else {
        if (!buffer.options().metaReturnMaySplitLine) buffer.setPoint(buffer.lineEnd(p));
        buffer.insert(u"\n" + stars + u" ");
    }
    emptyLines();
    addBlankAfter(buffer, blank);
}

// A new heading goes beside the caret's entry, within its top-level section
// or at its end, reading the lines around it: a large text copies that
// stretch, not the whole.
CommandStep InsertHeading::run(const EditContext& context) const {
    if (auto step = runAroundTopSection(context, [this](const EditContext& c) { return run(c); }))
        return std::move(*step);
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        insertHeading(buffer, context.options().insertHeadingRespectContent, HeadingFolds::of(context));
    });
}

CommandStep InsertHeadingAfterSubtree::run(const EditContext& context) const {
    if (auto step = runAroundTopSection(context, [this](const EditContext& c) { return run(c); }))
        return std::move(*step);
    return commitBuffer(context,
                        [&](EmacsBuffer& buffer) { insertHeading(buffer, true, HeadingFolds::of(context)); });
}

CommandStep InsertTodoHeading::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        insertHeading(buffer, context.options().insertHeadingRespectContent, HeadingFolds::of(context));
        std::optional<std::u16string> sibling;
        {
            ScopedMarker saved(buffer, buffer.point());
            try {
                // Looks at the sibling before the new heading. If there is none, point stays on
                // the new heading, which has no keyword yet, and `sibling` remains empty.
                forwardHeadingSameLevel(buffer, -1);
            } catch (const EmacsBuffer::UserError&) {
            }
            const std::int64_t s = buffer.lineStart(buffer.point());
            if (auto m = buffer.matchAt(buffer.todoLinePattern(), s, buffer.lineEnd(s)); m && (*m)[2])
                sibling = std::u16string(buffer.slice(*(*m)[2]));
            buffer.setPoint(saved.position());
        }
        std::u16string keyword;
        if (sibling && !buffer.settings().isDone(*sibling)) {
            keyword = *sibling;
        } else {
            const auto all = buffer.keywordsInOrder();
            keyword = all.empty() ? u"TODO" : all.front();
        }
        // Point may be behind a title split off from the line above, so the stars are matched from
        // the line start to put the keyword in front of that title.
        buffer.setPoint(buffer.lineStart(buffer.point()));
        if (auto m = buffer.matchAt(u"\\*+ ", buffer.point(), buffer.lineEnd(buffer.point()))) {
            buffer.setPoint((*m)[0]->end);
            buffer.insert(keyword + u" ");
        }
        // Runs last, when the new entry already has its keyword and can be counted.
        updateParentTodoStatistics(buffer);
    });
}

} // namespace quivane
