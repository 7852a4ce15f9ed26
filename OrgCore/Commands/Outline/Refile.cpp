/*
 * Moves a subtree by copying its text, pasting it at the target with its heading stars shifted to
 * the new depth, and then deleting the original unless a copy is wanted. Moves inside a buffer and
 * moves into another text share one insertion routine, which finds the place and leaves the
 * shifting to the paste step. Edits displace offsets, so positions needed later are held in
 * markers, and the source range is computed anew before the deletion. A move into another text
 * works on a separate buffer and yields an edit for each text.
 */
#include "OrgCore/Commands/Outline/Refile.h"

#include <memory>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane {

namespace {

// Releases a marker when the operation ends, also on failure.
struct MarkerGuard {
    EmacsBuffer& buffer;
    EmacsBuffer::MarkerRef marker;
    MarkerGuard(EmacsBuffer& b, std::int64_t at, bool advances) : buffer(b), marker(b.marker(at, advances)) {}
    ~MarkerGuard() { buffer.release(marker); }
    std::int64_t position() const { return marker->position; }
};

bool atLineStart(const EmacsBuffer& b, std::int64_t at) { return at == 0 || b.unitAt(at - 1) == u'\n'; }

// Accepts any offset: the range test runs first, so the text is not read at a negative or too
// large position.
bool isHeadingLine(const EmacsBuffer& b, std::int64_t at) {
    return at >= 0 && at <= b.length() && atLineStart(b, at) && b.headingLevel(at).has_value();
}

// The start of the first heading line after the line holding `at`, or the end.
std::int64_t nextHeadingLine(const EmacsBuffer& b, std::int64_t at) {
    std::int64_t e = b.lineEnd(at);
    while (e < b.length()) {
        const std::int64_t q = e + 1;
        if (b.headingLevel(q)) return q;
        e = b.lineEnd(q);
    }
    return b.length();
}

// Adds or removes one star of the heading at point, which must be at the line's start: `** A`
// demoted becomes `*** A`. Promoting a one-star heading throws before this call changes any text.
// Point ends at the heading's start again.
void changeLevel(EmacsBuffer& b, bool demote) {
    MarkerGuard start(b, b.point(), false);
    const auto stars = b.headingLevel(b.point()).value_or(0);
    const std::int64_t level = demote ? stars + 1 : stars - 1;
    if (level <= 0) throw EmacsBuffer::UserError(u"Cannot promote to level 0.  UNDO to recover if necessary");
    b.replace({b.point(), b.point() + stars + 1}, std::u16string(static_cast<size_t>(level), u'*') + u" ");
    alignTagsOnLine(b, start.position());
    b.setPoint(start.position());
}

} // namespace

std::u16string copySubtree(EmacsBuffer& b) { return std::u16string(b.slice(subtreeRange(b))); }

TextRange subtreeRange(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        const std::int64_t start = b.backToHeading();
        const std::int64_t end = b.endOfSubtree(true);
        return TextRange{start, end};
    });
}

void pasteSubtree(EmacsBuffer& b, std::int64_t level, std::u16string_view tree, std::optional<std::int64_t> limit) {
    static const Regex firstHeading(u"^\\*+ ", Regex::multiline);
    std::int64_t shift = 0;
    // The match covers the stars and one space, so its length less one is the old level: `** A`
    // pasted at level 4 gives a shift of 2. Text without a heading keeps shift 0 and goes in as it
    // is.
    if (const auto m = firstHeading.search(tree)) {
        const std::int64_t oldLevel = m->end() - m->start() - 1;
        if (oldLevel != level) shift = level - oldLevel;
    }
    if (!(atLineStart(b, b.point()) && b.headingLevel(b.point()))) {
        const std::int64_t candidate = nextHeadingLine(b, b.point());
        b.setPoint(limit && *limit < candidate ? *limit : candidate);
        if (!atLineStart(b, b.point())) b.insert(u"\n");
    }
    const std::int64_t pasteStart = b.point();
    b.insert(tree);
    if (tree.empty() || tree.back() != u'\n') b.insert(u"\n");
    MarkerGuard end(b, b.point(), false);
    b.setPoint(pasteStart);
    b.skipForward(EmacsBuffer::whitespace());
    MarkerGuard first(b, b.point(), false);

    // Each pass moves the pasted headings by one level, so a shift of 2 takes two passes and
    // relative depths stay. The end marker follows the added or removed stars and keeps the passes
    // off the headings behind the paste.
    while (shift != 0) {
        const bool demote = shift > 0;
        b.setPoint(first.position());
        std::int64_t heading = (atLineStart(b, b.point()) && b.headingLevel(b.point())) ? b.point()
                                                                                         : nextHeadingLine(b, b.point());
        if (heading < b.length() && b.headingLevel(heading)) {
            const std::int64_t behind = heading + *b.headingLevel(heading) + 1;
            b.setPoint(heading);
            if (behind < end.position())
                changeLevel(b, demote);
            else
                b.setPoint(behind);
        } else {
            b.setPoint(b.length());
        }
        for (;;) {
            b.outlineNextHeading();
            if (b.point() >= end.position() || b.point() >= b.length()) break;
            changeLevel(b, demote);
        }
        shift += demote ? -1 : 1;
    }
    b.setPoint(first.position());
}

