#include "OrgCore/Commands/Editing/ContextAction.h"

#include <optional>

#include "OrgCore/Commands/Babel/ExecuteSrcBlock.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Tables/TableEditing.h"
#include "OrgCore/Commands/Tables/TableElCommands.h"
#include "OrgCore/Commands/Text/FootnoteCommands.h"
#include "OrgCore/Commands/Text/Footnotes.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane {

namespace {

bool lineMatches(EmacsBuffer& buffer, std::u16string_view pattern, bool caseInsensitive = false) {
    return buffer.matchAt(pattern, buffer.lineStart(buffer.point()), std::nullopt, caseInsensitive)
        .has_value();
}

// A call line, an inline call or an inline source object at the caret.
bool atCallOrInline(const EditContext& context, EmacsBuffer& buffer) {
    return lineMatches(buffer, u"^[ \\t]*#\\+call:", true) ||
           KeyContext::enclosing(context, SyntaxKind::inlineBabelCall) ||
           KeyContext::enclosing(context, SyntaxKind::inlineSourceBlock);
}

// Toggles the box of the item on point's line ("[X]" becomes "[ ]", anything
// else "[X]") and repairs the list. A parent whose children decide its box
// refuses the toggle.
void toggleItemCheckbox(EmacsBuffer& b) {
    const auto back = b.marker(b.point());
    const std::int64_t itemStart = b.lineStart(b.point());
    b.setPoint(itemStart);
    const ListStructure old = listStruct(b);
    ListStructure changed = old;
    std::optional<std::u16string> box;
    if (ListItem* item = OrgList::item(changed, itemStart); item && item->checkbox) {
        box = *item->checkbox;
        item->checkbox = *box == u"[X]" ? u"[ ]" : u"[X]";
    }
    // The repair passes may undo the toggle: a parent's box follows its children.
    const ListStructure repaired = repairAndApply(b, changed, old);
    if (box && repaired == old)
        throw EmacsBuffer::UserError(*box == u"[X]" ? u"Cannot toggle this checkbox: all subitems checked"
                                                    : u"Cannot toggle this checkbox: unchecked subitems");
    b.setPoint(itemStart);
    updateCheckboxCount(b);
    b.setPoint(back->position);
    b.release(back);
}

// Repairs the list that starts at `start` and recounts the checkbox cookies.
void repairList(EmacsBuffer& b, std::int64_t start) {
    const auto back = b.marker(b.point());
    b.setPoint(start);
    const ListStructure old = listStruct(b);
    repairAndApply(b, old, old);
    updateCheckboxCount(b);
    b.setPoint(back->position);
    b.release(back);
}

CommandStep note(const EditContext& context, std::vector<Effect> effects) {
    EditResult result;
    result.baseRevision = context.revision();
    result.effects = std::move(effects);
    return CommandStep::commit(std::move(result));
}

} // namespace

const CommandStep& CtrlCCtrlC::nothing() {
    static const CommandStep step = CommandStep::failed(u"`C-c C-c' can do nothing useful here");
    return step;
}

bool CtrlCCtrlC::cookieAtCaret(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    const std::int64_t start = buffer.lineStart(point);
    const std::int64_t end = buffer.lineEnd(point);
    const auto pattern = EmacsBuffer::regex(u"\\[[0-9]*(?:%|/[0-9]*)\\]");
    for (std::int64_t at = start; at < end; ++at) {
        const auto match = buffer.matchAt(pattern, at, end);
        if (!match) continue;
        const TextRange whole = *(*match)[0];
        if (whole.start <= point && point < whole.end) return true;
        at = whole.end - 1; // matches do not overlap: go on after this one
    }
    return false;
}

namespace {

// The line at `offset` opens like a list item: blanks, then a bullet or a
// counter with its dot or parenthesis. Read from the line's first units, so
// that it costs nothing in a line of megabytes.
bool opensLikeItem(const EditContext& context, std::int64_t offset) {
    const std::int64_t start = context.lineStart(offset);
    const std::u16string head = context.units(start, start + 64);
    std::size_t i = head.find_first_not_of(u" \t");
    if (i == std::u16string::npos) return false;
    if (head[i] == u'-' || head[i] == u'+' || head[i] == u'*') return true;
    const std::size_t counter = i;
    while (i < head.size() && ((head[i] >= u'0' && head[i] <= u'9') || (head[i] >= u'a' && head[i] <= u'z') ||
                               (head[i] >= u'A' && head[i] <= u'Z')))
        ++i;
    return i > counter && i < head.size() && (head[i] == u'.' || head[i] == u')');
}

} // namespace

// A checkbox's list, its parents' boxes and the cookies of its entry lie in
// the entry's top-level section: in a large file the toggle copies that
// section and not the whole text, twice (the buffer and its edit). Every
// other action, and a toggle that fails, runs on the whole text as before.
CommandStep CtrlCCtrlC::run(const EditContext& context) const {
    if (context.length() >= windowFrom_ && opensLikeItem(context, context.caret()))
        if (auto step = runInTopSection(
                context, [this](const EditContext& window) { return act(window, true); }, windowFrom_))
            return std::move(*step);
    return act(context, false);
}

