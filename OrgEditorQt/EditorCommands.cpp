/*
 * Builds the table that ties command ids to what carries them out, and looks entries up by id.
 * Small helpers fill in one entry according to its kind, buildEditorEntries() gathers the editor's
 * own commands from literal tables, and coreEntries() wraps those of the core registry. The joined
 * list, core first, is what command() indexes. The lists and the index are function-local statics,
 * built on first use and not changed afterwards, so references and pointers into them last until
 * the program exits. Nothing here runs a command: a caller reads the kind to learn which other
 * fields matter.
 */
#include "OrgEditorQt/EditorCommands.h"

#include <unordered_map>

#include "OrgCore/Commands/Registry/CommandRegistry.h"

namespace quivane {

namespace {

// Fills the three fields that all kinds share. The others keep their defaults (null command, empty
// selector, no extending selector, findAction 0) until edit(), find() or coreEntries() sets the
// one its kind needs.
EditorCommand entry(std::u16string id, std::u16string title, EditorCommand::Kind kind) {
    EditorCommand c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.kind = kind;
    return c;
}

// Builds a text-view action. With extends set, the second selector is derived by dropping the last
// character, taken to be the colon, and adding a suffix: moveForward: gives
// moveForwardAndModifySelection:. Otherwise extending stays empty, so a caller can tell that an
// action such as deleteForward: has no form that extends the selection.
EditorCommand edit(std::u16string id, std::u16string title, std::u16string selector, bool extends) {
    EditorCommand c = entry(std::move(id), std::move(title), EditorCommand::Kind::edit);
    // This must come before the next assignment, which moves the selector's contents away.
    if (extends) c.extending = selector.substr(0, selector.size() - 1) + u"AndModifySelection:";
    c.selector = std::move(selector);
    return c;
}

// The number is stored as given, without a check, so it must already be a value that the reader of
// findAction understands.
EditorCommand find(std::u16string id, std::u16string title, int action) {
    EditorCommand c = entry(std::move(id), std::move(title), EditorCommand::Kind::find);
    c.findAction = action;
    return c;
}

// The window and application commands, in table order: id, then title.
constexpr std::u16string_view appCommands[][2] = {
    {u"org.link.insert", u"Insert Link\u2026"},
    {u"org.link.store", u"Store Link"},
    {u"org.id.store-link", u"Store ID Link"},
    {u"org.subtree.paste", u"Paste Subtree"},
    {u"app.block.save", u"Save Block"},
    {u"app.block.cancel", u"Leave Block"},
    {u"app.save", u"Save"},
    {u"app.quit", u"Quit quivane"},
    {u"app.save-all", u"Save All Buffers"},
    {u"app.buffer.switch", u"Switch to Buffer\u2026"},
    {u"app.buffer.kill", u"Close Buffer"},
    {u"app.buffer.kill-others", u"Close Other Buffers"},
    {u"app.buffer.kill-all", u"Close All Buffers"},
    {u"app.buffer.next", u"Next Buffer"},
    {u"app.buffer.previous", u"Previous Buffer"},
    {u"app.buffer.last", u"Last Buffer"},
    {u"app.split-below", u"Split Pane Below"},
    {u"app.split-right", u"Split Pane Right"},
    {u"app.pane-close", u"Close Pane"},
    {u"app.pane-only", u"Close Other Panes"},
    {u"app.pane-next", u"Next Pane"},
    {u"app.window-new", u"New Window"},
    {u"app.window-close", u"Close Window"},
    {u"app.babel.cancel", u"Cancel Running Task"},
    {u"app.toggle-tab-bar", u"Show or Hide Tab Bar"},
    {u"app.toggle-outline", u"Show or Hide Outline"},
    {u"app.toggle-backlinks", u"Show or Hide Backlinks"},
    {u"app.toggle-inspector", u"Show or Hide Columns and Clock"},
    {u"app.toggle-markup", u"Show or Hide Markup"},
    {u"app.settings", u"Settings\u2026"},
    {u"app.edit-config", u"Edit Config File"},
    {u"app.import-emacs", u"Import from Emacs\u2026"},
    {u"app.toggle-line-numbers", u"Show or Hide Line Numbers"},
    {u"app.quick-open", u"Quick Open\u2026"},
    {u"app.palette", u"Command Palette\u2026"},
    {u"app.search", u"Search Notes"},
    {u"app.reload-keymap", u"Reload Keymap"},
    {u"app.trust.forget", u"Forget Trusted Code"},
    {u"app.refile", u"Refile\u2026"},
    {u"app.refile.copy", u"Copy to Refile Target\u2026"},
    {u"app.refile.goto", u"Go to Refile Target\u2026"},
    {u"app.archive", u"Archive Subtree"},
    {u"app.agenda", u"Agenda"},
    {u"app.capture", u"Capture\u2026"},
    {u"app.board", u"Board"},
    {u"app.clock.in", u"Clock In"},
    {u"app.clock.in-recent", u"Clock In to Recent Entry\u2026"},
    {u"app.clock.in-last", u"Clock In to Last Entry"},
    {u"app.clock.out", u"Clock Out"},
    {u"app.clock.cancel", u"Cancel Clock"},
    {u"app.clock.goto", u"Go to Clocked Entry"},
    {u"app.clock.goto-recent", u"Go to Recent Clocked Entry\u2026"},
    {u"app.clock.default", u"Mark as Default Clock Task"},
    {u"app.clock.resolve", u"Resolve Open Clocks\u2026"},
    {u"app.clock.report", u"Clock Report"},
    {u"app.table-import", u"Import Table from File\u2026"},
    {u"app.table-export", u"Export Table to File\u2026"},
    {u"app.folder.locate", u"Locate Missing Folder\u2026"},
    {u"app.plot", u"Plot Table"},
    {u"app.dailies.today", u"Go to Today's Daily Note"},
    {u"app.dailies.yesterday", u"Go to Yesterday's Daily Note"},
    {u"app.dailies.tomorrow", u"Go to Tomorrow's Daily Note"},
    {u"app.dailies.date", u"Go to Daily Note for Date\u2026"},
    {u"app.dailies.capture-today", u"Capture to Today's Daily Note"},
    {u"app.dailies.capture-yesterday", u"Capture to Yesterday's Daily Note"},
    {u"app.dailies.capture-tomorrow", u"Capture to Tomorrow's Daily Note"},
    {u"app.dailies.capture-date", u"Capture to Daily Note for Date\u2026"},
    {u"app.dailies.next", u"Next Daily Note"},
    {u"app.dailies.previous", u"Previous Daily Note"},
    {u"app.node.find", u"Find Node\u2026"},
    {u"app.node.insert", u"Insert Node Link\u2026"},
    {u"app.node.graph", u"Show Node Graph"},
    {u"app.sidebar-agenda", u"Show Agenda or Files in Sidebar"},
    {u"app.node.rename-from-front-matter", u"Rename Note from Front Matter"},
    {u"app.node.rename", u"Rename Note\u2026"},
    {u"app.node.rename-folder-from-front-matter", u"Rename Notes in Folder from Front Matter\u2026"},
    {u"app.node.silo-find", u"Find Note in Silo\u2026"},
    {u"app.node.silo-create", u"New Note in Silo\u2026"},
    {u"app.node.sequence-new-parent", u"New Sequence Note\u2026"},
    {u"app.node.sequence-new-child", u"New Child Sequence Note\u2026"},
    {u"app.node.sequence-new-sibling", u"New Sibling Sequence Note\u2026"},
    {u"app.node.sequence-new-child-of-current", u"New Child of This Note\u2026"},
    {u"app.node.sequence-new-sibling-of-current", u"New Sibling of This Note\u2026"},
    {u"app.node.sequence-find", u"Find Sequence Relatives\u2026"},
    {u"app.node.sequence-next-sibling", u"Next Sibling Note"},
    {u"app.node.sequence-previous-sibling", u"Previous Sibling Note"},
    {u"app.node.sequence-reparent", u"Reparent Note\u2026"},
    {u"app.node.sequence-reparent-recursive", u"Reparent Note with Descendants\u2026"},
    {u"app.node.sequence-rename-as-parent", u"Rename Note as Sequence Parent"},
    {u"app.node.sequence-convert", u"Convert Note Sequence Scheme"},
    {u"app.node.sequence-link", u"Insert Sequence Link\u2026"},
    {u"app.node.sequence-hierarchy", u"Sequence Hierarchy\u2026"},
    {u"app.attach.attach", u"Attach File\u2026"},
    {u"app.attach.move", u"Attach File by Moving\u2026"},
    {u"app.attach.link", u"Attach File as Hard Link\u2026"},
    {u"app.attach.symlink", u"Attach File as Symbolic Link\u2026"},
    {u"app.attach.url", u"Attach File from URL\u2026"},
    {u"app.attach.new", u"New Attachment\u2026"},
    {u"app.attach.open", u"Open Attachment\u2026"},
    {u"app.attach.reveal", u"Show Attachment Folder"},
    {u"app.attach.delete", u"Delete Attachment\u2026"},
    {u"app.attach.delete-all", u"Delete All Attachments\u2026"},
    {u"app.attach.sync", u"Sync Attachments"},
    {u"app.attach.set-directory", u"Set Attachment Folder\u2026"},
    {u"app.attach.unset-directory", u"Unset Attachment Folder"},
    {u"app.crypt.encrypt-entry", u"Encrypt Entry\u2026"},
    {u"app.crypt.open-entry", u"Decrypt Entry\u2026"},
    {u"app.crypt.decrypt-entry", u"Decrypt Entry in File\u2026"},
    {u"app.crypt.encrypt-entries", u"Encrypt Tagged Entries\u2026"},
    {u"app.crypt.forget-passphrase", u"Forget Encryption Passphrase"},
    {u"app.export-dialog", u"Export\u2026"},
    {u"app.sync-conflicts", u"Resolve Sync Conflicts\u2026"},
    {u"app.revert", u"Revert to File on Disk"},
    {u"app.recovery", u"Recovery Versions\u2026"},
    {u"app.export.html", u"Export to HTML"},
    {u"app.export.html-open", u"Export to HTML and Open"},
    {u"app.export.markdown", u"Export to Markdown"},
    {u"app.export.print-pdf", u"Export to PDF"},
    {u"app.export.docx", u"Export to Word"},
    {u"app.export.rtf", u"Export to RTF"},
    {u"app.export.plain-text", u"Export to Plain Text"},
    {u"app.copy-rich-text", u"Copy as Rich Text"},
    {u"app.export.pdf", u"Export to PDF with Emacs"},
    {u"app.export.odt", u"Export to ODT"},
    {u"app.export.latex", u"Export to LaTeX"},
    {u"app.export.text", u"Export to Plain Text (ASCII)"},
    {u"app.export.icalendar", u"Export to iCalendar"},
    {u"app.export.icalendar-agenda", u"Export Agenda Files to iCalendar"},
    {u"app.export.icalendar-combined", u"Combine Agenda Files into iCalendar"},
    {u"app.publish", u"Publish Project\u2026"},
    {u"app.publish.all", u"Publish All Projects"},
    {u"app.publish.current-file", u"Publish Current File"},
    {u"app.publish.current-project", u"Publish Current Project"},
};

// Lists the editor's entries in a fixed order: view commands, application commands, text-view
// actions, then the find, incremental search and mark commands. The same order appears in
// editorEntries() and after the core commands in all(), so moving a row here moves it there too.
// Ids are not checked for duplicates at this stage; command() settles those.
std::vector<EditorCommand> buildEditorEntries() {
    using K = EditorCommand::Kind;
    std::vector<EditorCommand> out;
    // The rows are views of string literals, which last for the whole run. Owned strings are made
    // only when a row is turned into an entry.
    constexpr std::u16string_view views[][2] = {
        {u"org.cycle", u"Cycle Visibility"},
        {u"org.cycle-global", u"Cycle Global Visibility"},
        {u"org.fold.toggle", u"Toggle Fold"},
        {u"org.fold.open", u"Open Fold"},
        {u"org.fold.close", u"Close Fold"},
        {u"org.narrow.subtree", u"Narrow to Subtree"},
        {u"org.narrow.block", u"Narrow to Block"},
        {u"org.widen", u"Widen"},
        {u"org.narrow.toggle", u"Narrow to Subtree or Widen"},
        {u"org.toggle-inline-images", u"Show or Hide Inline Images"},
        {u"org.latex-preview", u"Show or Hide LaTeX Previews"},
        {u"editor.complete", u"Complete at Point"},
        {u"editor.toggle-spell-check", u"Check Spelling While Typing"},
        {u"editor.toggle-truncate-lines", u"Truncate or Wrap Long Lines"},
        {u"editor.toggle-auto-fill", u"Turn Auto Fill On or Off"},
        {u"org.table.toggle-column-width", u"Shrink or Expand Table Column"},
        {u"org.table.shrink", u"Shrink Table Columns with Widths"},
        {u"org.table.expand", u"Expand Table Columns"},
    };
    for (const auto& v : views) out.push_back(entry(std::u16string(v[0]), std::u16string(v[1]), K::view));
    // The kind comes from the table a row stands in, not from the prefix of its id:
    // org.link.insert is listed in appCommands and becomes an app entry, while org.cycle is listed
    // in views and becomes a view entry. Moving a row between the tables therefore changes who
    // carries it out.
    for (const auto& a : appCommands) out.push_back(entry(std::u16string(a[0]), std::u16string(a[1]), K::app));
    struct Edit {
        std::u16string_view id, title, selector;
        bool extends;
    };
    // The ids follow Emacs usage, so edit.scroll-up goes with pageDown: because moving the text up
    // brings later text into view. The line commands name paragraph selectors, meaning the whole
    // line rather than one wrapped row of it. The last column is true for the movement and paging
    // rows, which get an extending selector, and false from edit.recenter on.
    constexpr Edit edits[] = {
        {u"edit.forward-char", u"Forward Character", u"moveForward:", true},
        {u"edit.backward-char", u"Backward Character", u"moveBackward:", true},
        {u"edit.next-line", u"Next Line", u"moveDown:", true},
        {u"edit.previous-line", u"Previous Line", u"moveUp:", true},
        {u"edit.beginning-of-line", u"Beginning of Line", u"moveToBeginningOfParagraph:", true},
        {u"edit.end-of-line", u"End of Line", u"moveToEndOfParagraph:", true},
        {u"edit.forward-word", u"Forward Word", u"moveWordForward:", true},
        {u"edit.backward-word", u"Backward Word", u"moveWordBackward:", true},
        {u"edit.beginning-of-buffer", u"Beginning of Buffer", u"moveToBeginningOfDocument:", true},
        {u"edit.end-of-buffer", u"End of Buffer", u"moveToEndOfDocument:", true},
        {u"edit.scroll-up", u"Scroll Up", u"pageDown:", true},
        {u"edit.scroll-down", u"Scroll Down", u"pageUp:", true},
        {u"edit.recenter", u"Recenter", u"centerSelectionInVisibleArea:", false},
        {u"edit.delete-char", u"Delete Character", u"deleteForward:", false},
        {u"edit.kill-word", u"Kill Word", u"deleteWordForward:", false},
        {u"edit.backward-kill-word", u"Kill Word Backward", u"deleteWordBackward:", false},
        {u"edit.kill-line", u"Kill Line", u"deleteToEndOfParagraph:", false},
        {u"edit.yank", u"Yank", u"yank:", false},
        {u"edit.yank-media", u"Yank Media", u"paste:", false},
        {u"edit.select-all", u"Select All", u"selectAll:", false},
        {u"edit.kill-region", u"Kill Region", u"cut:", false},
        {u"edit.copy-region", u"Copy Region", u"copy:", false},
        {u"edit.undo", u"Undo", u"undo:", false},
        {u"edit.redo", u"Redo", u"redo:", false},
        {u"edit.transpose-chars", u"Transpose Characters", u"transpose:", false},
    };
    for (const auto& e : edits)
        out.push_back(edit(std::u16string(e.id), std::u16string(e.title), std::u16string(e.selector), e.extends));
    out.push_back(find(u"edit.find", u"Find", 1));
    // The incremental searches are view entries although they stand among the find ones. Their
    // findAction stays 0 and carries no meaning, so they are told apart by id.
    out.push_back(entry(u"edit.isearch-forward", u"Incremental Search", K::view));
    out.push_back(entry(u"edit.isearch-backward", u"Incremental Search Backward", K::view));
    out.push_back(entry(u"edit.isearch-forward-regexp", u"Incremental Regexp Search", K::view));
    out.push_back(entry(u"edit.isearch-backward-regexp", u"Incremental Regexp Search Backward", K::view));
    out.push_back(find(u"edit.replace", u"Find and Replace", 12));
    out.push_back(find(u"edit.find-next", u"Find Next", 2));
    out.push_back(find(u"edit.find-previous", u"Find Previous", 3));
    out.push_back(find(u"edit.use-selection-for-find", u"Use Selection for Find", 7));
    // Both share the kind mark, so code that handles it must look at the id to tell setting the
    // mark from quitting.
    out.push_back(entry(u"edit.set-mark", u"Set Mark", K::mark));
    out.push_back(entry(u"edit.keyboard-quit", u"Quit", K::mark));
    return out;
}

// The core's commands (table commands first), wrapped as text entries.
std::vector<EditorCommand> coreEntries() {
    std::vector<EditorCommand> out;
    // Each entry shares ownership of its core command, which therefore lives at least as long as
    // the table. The id and title are copied once here, so lookups and menus can use them without
    // going back to the command.
    for (const auto& command : Commands::everything()) {
        EditorCommand c = entry(command->id(), command->title(), EditorCommand::Kind::text);
        c.command = command;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

// The English title serves as the key for the translation and is left unchanged, so the method can
// be called repeatedly on the shared, constant entries.
std::u16string EditorCommand::localizedTitle() const { return CommandTitle::localized(title); }

namespace EditorCommands {

// These are separate objects from the copies in all(). An address taken from this list differs
// from the one command() returns for the same id, so compare entries by id, not by pointer.
const std::vector<EditorCommand>& editorEntries() {
    // A local static is initialised once even if several threads arrive together, and building it
    // on first use avoids relying on the initialisation order of globals in other source files.
    static const std::vector<EditorCommand> entries = buildEditorEntries();
    return entries;
}

const std::vector<EditorCommand>& all() {
    static const std::vector<EditorCommand> table = [] {
        std::vector<EditorCommand> t = coreEntries();
        const auto& own = editorEntries();
        // The entries are copied rather than moved because editorEntries() goes on handing out its
        // own list.
        t.insert(t.end(), own.begin(), own.end());
        return t;
    }();
    return table;
}

// Looks the id up in a hash map instead of walking the table. The result points into the list held
// by all(), so the caller must not delete it and may keep it for later use.
const EditorCommand* command(std::u16string_view id) {
    // The keys are views of the id strings in all() and the values point at its elements, so
    // growing or reordering that list after this point would break the map. Because all() finishes
    // building its list while this map is still being built, the map is also destroyed first at
    // exit.
    static const std::unordered_map<std::u16string_view, const EditorCommand*> byID = [] {
        std::unordered_map<std::u16string_view, const EditorCommand*> map;
        map.reserve(all().size());
        // emplace leaves an existing key alone, so of two entries with the same id the earlier one
        // is found. With the core commands in front, a core command would win over an editor entry
        // of that id, which could then be reached only by walking the list.
        for (const auto& c : all()) map.emplace(c.id, &c);
        return map;
    }();
    auto found = byID.find(id);
    return found == byID.end() ? nullptr : found->second;
}

} // namespace EditorCommands
} // namespace quivane
