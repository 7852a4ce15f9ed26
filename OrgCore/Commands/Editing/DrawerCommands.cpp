/*
 * Turns a drawer name and an optional selection into buffer edits, and cycles list bullets; the
 * drawer command runs once to ask for the name and again with the answer, which it checks before
 * any edit.
 */
#include "OrgCore/Commands/Editing/DrawerCommands.h"

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Lists/ToggleCommands.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

void InsertDrawer::insert(EmacsBuffer& b, std::u16string_view name, std::optional<TextRange> region) {
    const std::u16string opening = u":" + std::u16string(name) + u":";
    if (!region) {
        if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
        b.insert(opening + u"\n");
        // The caret ends on the blank line between the opening line and :END:.
        const std::int64_t inside = b.point();
        b.insert(u"\n:END:\n");
        b.setPoint(inside);
        return;
    }
    const auto end = b.marker(region->end);
    // Searching from the line start catches a heading selected from its middle; doing it before
    // the first insertion means a refusal leaves the text unchanged.
    b.setPoint(b.lineStart(region->start));
    if (b.searchForward(u"^\\*+ ", end->position)) {
        b.release(end);
        throw EmacsBuffer::UserError(u"Drawers cannot contain headlines");
    }
    // Blank lines at either end of the region stay outside the drawer.
    b.setPoint(region->start);
    b.skipForward(EmacsBuffer::whitespace());
    b.setPoint(b.lineStart(b.point()));
    b.insert(opening + u"\n");
    // The marker has moved along with the opening line inserted before it, where region->end would
    // now be too small.
    b.setPoint(end->position);
    b.skipBackward(EmacsBuffer::whitespace());
    b.insert(u"\n:END:");
    if (!b.eolp()) b.insert(u"\n");
    b.setPoint(std::max<std::int64_t>(0, b.lineStart(b.point()) - 1));
    b.release(end);
}

CommandStep InsertDrawer::run(const EditContext& context) const {
    const auto name = context.answer(u"drawer");
    if (!name) {
        Prompt p;
        p.key = u"drawer";
        p.message = u"Drawer:";
        p.requireMatch = true;
        return CommandStep::prompt(std::move(p));
    }
    // An empty name fails here too, as does one with a space, such as "my notes".
    if (!Regex(u"^:[-_\\w]+:$").matchesWhole(u":" + *name + u":")) return CommandStep::failed(u"Invalid drawer name");
    std::optional<TextRange> region;
    if (!context.selection().empty() && !context.selection().front().empty()) region = context.selection().front();
    return commitBuffer(context, [&](EmacsBuffer& b) { insert(b, *name, region); });
}

bool CycleBullet::applies(const EditContext& context) const {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings());
    return inItem(b).has_value();
}

CommandStep CycleBullet::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& b) { cycleListBullet(b, previous_); });
}

} // namespace quivane
