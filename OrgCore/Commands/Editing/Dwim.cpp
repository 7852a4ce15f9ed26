/*
 * Tries a fixed list of constructs at the caret and runs the action of the first that fits, so the
 * order of the tests decides nested cases. Links come first, then formula lines, source blocks,
 * tables, list items and finally the heading. Some actions are handed to other commands, while
 * checkbox and keyword changes are committed here through commitBuffer.
 */
#include "OrgCore/Commands/Editing/Dwim.h"

#include "OrgCore/Commands/Babel/ExecuteSrcBlock.h"

#include <algorithm>

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/StateLogging.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane {

void OrgDwim::toggleTodo(EmacsBuffer& b, const std::map<std::u16string, std::u16string>& answers) {
    const auto keyword = todoKeyword(b);
    if (!keyword) return;
    const OrgSettings& settings = b.settings();
    const TodoSequence* sequence = nullptr;
    for (const auto& s : settings.todoSequences) {
        auto named = [&](const TodoKeyword& k) { return k.name == *keyword; };
        if (std::any_of(s.active.begin(), s.active.end(), named) || std::any_of(s.done.begin(), s.done.end(), named)) {
            sequence = &s;
            break;
        }
    }
    if (!sequence) return;
    std::optional<std::u16string> target;
    if (settings.isDone(*keyword)) {
        // A sequence without active keywords leaves the target empty.
        if (!sequence->active.empty()) target = sequence->active.front().name;
    } else {
        if (sequence->done.empty()) return;
        target = sequence->done.front().name;
        // Only the switch to done can be blocked; the check precedes the change, so a blocked
        // heading keeps its keyword.
        if (auto message = todoBlockedMessage(b, keyword, target)) throw EmacsBuffer::UserError(*message);
    }
    setTodoKeyword(b, target);
    afterTodoChange(b, keyword, answers);
}

CommandStep OrgDwim::run(const EditContext& context) const {
    const std::int64_t caret = context.caret();
    // Coming first, this opens a link even inside a table cell or a heading.
    if (KeyContext::enclosing(context, SyntaxKind::link)) return OpenLinkAtPoint().run(context);
    if (TableRecalculate::tblfmLine(context))
        return TableRecalculate::recalculating(
            context, u"(org-table-calc-current-TBLFM)", [](EmacsBuffer& b) { TableRecalculate::recalculate(b, true); },
            id());
    if (KeyContext::holds(u"src", context)) return ExecuteSrcBlock::planAtCaret(context);
    if (KeyContext::holds(u"table", context)) {
        // The scratch buffer only serves to find the table's end and look for a formula line
        // there; without one the table is just aligned.
        EmacsBuffer scratch(context.sharedText(), caret, context.tree().settings(), context.options());
        if (Tables::firstTblfm(scratch.text(), Tables::tableEnd(scratch)))
            return TableRecalculate::recalculating(
                context, u"(org-table-recalculate t)", [](EmacsBuffer& b) { TableRecalculate::recalculate(b, true); },
                id());
        return TableCommand(TableCommand::Action::align).run(context);
    }
    if (KeyContext::holds(u"item", context) && atItemLine(context))
        return commitBuffer(context, [](EmacsBuffer& b) { toggleCheckbox(b); });
    if (auto heading = entryHeading(caret, context.tree())) {
        const HeadingLine line(*heading);
        // The entry's heading is found from its body as well, so the caret must lie on the heading
        // itself, both ends included.
        if (line.start <= caret && caret <= line.contentEnd)
            return commitBuffer(context, [&](EmacsBuffer& b) { toggleTodo(b, context.answers()); });
    }
    return CommandStep::failed(u"Nothing to do here");
}

} // namespace quivane
