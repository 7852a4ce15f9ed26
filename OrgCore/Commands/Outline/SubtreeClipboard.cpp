/*
 * Copies, cuts and pastes whole subtrees as text. Copy and cut find the subtree's range in a
 * buffer that they only read, then build the edit, the caret and the clipboard effect themselves.
 * Paste refuses text that is not a set of trees, picks a target level from the line at point or
 * from the headings around it, and moves each heading in the text by the same shift. It then
 * inserts the text at a heading boundary or at the end, inside one commit, and puts its own
 * message in place of that commit's effects.
 */
#include "OrgCore/Commands/Outline/SubtreeClipboard.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/Refile.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::int64_t starsAt(std::u16string_view text, std::int64_t at) {
    std::int64_t n = 0;
    while (at + n < static_cast<std::int64_t>(text.size()) && text[static_cast<size_t>(at + n)] == u'*') ++n;
    return n;
}

// The start of the nearest heading line above point's line; point unchanged.
std::optional<std::int64_t> previousHeading(EmacsBuffer& b) {
    // Searching from the line's start keeps a heading on point's own line out of the result.
    return b.saveExcursion([&]() -> std::optional<std::int64_t> {
        b.setPoint(b.lineStart(b.point()));
        const auto m = b.searchBackward(u"^\\*+ ");
        if (!m || !(*m)[0]) return std::nullopt;
        return (*m)[0]->start;
    });
}

// The start of the nearest heading line after point's line, or the end.
std::int64_t nextHeading(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        b.setPoint(b.lineEnd(b.point()));
        const auto m = b.searchForward(u"^\\*+ ");
        return m && (*m)[0] ? (*m)[0]->start : b.length();
    });
}

bool atLineStart(const EmacsBuffer& b) { return b.point() == 0 || b.unitAt(b.point() - 1) == u'\n'; }

} // namespace

// The optional blank part must end in a newline, so text starting with an indented " ** A" is
// refused. Star counts 2, 3, 2 pass; 2 followed by 1 fails, because the second heading would close
// the first tree.
bool isSubtree(std::u16string_view text) {
    static const Regex start(u"^(?:[ \\t\\n\\r]*?\\n)?(\\*+) ");
    const auto m = start.matchAt(text, 0);
    if (!m) return false;
    const auto first = m->end(1) - m->start(1);
    static const Regex heading(u"^(\\*+) ", Regex::multiline);
    for (const auto& h : heading.findAll(text))
        if (h.end(1) - h.start(1) < first) return false;
    return true;
}

bool CopySubtree::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep CopySubtree::run(const EditContext& context) const {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                  context.now(), context.calendar());
    if (b.outlineLevel() == 0) return CommandStep::failed(u"Before first headline");
    TextRange range;
    // A range that cannot be found by throwing and an empty range both end in the same failure as
    // a caret above the first heading.
    try {
        range = subtreeRange(b);
    } catch (const std::exception&) {
        return CommandStep::failed(u"Before first headline");
    }
    if (range.start >= range.end) return CommandStep::failed(u"Before first headline");
    const std::u16string copied(b.slice(range));
    EditResult result;
    result.baseRevision = context.revision();
    // Only a cut carries an edit, and its caret goes to where the removed text began; a copy
    // commits with no edits and the caret where it was.
    if (cut_) result.edits.push_back(TextEdit{range, u""});
    const std::int64_t caret = cut_ ? range.start : context.caret();
    result.selection = std::vector<TextRange>{{caret, caret}};
    result.effects.push_back(Effect::copy(copied));
    // Counts graphemes, so a letter with a combining accent adds one character to the message, not
    // two.
    result.effects.push_back(Effect::message(std::u16string(cut_ ? u"Cut" : u"Copied") + u": Subtree(s) with " +
                                             utf8ToUtf16(std::to_string(graphemeCount(copied))) + u" characters"));
    return CommandStep::commit(std::move(result));
}

