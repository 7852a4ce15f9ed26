/*
 * Wraps the buffer edits of the three fill commands in commitBuffer, whose result becomes the
 * command's step. The space command differs: it fills a copy of the text that already holds the
 * space, then expresses the whole change against the original text.
 */
#include "OrgCore/Commands/Text/FillCommands.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Text/Fill.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Parser/Parser.h"

namespace quivane {

CommandStep FillParagraph::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        const auto& selection = context.selection();
        // Only the first range counts; when it is missing or empty, point stays at the caret and
        // `point` is ignored.
        if (selection.empty() || selection.front().empty()) {
            fillParagraph(buffer);
            return;
        }
        if (point) buffer.setPoint(*point);
        fillParagraphs(buffer, selection.front().start, selection.front().end);
    });
}

CommandStep FillRegion::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        // A range of 10..20 gives 19, its last character; the max keeps an empty range 5..5 at 5
        // instead of 4.
        const std::int64_t kept = keep.value_or(std::max(range.start, range.end - 1));
        // Filling shifts text, so the place is held by a marker and read back after the fill.
        const auto marker = buffer.marker(kept, false);
        fillRegion(buffer, range.start, range.end, true);
        buffer.setPoint(marker->position);
        if (!keep) {
            buffer.setPoint(buffer.lineStart(buffer.point()));
            buffer.skipForward(EmacsBuffer::blanks());
        }
        buffer.release(marker);
    });
}

CommandStep AutoFillSpace::run(const EditContext& context) const {
    const TextRange typed = context.selection().empty() ? TextRange{0, 0} : context.selection().front();
    const std::u16string& old = context.text();
    auto text = std::make_shared<std::u16string>(old.substr(0, static_cast<size_t>(typed.start)));
    text->push_back(u' ');
    text->append(old, static_cast<size_t>(typed.end));
    const std::int64_t caret = typed.start + 1;
    // The tree must match the text with the space in it, hence the new parse.
    const EditContext spaced(context.revision(), text, OrgParser::parse(*text, context.tree().settings()),
                             {TextRange{caret, caret}}, context.now(), context.calendar(), {}, {},
                             context.options());
    CommandStep inner = commitBuffer(spaced, [](EmacsBuffer& buffer) { autoFill(buffer); });
    const EditResult* result = inner.editResult();
    if (!result) return inner;
    // The inner edits count offsets in the spaced text, so they are applied there and the outcome
    // is compared with the old text.
    const std::u16string final = applyEdits(*text, result->edits);
    EditResult out;
    out.baseRevision = context.revision();
    out.edits = TextEdit::between(old, final);
    out.selection = result->selection;
    return CommandStep::commit(std::move(out));
}

} // namespace quivane
