/*
 * Builds the document commands from one constant table of ids and maker functions, and answers
 * listings and lookups from it. The table is split by position: the leading rows are table
 * commands, made anew for each full list, while the rest are made once and shared. A lookup goes
 * through the full list and compares the id that a command reports itself, so a row's id and its
 * command's id() have to agree. The front-end ids form a separate list with no makers behind it.
 * Command titles pass through a replaceable translation function kept in an atomic pointer, the
 * only state here that can change after it is built.
 */
#include "OrgCore/Commands/Registry/CommandRegistry.h"

#include <atomic>

#include "OrgCore/Commands/Babel/ExecuteSrcBlock.h"
#include "OrgCore/Commands/Tangle/TangleCommand.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Columns/ColumnEdit.h"
#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Editing/ContextAction.h"
#include "OrgCore/Commands/Editing/Dwim.h"
#include "OrgCore/Commands/Editing/ElementDragging.h"
#include "OrgCore/Commands/Editing/DrawerCommands.h"
#include "OrgCore/Commands/Editing/Emphasis.h"
#include "OrgCore/Commands/Editing/StructureTemplates.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Commands/Notes/DenoteBlock.h"
#include "OrgCore/Commands/Lists/ToggleCommands.h"
#include "OrgCore/Commands/Outline/ArchiveCommands.h"
#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Commands/Outline/Clone.h"
#include "OrgCore/Commands/Outline/HeadingCommands.h"
#include "OrgCore/Commands/Outline/Narrowing.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/Sorting.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Commands/Outline/SubtreeClipboard.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Tables/TableEditors.h"
#include "OrgCore/Commands/Tables/TableElCommands.h"
#include "OrgCore/Commands/Text/FillCommands.h"
#include "OrgCore/Commands/Text/FootnoteCommands.h"
#include "OrgCore/Commands/Time/Timer.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {
namespace {

// Returns the base pointer type rather than a pointer to T, because the lambdas in the table take
// their return type from this call. A lambda returning std::shared_ptr<const T> would not convert
// to the function pointer that a Row stores.
template <typename T, typename... Args> CommandPtr make(Args&&... args) {
    // The object is const from the moment it is made, so only const members such as applies() and
    // run() can be called on it. What varies between runs arrives in the EditContext, which lets
    // one object serve many callers.
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

// One place in the fixed order: the id and how to make its command, or null
// while the command's family is not built. A family that lands replaces its
// nulls here.
struct Row {
    // A view of a string literal, which lives as long as the program, so the view cannot dangle.
    // An id assembled at run time would not have that guarantee.
    std::u16string_view id;
    CommandPtr (*make)();
};

constexpr size_t tableCommandCount = 13;

const Row rows[] = {
    // The table commands open the list.
    {u"org.table.align", [] { return make<TableCommand>(TableCommand::Action::align); }},
    {u"org.table.next-field", [] { return make<TableCommand>(TableCommand::Action::nextField); }},
    {u"org.table.previous-field", [] { return make<TableCommand>(TableCommand::Action::previousField); }},
    {u"org.table.next-row", [] { return make<TableCommand>(TableCommand::Action::nextRow); }},
    {u"org.table.row-up", [] { return make<TableCommand>(TableCommand::Action::moveRowUp); }},
    {u"org.table.row-down", [] { return make<TableCommand>(TableCommand::Action::moveRowDown); }},
    {u"org.table.column-left", [] { return make<TableCommand>(TableCommand::Action::moveColumnLeft); }},
    {u"org.table.column-right", [] { return make<TableCommand>(TableCommand::Action::moveColumnRight); }},
    {u"org.table.insert-column", [] { return make<TableCommand>(TableCommand::Action::insertColumn); }},
    {u"org.table.delete-column", [] { return make<TableCommand>(TableCommand::Action::deleteColumn); }},
    {u"org.table.kill-row", [] { return make<TableCommand>(TableCommand::Action::killRow); }},
    {u"org.table.insert-row", [] { return make<TableCommand>(TableCommand::Action::insertRowAbove); }},
    {u"org.table.insert-hline", [] { return make<TableCommand>(TableCommand::Action::insertHline); }},
    // The core commands, in menu order.
    {u"org.todo.cycle", [] { return make<TodoCycle>(); }},
    {u"org.todo.next", [] { return make<TodoShift>(true); }},
    {u"org.todo.previous", [] { return make<TodoShift>(false); }},
    {u"org.priority.up", [] { return make<PriorityUp>(); }},
    {u"org.priority.down", [] { return make<PriorityDown>(); }},
    {u"org.heading.promote", [] { return make<PromoteHeading>(); }},
    {u"org.heading.demote", [] { return make<DemoteHeading>(); }},
    {u"org.heading.insert", [] { return make<InsertHeading>(); }},
    {u"org.heading.insert-after-subtree", [] { return make<InsertHeadingAfterSubtree>(); }},
    {u"org.heading.insert-todo", [] { return make<InsertTodoHeading>(); }},
    {u"org.subtree.up", [] { return make<MoveSubtreeUp>(); }},
    {u"org.subtree.down", [] { return make<MoveSubtreeDown>(); }},
    {u"org.subtree.promote", [] { return make<PromoteSubtree>(); }},
    {u"org.subtree.demote", [] { return make<DemoteSubtree>(); }},
    {u"org.heading.next", [] { return make<NextHeading>(); }},
    {u"org.heading.previous", [] { return make<PreviousHeading>(); }},
    {u"org.heading.forward-same-level", [] { return make<ForwardSameLevel>(); }},
    {u"org.heading.backward-same-level", [] { return make<BackwardSameLevel>(); }},
    {u"org.heading.up", [] { return make<UpHeading>(); }},
    {u"org.tags.set", [] { return make<SetTags>(); }},
    {u"org.item.insert", [] { return make<InsertItem>(); }},
    {u"org.item.insert-checkbox", [] { return make<InsertCheckboxItem>(); }},
    {u"org.item.indent", [] { return make<IndentItem>(); }},
    {u"org.item.outdent", [] { return make<OutdentItem>(); }},
    {u"org.item.indent-tree", [] { return make<IndentItemTree>(); }},
    {u"org.item.outdent-tree", [] { return make<OutdentItemTree>(); }},
    {u"org.item.up", [] { return make<MoveItemUp>(); }},
    {u"org.item.down", [] { return make<MoveItemDown>(); }},
    {u"org.checkbox.toggle", [] { return make<ToggleCheckbox>(); }},
    {u"org.timer.start", [] { return make<TimerStart>(false); }},
    {u"org.timer.start-offset", [] { return make<TimerStart>(true); }},
    {u"org.timer.insert", [] { return make<InsertTimer>(); }},
    {u"org.timer.item", [] { return make<InsertTimerItem>(); }},
    {u"org.timer.pause", [] { return make<TimerPauseOrContinue>(); }},
    {u"org.timer.stop", [] { return make<TimerStop>(); }},
    {u"org.timer.set", [] { return make<TimerSetCountdown>(); }},
    {u"org.timer.show-remaining", [] { return make<TimerShowRemaining>(); }},
    {u"org.timer.change-times", [] { return make<TimerChangeTimes>(); }},
    {u"org.timestamp.active", [] { return make<InsertTimestamp>(false); }},
    {u"org.timestamp.inactive", [] { return make<InsertTimestamp>(true); }},
    {u"org.schedule", [] { return make<SetPlanning>(false); }},
    {u"org.deadline", [] { return make<SetPlanning>(true); }},
    {u"org.schedule.remove", [] { return make<RemovePlanning>(false); }},
    {u"org.deadline.remove", [] { return make<RemovePlanning>(true); }},
    {u"org.fill-paragraph", [] { return make<FillParagraph>(); }},
    {u"org.table.create", [] { return make<CreateTable>(); }},
    {u"org.table.recalc", [] { return make<TableRecalculate>(false); }},
    {u"org.table.recalc-all", [] { return make<TableRecalculate>(true); }},
    {u"org.table.iterate", [] { return make<TableIterate>(); }},
    {u"org.table-el.next-cell", [] { return make<TableElMoveCell>(true); }},
    {u"org.table-el.previous-cell", [] { return make<TableElMoveCell>(false); }},
    {u"org.table-el.align", [] { return make<TableElAlign>(); }},
    {u"org.babel.execute", [] { return make<ExecuteSrcBlock>(); }},
    {u"org.dwim", [] { return make<OrgDwim>(); }},
    {u"org.timestamp.up", [] { return make<ShiftTimestamp>(true); }},
    {u"org.timestamp.down", [] { return make<ShiftTimestamp>(false); }},
    {u"org.timestamp.day-later", [] { return make<ShiftTimestampDay>(true); }},
    {u"org.timestamp.day-earlier", [] { return make<ShiftTimestampDay>(false); }},
    {u"org.link.open", [] { return make<OpenLinkAtPoint>(); }},
    {u"org.id.create", [] { return make<CreateID>(); }},
    {u"org.heading.toggle-comment", [] { return make<ToggleComment>(); }},
    {u"org.heading.toggle", [] { return make<ToggleHeading>(); }},
    {u"org.item.toggle", [] { return make<ToggleItem>(); }},
    {u"org.subtree.mark", [] { return make<MarkSubtree>(); }},
    {u"org.subtree.copy", [] { return make<CopySubtree>(false); }},
    {u"org.subtree.cut", [] { return make<CopySubtree>(true); }},
    {u"org.subtree.clone", [] { return make<CloneSubtree>(); }},
    {u"org.sort", [] { return make<SortEntries>(); }},
    {u"org.structure-template", [] { return make<InsertStructureTemplate>(); }},
    {u"org.edit-special", [] { return make<EditSpecial>(); }},
    {u"org.table.edit-field", [] { return make<TableEditField>(); }},
    {u"org.babel.tangle", [] { return make<TangleCommand>(TangleCommand::Scope::all); }},
    {u"org.babel.tangle-block", [] { return make<TangleCommand>(TangleCommand::Scope::block); }},
    {u"org.babel.tangle-target", [] { return make<TangleCommand>(TangleCommand::Scope::target); }},
    {u"org.dblock.update", [] { return make<UpdateDynamicBlock>(); }},
    {u"org.clock.report", [] { return make<ClockReportTable>(); }},
    {u"org.denote.dblock-insert-links", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::links); }},
    {u"org.denote.dblock-insert-missing-links", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::missingLinks); }},
    {u"org.denote.dblock-insert-backlinks", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::backlinks); }},
    {u"org.denote.dblock-insert-files", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::files); }},
    {u"org.denote.dblock-insert-files-as-headings", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::filesAsHeadings); }},
    {u"org.denote.dblock-insert-sequence", [] { return make<InsertDenoteBlock>(InsertDenoteBlock::Kind::sequence); }},
    {u"org.effort.set", [] { return make<SetEffort>(); }},
    {u"org.ctrl-c-ctrl-c", [] { return make<CtrlCCtrlC>(); }},
    {u"org.timestamp.evaluate-range", [] { return make<EvaluateTimeRange>(); }},
    {u"org.footnote.action", [] { return make<FootnoteAction>(false); }},
    {u"org.footnote.menu", [] { return make<FootnoteAction>(true); }},
    {u"org.table.column-formula", [] { return make<TableEvalFormula>(false); }},
    {u"org.table.field-formula", [] { return make<TableEvalFormula>(true); }},
    {u"org.table.sort", [] { return make<SortTableLines>(); }},
    {u"org.table.transpose", [] { return make<TransposeTable>(); }},
    {u"org.goto", [] { return make<GotoHeading>(); }},
    {u"org.sparse-tree", [] { return make<SparseTreeCommand>(); }},
    {u"org.priority.set", [] { return make<SetPriority>(); }},
    {u"org.priority.set-a", [] { return make<SetPriority>(U'A'); }},
    {u"org.priority.set-b", [] { return make<SetPriority>(U'B'); }},
    {u"org.priority.set-c", [] { return make<SetPriority>(U'C'); }},
    {u"org.priority.remove", [] { return make<SetPriority>(U' '); }},
    {u"org.property.read-and-set", [] { return make<ReadAndSetProperty>(); }},
    {u"org.property.delete", [] { return make<DeleteProperty>(false); }},
    {u"org.property.delete-globally", [] { return make<DeleteProperty>(true); }},
    {u"org.property.action", [] { return make<PropertyAction>(); }},
    {u"org.property.next-value", [] { return make<NextAllowedValue>(false); }},
    {u"org.property.previous-value", [] { return make<NextAllowedValue>(true); }},
    {u"org.columns.insert-dblock", [] { return make<InsertColumnView>(); }},
    {u"org.columns", [] { return make<ShowColumnView>(false); }},
    {u"org.columns.global", [] { return make<ShowColumnView>(true); }},
    {u"org.archive.toggle-tag", [] { return make<ToggleArchiveTag>(); }},
    {u"org.archive.to-sibling", [] { return make<ArchiveToSibling>(); }},
    {u"org.property.toggle-ordered", [] { return make<ToggleOrderedProperty>(); }},
    {u"org.drawer.insert", [] { return make<InsertDrawer>(); }},
    {u"org.element.drag-forward", [] { return make<DragElement>(true); }},
    {u"org.element.drag-backward", [] { return make<DragElement>(false); }},
    {u"org.item.bullet-next", [] { return make<CycleBullet>(false); }},
    {u"org.item.bullet-previous", [] { return make<CycleBullet>(true); }},
    {u"org.emphasize", [] { return make<Emphasize>(); }},
    {u"org.emphasize.bold", [] { return make<Emphasize>(u'*'); }},
    {u"org.emphasize.italic", [] { return make<Emphasize>(u'/'); }},
    {u"org.emphasize.underline", [] { return make<Emphasize>(u'_'); }},
    {u"org.emphasize.verbatim", [] { return make<Emphasize>(u'='); }},
    {u"org.emphasize.code", [] { return make<Emphasize>(u'~'); }},
    {u"org.emphasize.strike-through", [] { return make<Emphasize>(u'+'); }},
};

