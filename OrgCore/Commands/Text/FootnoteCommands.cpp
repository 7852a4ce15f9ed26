/*
 * Chooses what the footnote command does from what lies at the caret, testing references first,
 * then definition labels, then whether a new reference may go there, with the menu as the last
 * resort. Looking and plain caret moves use a scratch buffer; changes to the text run inside
 * commitBuffer on a buffer of its own. Questions end the run with a prompt, and a run that finds
 * the answer in the context carries on from there.
 */
#include "OrgCore/Commands/Text/FootnoteCommands.h"

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Text/Footnotes.h"

namespace quivane {

namespace {

// Commits a result without edits, so the text stays as it is and only the caret and the effects
// change.
CommandStep moveCaret(const EditContext& context, std::int64_t caret, std::vector<Effect> effects = {}) {
    EditResult result;
    result.baseRevision = context.revision();
    result.selection = std::vector<TextRange>{{caret, caret}};
    result.effects = std::move(effects);
    return CommandStep::commit(std::move(result));
}

} // namespace

const FastSelection& FootnoteAction::menu() {
    static const FastSelection selection{
        {FastSelection::option(U's', u"sort"), FastSelection::option(U'r', u"renumber fn:N"),
         FastSelection::option(U'S', u"renumber and sort"), FastSelection::option(U'n', u"normalize"),
         FastSelection::option(U'd', u"delete")},
        false,
        {},
        {}};
    return selection;
}

CommandStep FootnoteAction::run(const EditContext& context) const {
    if (special) return runMenu(context);
    const std::int64_t caret = context.caret();
    // This buffer is for reading and for working out positions; nothing done to it reaches the
    // document.
    EmacsBuffer buffer(context.sharedText(), caret, context.tree().settings(), context.options(), context.now(),
                       context.calendar());
    const OrgTree& tree = context.tree();

    const auto references = footnoteReferences(buffer, &tree);
    for (const auto& r : references) {
        // Ranges are half-open: a caret right after the closing bracket is no longer on the
        // reference.
        if (r.begin > caret || caret >= r.end) continue;
        if (r.label) {
            const std::u16string& label = *r.label;
            if (const auto start = footnoteDefinitionStart(buffer, label)) {
                gotoFootnoteDefinition(buffer, label, *start);
                return moveCaret(context, buffer.point(),
                                 {Effect::message(u"Edit definition and go back with `C-c C-c' or `C-c C-x f' on "
                                                  u"its label.")});
            }
            const auto answer = context.answer(u"create");
            // Without an answer the step ends here and no definition is made.
            if (!answer) {
                Prompt prompt;
                prompt.key = u"create";
                prompt.message = u"No definition for " + label + u".  Create one?";
                prompt.choices = {u"yes", u"no"};
                prompt.requireMatch = true;
                return CommandStep::prompt(std::move(prompt));
            }
            if (*answer != u"yes") return CommandStep::failed(u"Quit");
            // The definition is created first because its offset is known only once the section is
            // in place.
            return commitBuffer(context, [&](EmacsBuffer& b) {
                const std::int64_t at = createFootnoteDefinition(b, label);
                gotoFootnoteDefinition(b, label, at);
            });
        }
        // An inline reference without a label carries its own text, so the caret goes to the start
        // of that text.
        if (r.contents) return moveCaret(context, r.contents->start);
        // Neither label nor text: nothing to go to; the caret stays.
        return moveCaret(context, caret);
    }

    for (const auto& d : footnoteDefinitions(buffer, &tree)) {
        // Only the part before the contents counts as the label; a definition without contents
        // counts as a whole.
        if (d.begin > caret || caret >= d.contentsBegin.value_or(d.end)) continue;
        return commitBuffer(context, [&](EmacsBuffer& b) { gotoPreviousFootnoteReference(b, d.label); });
    }

    if (footnoteReferenceAllowed(buffer)) return commitBuffer(context, [](EmacsBuffer& b) { newFootnote(b); });
    return runMenu(context);
}

CommandStep FootnoteAction::runMenu(const EditContext& context) const {
    const auto answer = context.answer(u"footnote");
    if (!answer) {
        Prompt prompt;
        prompt.key = u"footnote";
        prompt.message = u"Footnotes: [s]ort | [r]enumber fn:N | [S]=r+s | [n]ormalize | [d]elete";
        prompt.requireMatch = true;
        prompt.fast = menu();
        return CommandStep::prompt(std::move(prompt));
    }
    const std::u16string choice = *answer;
    // Unknown keys are refused before any edit, so the final else below can only mean "d".
    if (choice != u"s" && choice != u"r" && choice != u"S" && choice != u"n" && choice != u"d")
        return CommandStep::failed(u"No such footnote command " + choice);
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        std::optional<std::u16string> message;
        // The maintenance functions move point freely; the excursion puts it back when they are
        // done.
        buffer.saveExcursion([&] {
            if (choice == u"s") {
                sortFootnotes(buffer);
            } else if (choice == u"r") {
                renumberFootnotes(buffer);
            } else if (choice == u"S") {
                // Renumbering comes first, so that sorting collects references and definitions
                // which already carry their new labels.
                renumberFootnotes(buffer);
                sortFootnotes(buffer);
            } else if (choice == u"n") {
                normalizeFootnotes(buffer);
            } else {
                message = deleteFootnote(buffer);
            }
        });
        if (message) buffer.message = message;
    });
}

} // namespace quivane