CommandStep CtrlCCtrlC::act(const EditContext& context, bool itemsOnly) const {
    // Fails the window's run over to the whole text.
    static const CommandStep elsewhere = CommandStep::failed(u"");
    // In a table's row: the field's formula, the row's recalculation where
    // it is marked, else the alignment.
    const auto inRow = [](EmacsBuffer& b) {
        Tables::tableMaybeEvalFormula(b);
        if (Tables::lookingAtLine(b, u"^[ \\t]*\\| *# *(\\||$)"))
            Tables::tableRecalculate(b, false, std::nullopt, Tables::entryProperties());
        else
            Tables::tableAlign(b);
    };
    try {
        // A table row is no source block, call line or inline call: in a
        // table too large to align the key reads only the rows around the
        // caret, without the whole text made.
        if (!KeyContext::holds(u"src", context) && !KeyContext::enclosing(context, SyntaxKind::inlineBabelCall) &&
            !KeyContext::enclosing(context, SyntaxKind::inlineSourceBlock))
            if (auto step = TableRecalculate::inRowsOfLargeTable(context, inRow))
                return itemsOnly ? elsewhere : std::move(*step);
        EmacsBuffer scratch(context.sharedText(), context.caret(), context.tree().settings(),
                            context.options(), context.now(), context.calendar());
        const std::int64_t point = scratch.point();
        if (itemsOnly && !atItem(scratch)) return elsewhere;

        if (KeyContext::holds(u"src", context) || atCallOrInline(context, scratch))
            return itemsOnly ? elsewhere : ExecuteSrcBlock::planAtCaret(context);
        const bool onFormulas = TableRecalculate::tblfmLine(context).has_value();
        if (KeyContext::holds(u"table", context) || onFormulas) {
            if (itemsOnly) return elsewhere;
            if (!onFormulas && point != Tables::tableBegin(scratch))
                return TableRecalculate::recalculating(context, u"(org-ctrl-c-ctrl-c)", inRow, id());
            return TableRecalculate::recalculating(
                context, onFormulas ? u"(org-table-calc-current-TBLFM)" : u"(org-table-recalculate t)",
                [](EmacsBuffer& b) { TableRecalculate::recalculate(b, true); }, id());
        }
        if (KeyContext::holds(u"table-el", context)) return itemsOnly ? elsewhere : TableElAlign().run(context);

        if (footnoteAtCaret(context)) return itemsOnly ? elsewhere : FootnoteAction(false).run(context);

        // The actions below the toggle's that an item line may also call for.
        if (itemsOnly && (lineMatches(scratch, u"^[ \\t]*$") || lineMatches(scratch, u"^[ \\t]*CLOCK:") ||
                          lineMatches(scratch, u"^[ \\t]*#\\+(?:BEGIN|begin):") || cookieAtCaret(scratch) ||
                          atTimestamp(scratch) || lineMatches(scratch, u"^\\*+ ")))
            return elsewhere;
        if (lineMatches(scratch, u"^[ \\t]*$")) return nothing();
        if (lineMatches(scratch, u"^[ \\t]*CLOCK:"))
            return commitBuffer(context, [](EmacsBuffer& b) { clockUpdateTime(b); });
        if (lineMatches(scratch, u"^[ \\t]*#\\+(?:BEGIN|begin):[ \\t]+(\\S+)([ \\t]+(.*))?"))
            return UpdateDynamicBlock().run(context);
        if (cookieAtCaret(scratch))
            return commitBuffer(context, [](EmacsBuffer& b) {
                const std::int64_t back = b.point();
                b.setPoint(b.lineStart(back));
                updateStatisticsCookies(b);
                b.setPoint(std::min(back, b.length()));
            });
        if (atTimestamp(scratch))
            return commitBuffer(context, [](EmacsBuffer& b) {
                changeTimestamp(b, 0, TimestampUnit::day, false, false, true);
            });
        if (lineMatches(scratch, u"^\\*+ ")) return SetTags().run(context);
        if (atItem(scratch)) {
            if (atRadioList(scratch))
                return commitBuffer(context, [](EmacsBuffer& b) { toggleRadioButton(b); });
            return commitBuffer(context, toggleItemCheckbox);
        }
        if (const auto start = affiliatedListStart(scratch)) {
            CommandStep step = commitBuffer(context, [&](EmacsBuffer& b) { repairList(b, *start); });
            if (const auto* result = step.editResult(); result && result->edits.empty())
                return note(context, {Effect::message(u"Cannot update this checkbox")});
            return step;
        }
        if (lineMatches(scratch, u"^[ \\t]*#\\+[A-Za-z_]+:"))
            return note(context,
                        {Effect::refreshSetup(), Effect::message(u"Local setup has been refreshed")});
        if (propertyAtPoint(scratch)) return PropertyAction().run(context);
        if (lineMatches(scratch, u"^[ \\t]*:(?:PROPERTIES|END):[ \\t]*$") && existingPropertyBlock(scratch))
            return PropertyAction().run(context);
        return nothing();
    } catch (const EmacsBuffer::UserError& e) {
        return CommandStep::failed(e.message());
    } catch (const std::exception& e) {
        return CommandStep::failed(utf8ToUtf16(e.what()));
    }
}

} // namespace quivane