void refileInsert(EmacsBuffer& b, std::u16string_view tree, std::optional<std::int64_t> under) {
    MarkerGuard saved(b, b.point(), false);
    std::int64_t level = 1;
    if (!under) {
        b.setPoint(b.length());
    } else {
        // The target comes from outside (a typed or stored offset): it must
        // start a heading line of this text.
        if (!isHeadingLine(b, *under)) throw EmacsBuffer::UserError(u"Can't find the refile target; try again.");
        b.setPoint(*under);
        const std::int64_t targetLevel = b.outlineLevel();
        level = targetLevel + 1;
        std::optional<std::int64_t> place;
        // Looks for the first heading behind the target's subtree. A sibling's start is the place
        // itself; otherwise the end of the subtree is used. With `* A`, `** A1`, `* B` and target
        // A, the tree goes in front of B at level 2.
        while (b.outlineNextHeading()) {
            const std::int64_t l = b.outlineLevel();
            if (l <= targetLevel) {
                if (l == targetLevel) place = b.point();
                break;
            }
        }
        if (!place) {
            b.setPoint(*under);
            place = b.endOfSubtree(true);
        }
        b.setPoint(*place);
    }
    if (!atLineStart(b, b.point())) b.insert(u"\n");
    pasteSubtree(b, level, tree, std::nullopt);
    // pasteSubtree realigns tags just where it changes a level, so with an unchanged level this
    // call is what aligns the first heading.
    alignTagsOnLine(b, b.point());
    b.setPoint(saved.position());
}

void refileWithinBuffer(EmacsBuffer& b, std::optional<std::int64_t> to, bool keep) {
    const auto range = subtreeRange(b);
    if (to && *to >= range.start && *to < range.end)
        throw EmacsBuffer::UserError(u"Cannot refile to position inside the tree or region");
    const auto text = copySubtree(b);
    // The marker advances because the copy can land exactly at point: with the caret at the start
    // of `* B` and `* A` as target, it goes in front of B. The marker then stays with the old B,
    // so the deletion below removes that and not the copy.
    MarkerGuard source(b, b.point(), true);
    refileInsert(b, text, to);
    b.setPoint(source.position());
    if (!keep) {
        const auto old = subtreeRange(b);
        b.deleteRegion(old.start, old.end);
    }
}

bool RefileWithinFile::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep RefileWithinFile::run(const EditContext& context) const {
    const auto answer = context.answer(u"refile");
    if (!answer) {
        Prompt p;
        p.key = u"refile";
        p.message = u"Refile to:";
        p.requireMatch = true;
        return CommandStep::prompt(std::move(p));
    }
    // An answer that is no integer leaves `to` empty, which means the end of the text at level 1;
    // refileInsert checks a number.
    const auto to = parseInt64(std::u16string_view(*answer));
    return commitBuffer(context, [&](EmacsBuffer& b) { refileWithinBuffer(b, to, keep_); });
}

namespace Refile {

namespace {

// The same insertion, moved back over text equal to its own end while that
// makes it begin a line: a difference of two texts puts the inserted lines
// wherever the old and new texts first part, which for a subtree inserted in
// front of a heading is after that heading's first star. Folds and marks at
// the heading's start would then stay with the new lines, not the heading.
TextEdit lineAligned(TextEdit edit, std::u16string_view text) {
    if (!edit.range.empty() || edit.replacement.empty()) return edit;
    TextEdit moved = edit;
    // For `** X` put in front of `* B` at offset 4, the difference starts at 5, with B's star at
    // the back of the replacement. One step moves that star to the front and the start to 4, where
    // the line end before it stops the loop. The resulting text is the same after each step.
    while (moved.range.start > 0 && !moved.replacement.empty()) {
        const auto before = static_cast<std::size_t>(moved.range.start - 1);
        if (text[before] == u'\n') return moved;
        if (text[before] != moved.replacement.back()) break;
        moved.replacement.pop_back();
        moved.replacement.insert(moved.replacement.begin(), text[before]);
        --moved.range.start;
        --moved.range.end;
    }
    return moved.range.start == 0 ? moved : edit;
}

} // namespace

std::optional<Result> toOtherFile(const EditContext& source, const std::u16string& target,
                                  std::optional<std::int64_t> under, bool keep) {
    EmacsBuffer targetBuffer(target, 0, source.tree().settings(), source.options());
    // The moved lines take the target's line ends: a CR LF subtree moving
    // into an LF text loses its CRs (LF lines moving into a CR LF text gain
    // them when the target's change is committed).
    const bool dropCR = !target.empty() && !usesCRLF(target);
    const auto first = commitBuffer(source, [&](EmacsBuffer& b) {
        auto text = copySubtree(b);
        if (dropCR) {
            std::u16string lf;
            for (size_t i = 0; i < text.size(); ++i)
                if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) lf.push_back(text[i]);
            text = std::move(lf);
        }
        // Inserting before deleting means that a throw over a bad target leaves the source buffer
        // as it was.
        refileInsert(targetBuffer, text, under);
        if (!keep) {
            const auto range = subtreeRange(b);
            b.deleteRegion(range.start, range.end);
        }
    });
    if (!first.isCommit()) return std::nullopt;
    const EditContext targetContext(0, std::make_shared<const std::u16string>(target),
                                    OrgParser::parse(target, OrgSettings::defaults()), {TextRange{0, 0}},
                                    source.now(), source.calendar(), {}, {}, EditingOptions::org());
    const auto second = commitBuffer(targetContext, [&](EmacsBuffer& b) {
        b.replace({0, b.length()}, targetBuffer.text());
    });
    if (!second.isCommit()) return std::nullopt;
    const auto& edits = second.editResult()->edits;
    return Result{*first.editResult(), edits.empty() ? TextEdit{{0, 0}, u""} : lineAligned(edits.front(), target)};
}

} // namespace Refile

} // namespace quivane