CommandStep PasteSubtree::run(const EditContext& context) const {
    if (!isSubtree(text_))
        return CommandStep::failed(u"The kill is not a (set of) tree(s).  Use `C-y' to yank anyway");
    // Kept outside the lambda because the message built after the commit reports it.
    std::int64_t newLevel = 1;
    auto step = commitBuffer(context, [&](EmacsBuffer& b) {
        static const Regex firstHeading(u"^(\\*+) ", Regex::multiline);
        const auto first = firstHeading.search(text_);
        const std::int64_t oldLevel = first ? first->end(1) - first->start(1) : 1;
        const std::int64_t lineStart = b.lineStart(b.point());
        bool starLine = false;
        // A line of nothing but stars, with point not in front of one of them, states the wanted
        // level: "***" with point at its end gives 3. The line is only a request and is deleted
        // below.
        if (b.matchAt(u"^\\*+[ \\t]*$", lineStart) && (b.point() >= b.length() || b.unitAt(b.point()) != u'*')) {
            starLine = true;
            newLevel = starsAt(b.text(), lineStart);
        } else if (atLineStart(b) && b.lookingAt(u"\\*+ ")) {
            newLevel = starsAt(b.text(), b.point());
        } else {
            // Elsewhere the deeper neighbour wins: between a level 1 heading above and a level 2
            // heading below, the text is pasted at level 2. A heading on point's own line counts
            // as the previous one, and a missing neighbour counts as 1.
            std::int64_t previous = 1;
            if (b.headingLevel(lineStart))
                previous = *b.headingLevel(lineStart);
            else if (const auto p = previousHeading(b))
                previous = starsAt(b.text(), *p);
            const std::int64_t nextStart = nextHeading(b);
            const std::int64_t next = nextStart < b.length() ? starsAt(b.text(), nextStart) : 1;
            newLevel = std::max(previous, next);
        }
        const std::int64_t shift = newLevel - oldLevel;
        if (starLine) {
            // Takes the newline along with the stars; the clamp covers a last line that has none.
            b.deleteRegion(lineStart, std::min(b.lineEnd(lineStart) + 1, b.length()));
            b.setPoint(lineStart);
        }
        // Unless point already stands at the start of a heading line, move to the next heading or
        // the end, so that the pasted tree does not split the body of an entry.
        if (!(atLineStart(b) && b.headingLevel(b.point()))) {
            const std::int64_t next = nextHeading(b);
            if (next < b.length()) {
                b.setPoint(next);
            } else {
                b.setPoint(b.length());
                if (b.length() > 0 && b.unitAt(b.length() - 1) != u'\n') b.insert(u"\n");
            }
        }
        std::u16string insert = text_;
        // Without a closing newline the heading that follows the insertion would be joined to the
        // last pasted line.
        if (insert.empty() || insert.back() != u'\n') insert += u'\n';
        if (shift != 0) {
            std::u16string shifted;
            size_t at = 0;
            while (at < insert.size()) {
                auto end = insert.find(u'\n', at);
                if (end == std::u16string::npos) end = insert.size();
                std::u16string_view line(insert.data() + at, end - at);
                // A line of stars alone makes the search return npos, which the minimum turns into
                // the line's size; the test below then leaves it as it is. A line such as
                // "**bold**" is also kept, having no space after its stars.
                const auto n = static_cast<std::int64_t>(std::min(line.find_first_not_of(u'*'), line.size()));
                if (n > 0 && static_cast<size_t>(n) < line.size() && line[static_cast<size_t>(n)] == u' ') {
                    // isSubtree has ruled out headings shallower than the first, so relative depth
                    // survives: levels 2, 3, 2 pasted at level 1 become 1, 2, 1.
                    shifted.append(static_cast<size_t>(std::max<std::int64_t>(1, n + shift)), u'*');
                    shifted += line.substr(static_cast<size_t>(n));
                } else {
                    shifted += line;
                }
                if (end < insert.size()) shifted += u'\n';
                at = end + 1;
            }
            insert = std::move(shifted);
        }
        // Point returns to the front of the insertion and then passes any leading whitespace, so
        // the caret lands on the first pasted heading.
        const std::int64_t position = b.point();
        b.insert(insert);
        b.setPoint(position);
        b.skipForward(EmacsBuffer::whitespace());
    });
    // A step without an edit result is handed back untouched, so its outcome is not hidden by the
    // success message.
    const auto* result = step.editResult();
    if (!result) return step;
    EditResult copy = *result;
    copy.effects = {Effect::message(u"Clipboard pasted as level " + utf8ToUtf16(std::to_string(newLevel)) +
                                    u" subtree")};
    return CommandStep::commit(std::move(copy));
}

} // namespace quivane