// Null means that no translation is installed. The pointer is atomic so that one thread may
// install a translation while another is showing titles. As a bare function pointer it carries no
// data of its own, so a translation has to find its strings elsewhere.
std::atomic<CommandTitle::Translator> translator{nullptr};

} // namespace

namespace Commands {

// Because the commands are built once, the pointers in this list stay the same for the whole run
// and may be compared with each other. That does not hold for the table commands in everything().
const std::vector<CommandPtr>& all() {
    // Initialising a function-local static is thread-safe: if two threads arrive first together,
    // one builds the list and the other waits. If a maker throws, nothing is kept and the next
    // call builds it again.
    static const std::vector<CommandPtr> commands = [] {
        std::vector<CommandPtr> out;
        for (size_t i = tableCommandCount; i < std::size(rows); ++i)
            if (rows[i].make) out.push_back(rows[i].make());
        return out;
    }();
    // The reference stays valid until static objects are destroyed at exit, so callers may hold on
    // to it without copying.
    return commands;
}

std::vector<CommandPtr> everything() {
    std::vector<CommandPtr> out;
    // The row count is an upper bound, as null makers only make the list shorter. Neither the loop
    // nor the insert below can therefore cause a reallocation.
    out.reserve(std::size(rows));
    // Covers exactly the rows that all() leaves out, so the two loops together visit each row
    // once.
    for (size_t i = 0; i < tableCommandCount; ++i)
        if (rows[i].make) out.push_back(rows[i].make());
    const auto& core = all();
    // Copies the pointers, not the commands: each core command gains one more owner. With no null
    // makers, element 13 here is the same object as element 0 of all().
    out.insert(out.end(), core.begin(), core.end());
    return out;
}

CommandPtr command(std::u16string_view id) {
    // Ids are ASCII; only a query with other characters needs normalising.
    bool ascii = true;
    // Tests UTF-16 units, not whole characters. That is enough, because both halves of a surrogate
    // pair lie far above 0x80, so a character outside the basic plane also sends the id to
    // normalisation.
    for (char16_t c : id)
        if (c >= 0x80) ascii = false;
    // Both branches yield an owned string, so the comparison below does not depend on the caller's
    // view. For a plain id such as "org.sort" this is a straight copy and toNFC is not called.
    const std::u16string normal = ascii ? std::u16string(id) : toNFC(id);
    // The temporary list lives until the loop ends, and returning an entry copies its shared
    // pointer, so a table command found here outlives the list that made it. Should two commands
    // report the same id, the earlier one wins.
    for (auto& entry : everything())
        if (entry->id() == normal) return entry;
    // Reached for unknown ids, for front-end ids and for rows with a null maker. Being listed in
    // ids() is thus no promise of a command, and callers have to test the result.
    return nullptr;
}

// Read from the rows alone, without making any command. Its length is that of everything() plus
// that of missing(), and an index here is the row's index in the table.
const std::vector<std::u16string>& ids() {
    static const std::vector<std::u16string> list = [] {
        std::vector<std::u16string> out;
        // No test of the maker, so an unbuilt command keeps its place. The view is turned into an
        // owned string by emplace_back; push_back would not compile, as that conversion is
        // explicit.
        for (const auto& row : rows)
            out.emplace_back(row.id);
        return out;
    }();
    return list;
}

// Worked out on every call and returned by value, so the caller owns the result and may change it.
std::vector<std::u16string> missing() {
    std::vector<std::u16string> out;
    // Looks at both parts of the table, table commands included. As the table stands each row has
    // a maker, so the result is empty; setting one maker to null would put that row's id here and
    // take its command out of everything().
    for (const auto& row : rows)
        if (!row.make) out.emplace_back(row.id);
    return out;
}

// The prefix does not tell which list an id belongs to: org.cycle and org.link.insert are here,
// while org.link.open is a row of the table. Similar names can be separate commands too, such as
// app.clock.report here and org.clock.report there. An id added here must not also be given a row,
// or it would be both kinds at once.
const std::vector<std::u16string>& frontEndIds() {
    // Built on the first call in the order written, which is the order callers see. Nothing checks
    // for duplicates, so a repeated id would simply appear twice.
    static const std::vector<std::u16string> list{
        u"org.cycle",
        u"org.cycle-global",
        u"org.fold.toggle",
        u"org.fold.open",
        u"org.fold.close",
        u"org.narrow.subtree",
        u"org.narrow.block",
        u"org.widen",
        u"org.narrow.toggle",
        u"org.toggle-inline-images",
        u"org.latex-preview",
        u"editor.complete",
        u"editor.toggle-spell-check",
        u"editor.toggle-truncate-lines",
        u"editor.toggle-auto-fill",
        u"org.table.toggle-column-width",
        u"org.table.shrink",
        u"org.table.expand",
        u"org.link.insert",
        u"org.link.store",
        u"org.id.store-link",
        u"org.subtree.paste",
        u"app.block.save",
        u"app.block.cancel",
        u"app.save",
        u"app.quit",
        u"app.save-all",
        u"app.buffer.switch",
        u"app.buffer.kill",
        u"app.buffer.kill-others",
        u"app.buffer.kill-all",
        u"app.buffer.next",
        u"app.buffer.previous",
        u"app.buffer.last",
        u"app.split-below",
        u"app.split-right",
        u"app.pane-close",
        u"app.pane-only",
        u"app.pane-next",
        u"app.window-new",
        u"app.window-close",
        u"app.babel.cancel",
        u"app.toggle-tab-bar",
        u"app.toggle-outline",
        u"app.toggle-backlinks",
        u"app.toggle-inspector",
        u"app.toggle-markup",
        u"app.settings",
        u"app.edit-config",
        u"app.import-emacs",
        u"app.toggle-line-numbers",
        u"app.quick-open",
        u"app.palette",
        u"app.search",
        u"app.reload-keymap",
        u"app.trust.forget",
        u"app.refile",
        u"app.refile.copy",
        u"app.refile.goto",
        u"app.archive",
        u"app.agenda",
        u"app.capture",
        u"app.board",
        u"app.clock.in",
        u"app.clock.in-recent",
        u"app.clock.in-last",
        u"app.clock.out",
        u"app.clock.cancel",
        u"app.clock.goto",
        u"app.clock.goto-recent",
        u"app.clock.default",
        u"app.clock.resolve",
        u"app.clock.report",
        u"app.table-import",
        u"app.table-export",
        u"app.folder.locate",
        u"app.plot",
        u"app.dailies.today",
        u"app.dailies.yesterday",
        u"app.dailies.tomorrow",
        u"app.dailies.date",
        u"app.dailies.capture-today",
        u"app.dailies.capture-yesterday",
        u"app.dailies.capture-tomorrow",
        u"app.dailies.capture-date",
        u"app.dailies.next",
        u"app.dailies.previous",
        u"app.node.find",
        u"app.node.insert",
        u"app.node.graph",
        u"app.sidebar-agenda",
        u"app.node.rename-from-front-matter",
        u"app.node.rename",
        u"app.node.rename-folder-from-front-matter",
        u"app.node.silo-find",
        u"app.node.silo-create",
        u"app.node.sequence-new-parent",
        u"app.node.sequence-new-child",
        u"app.node.sequence-new-sibling",
        u"app.node.sequence-new-child-of-current",
        u"app.node.sequence-new-sibling-of-current",
        u"app.node.sequence-find",
        u"app.node.sequence-next-sibling",
        u"app.node.sequence-previous-sibling",
        u"app.node.sequence-reparent",
        u"app.node.sequence-reparent-recursive",
        u"app.node.sequence-rename-as-parent",
        u"app.node.sequence-convert",
        u"app.node.sequence-link",
        u"app.node.sequence-hierarchy",
        u"app.attach.attach",
        u"app.attach.move",
        u"app.attach.link",
        u"app.attach.symlink",
        u"app.attach.url",
        u"app.attach.new",
        u"app.attach.open",
        u"app.attach.reveal",
        u"app.attach.delete",
        u"app.attach.delete-all",
        u"app.attach.sync",
        u"app.attach.set-directory",
        u"app.attach.unset-directory",
        u"app.crypt.encrypt-entry",
        u"app.crypt.open-entry",
        u"app.crypt.decrypt-entry",
        u"app.crypt.encrypt-entries",
        u"app.crypt.forget-passphrase",
        u"app.export-dialog",
        u"app.sync-conflicts",
        u"app.revert",
        u"app.recovery",
        u"app.export.html",
        u"app.export.html-open",
        u"app.export.markdown",
        u"app.export.print-pdf",
        u"app.export.docx",
        u"app.export.rtf",
        u"app.export.plain-text",
        u"app.copy-rich-text",
        u"app.export.pdf",
        u"app.export.odt",
        u"app.export.latex",
        u"app.export.text",
        u"app.export.icalendar",
        u"app.export.icalendar-agenda",
        u"app.export.icalendar-combined",
        u"app.publish",
        u"app.publish.all",
        u"app.publish.current-file",
        u"app.publish.current-project",
        u"edit.forward-char",
        u"edit.backward-char",
        u"edit.next-line",
        u"edit.previous-line",
        u"edit.beginning-of-line",
        u"edit.end-of-line",
        u"edit.forward-word",
        u"edit.backward-word",
        u"edit.beginning-of-buffer",
        u"edit.end-of-buffer",
        u"edit.scroll-up",
        u"edit.scroll-down",
        u"edit.recenter",
        u"edit.delete-char",
        u"edit.kill-word",
        u"edit.backward-kill-word",
        u"edit.kill-line",
        u"edit.yank",
        u"edit.yank-media",
        u"edit.select-all",
        u"edit.kill-region",
        u"edit.copy-region",
        u"edit.undo",
        u"edit.redo",
        u"edit.transpose-chars",
        u"edit.find",
        u"edit.isearch-forward",
        u"edit.isearch-backward",
        u"edit.isearch-forward-regexp",
        u"edit.isearch-backward-regexp",
        u"edit.replace",
        u"edit.find-next",
        u"edit.find-previous",
        u"edit.use-selection-for-find",
        u"edit.set-mark",
        u"edit.keyboard-quit",
    };
    return list;
}

} // namespace Commands

namespace CommandTitle {

// Returns an owned string on both paths, so the caller's title need not outlive the call. Results
// are not cached: a title fetched before a translation is installed stays as it was, and the next
// call picks up the new one.
std::u16string localized(std::u16string_view title) {
    // The pointer is loaded once into a local, and that copy is both tested and called. Loading it
    // a second time for the call could give null if another thread removed the translation in
    // between.
    if (const auto translate = translator.load()) return translate(title);
    return std::u16string(title);
}

void setTranslator(Translator t) {
    // The default memory order also publishes earlier writes: a thread that loads the new pointer
    // sees whatever this thread prepared for it beforehand, such as a table of strings. Fill such
    // data before calling this, not after.
    translator.store(t);
}

} // namespace CommandTitle
} // namespace quivane
