/*
 * Holds the keymap presets as TOML source, one [[bind]] table per binding, which
 * KeymapPreset::toml() joins and KeymapPreset::keymap() parses. Each text is a view onto a string
 * literal, so it lives as long as the program and nothing here allocates or parses. Presets.cpp
 * appends further tables directly after these texts, so each must end with a newline. The header
 * must come first: a namespace-scope const has internal linkage unless already declared extern,
 * and Presets.cpp refers to these objects by name.
 */
#include "OrgCore/Keymap/Presets.h"

// The fixed binding texts the presets are composed from. Order matters: a later
// binding of the same keys is offered before an earlier one, and the modal
// preset is generated from the Emacs bindings in this order.

namespace quivane::PresetTexts {

// Shared by the Emacs and Mac presets.
const std::u16string_view common = uR"toml([[bind]]
keys = "TAB"
command = "org.cycle"
when = "heading"

[[bind]]
keys = "TAB"
command = "org.cycle"
when = "fold-line"

[[bind]]
keys = "S-TAB"
command = "org.cycle-global"

[[bind]]
keys = "TAB"
command = "org.table.next-field"
when = "table"

[[bind]]
keys = "S-TAB"
command = "org.table.previous-field"
when = "table"

[[bind]]
keys = "RET"
command = "org.table.next-row"
when = "table"

[[bind]]
keys = "TAB"
command = "org.table-el.next-cell"
when = "table-el"

[[bind]]
keys = "S-TAB"
command = "org.table-el.previous-cell"
when = "table-el"
)toml";

// Emacs bindings, appended after the common text and the speed keys. Where a key has both a plain
// binding and ones with a "when", the plain one stands first, so the specific ones are offered
// before it. For example, M-<up> is org.element.drag-backward in general, then org.subtree.up in a
// heading, org.item.up in an item and org.table.row-up in a table; a plain M-<up> added at the end
// would be offered ahead of all of these. The raw literal leaves backslashes to the TOML parser,
// so \" in a key string is a TOML escape for one quote character.
const std::u16string_view emacs = uR"toml([[bind]]
keys = "C-f"
command = "edit.forward-char"

[[bind]]
keys = "C-b"
command = "edit.backward-char"

[[bind]]
keys = "C-n"
command = "edit.next-line"

[[bind]]
keys = "C-p"
command = "edit.previous-line"

[[bind]]
keys = "C-a"
command = "edit.beginning-of-line"

[[bind]]
keys = "C-e"
command = "edit.end-of-line"

[[bind]]
keys = "M-f"
command = "edit.forward-word"

[[bind]]
keys = "M-b"
command = "edit.backward-word"

[[bind]]
keys = "M-<"
command = "edit.beginning-of-buffer"

[[bind]]
keys = "M->"
command = "edit.end-of-buffer"

[[bind]]
keys = "C-v"
command = "edit.scroll-up"

[[bind]]
keys = "M-v"
command = "edit.scroll-down"

[[bind]]
keys = "C-l"
command = "edit.recenter"

[[bind]]
keys = "C-d"
command = "edit.delete-char"

[[bind]]
keys = "M-d"
command = "edit.kill-word"

[[bind]]
keys = "M-DEL"
command = "edit.backward-kill-word"

[[bind]]
keys = "C-k"
command = "edit.kill-line"

[[bind]]
keys = "C-y"
command = "edit.yank"

[[bind]]
keys = "C-SPC"
command = "edit.set-mark"

[[bind]]
keys = "C-M-i"
command = "editor.complete"

[[bind]]
keys = "C-x h"
command = "edit.select-all"

[[bind]]
keys = "C-w"
command = "edit.kill-region"

[[bind]]
keys = "M-w"
command = "edit.copy-region"

[[bind]]
keys = "C-/"
command = "edit.undo"

[[bind]]
keys = "C-_"
command = "edit.undo"

[[bind]]
keys = "C-x u"
command = "edit.undo"

[[bind]]
keys = "C-g"
command = "edit.keyboard-quit"

[[bind]]
keys = "C-t"
command = "edit.transpose-chars"

[[bind]]
keys = "C-s"
command = "edit.isearch-forward"

[[bind]]
keys = "C-r"
command = "edit.isearch-backward"

[[bind]]
keys = "C-M-s"
command = "edit.isearch-forward-regexp"

[[bind]]
keys = "C-M-r"
command = "edit.isearch-backward-regexp"

[[bind]]
keys = "M-%"
command = "edit.replace"

[[bind]]
keys = "C-x C-s"
command = "app.save"

[[bind]]
keys = "C-x C-c"
command = "app.quit"

[[bind]]
keys = "C-c C-o"
command = "org.link.open"

[[bind]]
keys = "C-c C-l"
command = "org.link.insert"

[[bind]]
keys = "C-c l"
command = "org.link.store"

[[bind]]
keys = "C-c ;"
command = "org.heading.toggle-comment"

[[bind]]
keys = "C-c *"
command = "org.heading.toggle"

[[bind]]
keys = "C-c -"
command = "org.item.toggle"

[[bind]]
keys = "C-c @"
command = "org.subtree.mark"

[[bind]]
keys = "C-c C-x C-w"
command = "org.subtree.cut"

[[bind]]
keys = "C-c C-x M-w"
command = "org.subtree.copy"

[[bind]]
keys = "C-c C-x C-y"
command = "org.subtree.paste"

[[bind]]
keys = "C-c C-x c"
command = "org.subtree.clone"

[[bind]]
keys = "C-c ^"
command = "org.sort"

[[bind]]
keys = "C-c C-c"
command = "org.ctrl-c-ctrl-c"

[[bind]]
keys = "C-c C-y"
command = "org.timestamp.evaluate-range"

[[bind]]
keys = "C-c C-x f"
command = "org.footnote.action"

[[bind]]
keys = "C-c ="
command = "org.table.column-formula"

[[bind]]
keys = "C-c TAB"
command = "org.table.toggle-column-width"
when = "table"

[[bind]]
keys = "C-x n s"
command = "org.narrow.subtree"

[[bind]]
keys = "C-x n b"
command = "org.narrow.block"

[[bind]]
keys = "C-x n w"
command = "org.widen"

[[bind]]
keys = "C-x x t"
command = "editor.toggle-truncate-lines"

[[bind]]
keys = "C-c C-j"
command = "org.goto"

[[bind]]
keys = "C-c /"
command = "org.sparse-tree"

[[bind]]
keys = "C-c ,"
command = "org.priority.set"

[[bind]]
keys = "C-c C-x p"
command = "org.property.read-and-set"

[[bind]]
keys = "C-c C-x i"
command = "org.columns.insert-dblock"

[[bind]]
keys = "C-c C-x a"
command = "org.archive.toggle-tag"

[[bind]]
keys = "C-c C-x A"
command = "org.archive.to-sibling"

[[bind]]
keys = "C-c C-x o"
command = "org.property.toggle-ordered"

[[bind]]
keys = "C-c C-x C-f"
command = "org.emphasize"

[[bind]]
keys = "C-c C-x C-v"
command = "org.toggle-inline-images"

[[bind]]
keys = "C-c C-x C-l"
command = "org.latex-preview"

[[bind]]
keys = "C-c n f"
command = "app.node.find"

[[bind]]
keys = "C-c n i"
command = "app.node.insert"

[[bind]]
keys = "C-c n g"
command = "app.node.graph"

[[bind]]
keys = "C-c n j"
command = "app.dailies.capture-today"

[[bind]]
keys = "C-c n d d"
command = "app.dailies.today"

[[bind]]
keys = "C-c n d y"
command = "app.dailies.yesterday"

[[bind]]
keys = "C-c n d t"
command = "app.dailies.tomorrow"

[[bind]]
keys = "C-c n d n"
command = "app.dailies.capture-today"

[[bind]]
keys = "C-c n d f"
command = "app.dailies.next"

[[bind]]
keys = "C-c n d b"
command = "app.dailies.previous"

[[bind]]
keys = "C-c n d c"
command = "app.dailies.date"

[[bind]]
keys = "C-c n d v"
command = "app.dailies.capture-date"

[[bind]]
keys = "C-c C-x 0"
command = "org.timer.start"

[[bind]]
keys = "C-u C-c C-x 0"
command = "org.timer.start-offset"

[[bind]]
keys = "C-u C-u C-c C-x 0"
command = "org.timer.change-times"

[[bind]]
keys = "C-c C-x ."
command = "org.timer.insert"

[[bind]]
keys = "C-c C-x -"
command = "org.timer.item"

[[bind]]
keys = "C-c C-x ,"
command = "org.timer.pause"

[[bind]]
keys = "C-u C-c C-x ,"
command = "org.timer.stop"

[[bind]]
keys = "C-c C-x _"
command = "org.timer.stop"

[[bind]]
keys = "C-c C-x ;"
command = "org.timer.set"

[[bind]]
keys = "C-c C-a a"
command = "app.attach.attach"

[[bind]]
keys = "C-c C-a C-a"
command = "app.attach.attach"

[[bind]]
keys = "C-c C-a c"
command = "app.attach.attach"

[[bind]]
keys = "C-c C-a C-c"
command = "app.attach.attach"

[[bind]]
keys = "C-c C-a m"
command = "app.attach.move"

[[bind]]
keys = "C-c C-a C-m"
command = "app.attach.move"

[[bind]]
keys = "C-c C-a l"
command = "app.attach.link"

[[bind]]
keys = "C-c C-a C-l"
command = "app.attach.link"

[[bind]]
keys = "C-c C-a y"
command = "app.attach.symlink"

[[bind]]
keys = "C-c C-a C-y"
command = "app.attach.symlink"

[[bind]]
keys = "C-c C-a u"
command = "app.attach.url"

[[bind]]
keys = "C-c C-a C-u"
command = "app.attach.url"

[[bind]]
keys = "C-c C-a n"
command = "app.attach.new"

[[bind]]
keys = "C-c C-a C-n"
command = "app.attach.new"

[[bind]]
keys = "C-c C-a z"
command = "app.attach.sync"

[[bind]]
keys = "C-c C-a C-z"
command = "app.attach.sync"

[[bind]]
keys = "C-c C-a o"
command = "app.attach.open"

[[bind]]
keys = "C-c C-a C-o"
command = "app.attach.open"

[[bind]]
keys = "C-c C-a f"
command = "app.attach.reveal"

[[bind]]
keys = "C-c C-a C-f"
command = "app.attach.reveal"

[[bind]]
keys = "C-c C-a d"
command = "app.attach.delete"

[[bind]]
keys = "C-c C-a C-d"
command = "app.attach.delete"

[[bind]]
keys = "C-c C-a D"
command = "app.attach.delete-all"

[[bind]]
keys = "C-c C-a s"
command = "app.attach.set-directory"

[[bind]]
keys = "C-c C-a C-s"
command = "app.attach.set-directory"

[[bind]]
keys = "C-c C-a S"
command = "app.attach.unset-directory"

[[bind]]
keys = "C-c \" g"
command = "app.plot"

[[bind]]
keys = "C-c C-x C-c"
command = "org.columns"

[[bind]]
keys = "S-<right>"
command = "org.item.bullet-next"
when = "item"

[[bind]]
keys = "S-<left>"
command = "org.item.bullet-previous"
when = "item"

[[bind]]
keys = "C-c C-x d"
command = "org.drawer.insert"

[[bind]]
keys = "M-<up>"
command = "org.element.drag-backward"

[[bind]]
keys = "M-<down>"
command = "org.element.drag-forward"

[[bind]]
keys = "S-<right>"
command = "org.property.next-value"
when = "property"

[[bind]]
keys = "S-<left>"
command = "org.property.previous-value"
when = "property"

[[bind]]
keys = "C-c C-x C-r"
command = "org.clock.report"

[[bind]]
keys = "C-c C-x C-u"
command = "org.dblock.update"

[[bind]]
keys = "C-c C-x e"
command = "org.effort.set"

[[bind]]
keys = "C-c C-c"
command = "org.dblock.update"
when = "dblock"

[[bind]]
keys = "C-c C-,"
command = "org.structure-template"

[[bind]]
keys = "C-c '"
command = "org.edit-special"

[[bind]]
keys = "C-c C-v t"
command = "org.babel.tangle"

[[bind]]
keys = "C-c C-v C-t"
command = "org.babel.tangle"

[[bind]]
keys = "C-c `"
command = "org.table.edit-field"
when = "table"

[[bind]]
keys = "C-x b"
command = "app.buffer.switch"

[[bind]]
keys = "C-x C-b"
command = "app.buffer.switch"

[[bind]]
keys = "C-x k"
command = "app.buffer.kill"

[[bind]]
keys = "C-x 2"
command = "app.split-below"

[[bind]]
keys = "C-x 3"
command = "app.split-right"

[[bind]]
keys = "C-x 0"
command = "app.pane-close"

[[bind]]
keys = "C-x 1"
command = "app.pane-only"

[[bind]]
keys = "C-x o"
command = "app.pane-next"

[[bind]]
keys = "C-x 5 2"
command = "app.window-new"

[[bind]]
keys = "C-x 5 0"
command = "app.window-close"

[[bind]]
keys = "C-x <right>"
command = "app.buffer.next"

[[bind]]
keys = "C-x <left>"
command = "app.buffer.previous"

[[bind]]
keys = "C-x s"
command = "app.save-all"

[[bind]]
keys = "C-x C-f"
command = "app.quick-open"

[[bind]]
keys = "M-x"
command = "app.palette"

[[bind]]
keys = "C-c a"
command = "app.agenda"

[[bind]]
keys = "C-c c"
command = "app.capture"

[[bind]]
keys = "C-c C-x C-i"
command = "app.clock.in"

[[bind]]
keys = "C-c C-x C-o"
command = "app.clock.out"

[[bind]]
keys = "C-c C-x C-q"
command = "app.clock.cancel"

[[bind]]
keys = "C-c C-x C-j"
command = "app.clock.goto"

[[bind]]
keys = "C-c C-x C-x"
command = "app.clock.in-last"

[[bind]]
keys = "C-c C-x C-z"
command = "app.clock.resolve"

[[bind]]
keys = "C-c C-e h h"
command = "app.export.html"

[[bind]]
keys = "C-c C-e h o"
command = "app.export.html-open"

[[bind]]
keys = "C-c C-e m m"
command = "app.export.markdown"

[[bind]]
keys = "C-c C-e l p"
command = "app.export.pdf"

[[bind]]
keys = "C-c C-e l l"
command = "app.export.latex"

[[bind]]
keys = "C-c C-e o o"
command = "app.export.odt"

[[bind]]
keys = "C-c C-e t u"
command = "app.export.text"

[[bind]]
keys = "C-c C-e c f"
command = "app.export.icalendar"

[[bind]]
keys = "C-c C-e c a"
command = "app.export.icalendar-agenda"

[[bind]]
keys = "C-c C-e c c"
command = "app.export.icalendar-combined"

[[bind]]
keys = "C-c C-e P x"
command = "app.publish"

[[bind]]
keys = "C-c C-e P a"
command = "app.publish.all"

[[bind]]
keys = "C-c C-e P f"
command = "app.publish.current-file"

[[bind]]
keys = "C-c C-e P p"
command = "app.publish.current-project"

[[bind]]
keys = "C-c C-t"
command = "org.todo.cycle"

[[bind]]
keys = "S-<right>"
command = "org.todo.next"
when = "heading"

[[bind]]
keys = "S-<left>"
command = "org.todo.previous"
when = "heading"

[[bind]]
keys = "S-<up>"
command = "org.priority.up"
when = "heading"

[[bind]]
keys = "S-<down>"
command = "org.priority.down"
when = "heading"

[[bind]]
keys = "M-<left>"
command = "org.heading.promote"
when = "heading"

[[bind]]
keys = "M-<right>"
command = "org.heading.demote"
when = "heading"

[[bind]]
keys = "M-S-<left>"
command = "org.subtree.promote"
when = "heading"

[[bind]]
keys = "M-S-<right>"
command = "org.subtree.demote"
when = "heading"

[[bind]]
keys = "M-<up>"
command = "org.subtree.up"
when = "heading"

[[bind]]
keys = "M-<down>"
command = "org.subtree.down"
when = "heading"

[[bind]]
keys = "M-RET"
command = "org.heading.insert"

[[bind]]
keys = "C-RET"
command = "org.heading.insert-after-subtree"

[[bind]]
keys = "M-S-RET"
command = "org.heading.insert-todo"

[[bind]]
keys = "C-c C-n"
command = "org.heading.next"

[[bind]]
keys = "C-c C-p"
command = "org.heading.previous"

[[bind]]
keys = "C-c C-f"
command = "org.heading.forward-same-level"

[[bind]]
keys = "C-c C-b"
command = "org.heading.backward-same-level"

[[bind]]
keys = "C-c C-u"
command = "org.heading.up"

[[bind]]
keys = "C-c C-q"
command = "org.tags.set"

[[bind]]
keys = "M-RET"
command = "org.item.insert"
when = "item"

[[bind]]
keys = "M-S-RET"
command = "org.item.insert-checkbox"
when = "item"

[[bind]]
keys = "M-<left>"
command = "org.item.outdent"
when = "item"

[[bind]]
keys = "M-<right>"
command = "org.item.indent"
when = "item"

[[bind]]
keys = "M-S-<left>"
command = "org.item.outdent-tree"
when = "item"

[[bind]]
keys = "M-S-<right>"
command = "org.item.indent-tree"
when = "item"

[[bind]]
keys = "M-<up>"
command = "org.item.up"
when = "item"

[[bind]]
keys = "M-<down>"
command = "org.item.down"
when = "item"

[[bind]]
keys = "C-c C-c"
command = "org.ctrl-c-ctrl-c"
when = "item"

[[bind]]
keys = "C-c C-x C-b"
command = "org.checkbox.toggle"

[[bind]]
keys = "C-c C-w"
command = "app.refile"

[[bind]]
keys = "C-u C-c C-w"
command = "app.refile.goto"

[[bind]]
keys = "C-c M-w"
command = "app.refile.copy"

[[bind]]
keys = "C-c C-x C-s"
command = "app.archive"

[[bind]]
keys = "C-c $"
command = "app.archive"

[[bind]]
keys = "C-c ."
command = "org.timestamp.active"

[[bind]]
keys = "C-c !"
command = "org.timestamp.inactive"

[[bind]]
keys = "C-c C-s"
command = "org.schedule"

[[bind]]
keys = "C-c C-d"
command = "org.deadline"

[[bind]]
keys = "C-u C-c C-s"
command = "org.schedule.remove"

[[bind]]
keys = "C-u C-c C-d"
command = "org.deadline.remove"

[[bind]]
keys = "M-q"
command = "org.fill-paragraph"

[[bind]]
keys = "C-c C-c"
command = "org.ctrl-c-ctrl-c"
when = "table"

[[bind]]
keys = "C-c C-c"
command = "org.table.recalc-all"
when = "tblfm"

[[bind]]
keys = "C-c *"
command = "org.table.recalc"
when = "table"

[[bind]]
keys = "C-u C-c *"
command = "org.table.recalc-all"
when = "table"

[[bind]]
keys = "C-u C-u C-c *"
command = "org.table.iterate"
when = "table"

[[bind]]
keys = "C-c C-c"
command = "org.babel.execute"
when = "src"

[[bind]]
keys = "M-<up>"
command = "org.table.row-up"
when = "table"

[[bind]]
keys = "M-<down>"
command = "org.table.row-down"
when = "table"

[[bind]]
keys = "M-<left>"
command = "org.table.column-left"
when = "table"

[[bind]]
keys = "M-<right>"
command = "org.table.column-right"
when = "table"

[[bind]]
keys = "M-S-<right>"
command = "org.table.insert-column"
when = "table"

[[bind]]
keys = "M-S-<left>"
command = "org.table.delete-column"
when = "table"

[[bind]]
keys = "M-S-<up>"
command = "org.table.kill-row"
when = "table"

[[bind]]
keys = "M-S-<down>"
command = "org.table.insert-row"
when = "table"

[[bind]]
keys = "C-c -"
command = "org.table.insert-hline"
when = "table"

[[bind]]
keys = "C-c |"
command = "org.table.create"

[[bind]]
keys = "S-<up>"
command = "org.timestamp.up"
when = "timestamp"

[[bind]]
keys = "S-<down>"
command = "org.timestamp.down"
when = "timestamp"

[[bind]]
keys = "S-<right>"
command = "org.timestamp.day-later"
when = "timestamp"

[[bind]]
keys = "S-<left>"
command = "org.timestamp.day-earlier"
when = "timestamp"
)toml";

// "s" is the command key (Super on Linux); "M" is Alt.
const std::u16string_view mac = uR"toml(# Second keys for chords on Super that Linux desktops often keep for
# themselves: Alt stands for Super, Ctrl+Alt for Ctrl+Super, and Alt (with
# Shift for a third modifier) moves and shifts where the desktop keeps
# Ctrl+Alt with the arrows. Chords a menu or the desktop holds are left out.

[[bind]]
keys = "M-<up>"
command = "org.priority.up"

[[bind]]
keys = "M-<down>"
command = "org.priority.down"

[[bind]]
keys = "M-<left>"
command = "org.heading.promote"

[[bind]]
keys = "M-<right>"
command = "org.heading.demote"

[[bind]]
keys = "M-S-<left>"
command = "org.subtree.promote"

[[bind]]
keys = "M-S-<right>"
command = "org.subtree.demote"

[[bind]]
keys = "M-S-<up>"
command = "org.subtree.up"

[[bind]]
keys = "M-S-<down>"
command = "org.subtree.down"

[[bind]]
keys = "M-RET"
command = "org.heading.insert"

[[bind]]
keys = "C-M-RET"
command = "org.heading.insert-after-subtree"

[[bind]]
keys = "M-S-RET"
command = "org.heading.insert-todo"

[[bind]]
keys = "C-M-g"
command = "org.tags.set"

[[bind]]
keys = "M-RET"
command = "org.item.insert"
when = "item"

[[bind]]
keys = "M-S-RET"
command = "org.item.insert-checkbox"
when = "item"

[[bind]]
keys = "M-<left>"
command = "org.item.outdent"
when = "item"

[[bind]]
keys = "M-<right>"
command = "org.item.indent"
when = "item"

[[bind]]
keys = "M-S-<left>"
command = "org.item.outdent-tree"
when = "item"

[[bind]]
keys = "M-S-<right>"
command = "org.item.indent-tree"
when = "item"

[[bind]]
keys = "M-S-<up>"
command = "org.item.up"
when = "item"

[[bind]]
keys = "M-S-<down>"
command = "org.item.down"
when = "item"

[[bind]]
keys = "C-M-c"
command = "org.checkbox.toggle"

[[bind]]
keys = "C-M-w"
command = "app.refile"

[[bind]]
keys = "C-M-a"
command = "app.archive"

[[bind]]
keys = "C-M-."
command = "org.timestamp.active"

[[bind]]
keys = "C-M-S-."
command = "org.timestamp.inactive"

[[bind]]
keys = "C-M-e"
command = "org.deadline"

[[bind]]
keys = "C-M-S-s"
command = "org.schedule.remove"

[[bind]]
keys = "C-M-S-e"
command = "org.deadline.remove"

[[bind]]
keys = "C-M-p"
command = "org.fill-paragraph"

[[bind]]
keys = "M-<up>"
command = "org.table.row-up"
when = "table"

[[bind]]
keys = "M-<down>"
command = "org.table.row-down"
when = "table"

[[bind]]
keys = "M-<left>"
command = "org.table.column-left"
when = "table"

[[bind]]
keys = "M-<right>"
command = "org.table.column-right"
when = "table"

[[bind]]
keys = "M-S-<right>"
command = "org.table.insert-column"
when = "table"

[[bind]]
keys = "M-S-<left>"
command = "org.table.delete-column"
when = "table"

[[bind]]
keys = "M-S-<up>"
command = "org.table.kill-row"
when = "table"

[[bind]]
keys = "M-S-<down>"
command = "org.table.insert-row"
when = "table"

[[bind]]
keys = "C-M--"
command = "org.table.insert-hline"
when = "table"

[[bind]]
keys = "C-M-*"
command = "org.table.recalc"
when = "table"

[[bind]]
keys = "C-M-\\"
command = "org.table.create"

[[bind]]
keys = "M-<up>"
command = "org.timestamp.up"
when = "timestamp"

[[bind]]
keys = "M-<down>"
command = "org.timestamp.down"
when = "timestamp"

[[bind]]
keys = "M-<right>"
command = "org.timestamp.day-later"
when = "timestamp"

[[bind]]
keys = "M-<left>"
command = "org.timestamp.day-earlier"
when = "timestamp"

[[bind]]
keys = "C-M-x"
command = "org.ctrl-c-ctrl-c"

[[bind]]
keys = "C-M-x"
command = "org.dblock.update"
when = "dblock"

[[bind]]
keys = "C-M-x"
command = "org.table.recalc-all"
when = "tblfm"

[[bind]]
keys = "C-M-x"
command = "org.babel.execute"
when = "src"

[[bind]]
keys = "M-k"
command = "org.link.insert"

[[bind]]
keys = "M-b"
command = "org.emphasize.bold"

[[bind]]
keys = "M-i"
command = "org.emphasize.italic"

[[bind]]
keys = "M-u"
command = "org.emphasize.underline"

[[bind]]
keys = "C-M-j"
command = "app.clock.goto"

[[bind]]
keys = "C-M-S-j"
command = "app.clock.goto-recent"

[[bind]]
keys = "C-M-k"
command = "app.clock.cancel"

[[bind]]
keys = "M-S-e"
command = "app.export-dialog"

[[bind]]
keys = "C-M-'"
command = "org.edit-special"

[[bind]]
keys = "C-S-e"
command = "org.effort.set"

[[bind]]
keys = "C-M-v"
command = "org.babel.tangle"

[[bind]]
keys = "C-S-v"
command = "org.babel.tangle-block"

[[bind]]
keys = "C-M-S-v"
command = "org.babel.tangle-target"

[[bind]]
keys = "C-S-t"
command = "org.todo.cycle"

[[bind]]
keys = "C-S-s"
command = "org.schedule"

[[bind]]
keys = "C-S-i"
command = "app.clock.in"

[[bind]]
keys = "C-M-S-i"
command = "app.clock.out"

[[bind]]
keys = "C-TAB"
command = "app.buffer.next"

[[bind]]
keys = "C-S-TAB"
command = "app.buffer.previous"

[[bind]]
keys = "C-s-2"
command = "app.split-below"

[[bind]]
keys = "C-s-3"
command = "app.split-right"

[[bind]]
keys = "C-s-0"
command = "app.pane-close"

[[bind]]
keys = "C-s-1"
command = "app.pane-only"

[[bind]]
keys = "M-s-`"
command = "app.pane-next"

[[bind]]
keys = "M-s-n"
command = "app.window-new"

[[bind]]
keys = "C-s-t"
command = "org.todo.cycle"

[[bind]]
keys = "C-s-<up>"
command = "org.priority.up"

[[bind]]
keys = "C-s-<down>"
command = "org.priority.down"

[[bind]]
keys = "C-s-<left>"
command = "org.heading.promote"

[[bind]]
keys = "C-s-<right>"
command = "org.heading.demote"

[[bind]]
keys = "C-M-s-<left>"
command = "org.subtree.promote"

[[bind]]
keys = "C-M-s-<right>"
command = "org.subtree.demote"

[[bind]]
keys = "C-M-s-<up>"
command = "org.subtree.up"

[[bind]]
keys = "C-M-s-<down>"
command = "org.subtree.down"

[[bind]]
keys = "s-RET"
command = "org.heading.insert"

[[bind]]
keys = "C-s-RET"
command = "org.heading.insert-after-subtree"

[[bind]]
keys = "s-S-RET"
command = "org.heading.insert-todo"

[[bind]]
keys = "M-s-<down>"
command = "org.heading.next"

[[bind]]
keys = "M-s-<up>"
command = "org.heading.previous"

[[bind]]
keys = "C-s-g"
command = "org.tags.set"

[[bind]]
keys = "s-RET"
command = "org.item.insert"
when = "item"

[[bind]]
keys = "s-S-RET"
command = "org.item.insert-checkbox"
when = "item"

[[bind]]
keys = "C-s-<left>"
command = "org.item.outdent"
when = "item"

[[bind]]
keys = "C-s-<right>"
command = "org.item.indent"
when = "item"

[[bind]]
keys = "C-M-s-<left>"
command = "org.item.outdent-tree"
when = "item"

[[bind]]
keys = "C-M-s-<right>"
command = "org.item.indent-tree"
when = "item"

[[bind]]
keys = "C-M-s-<up>"
command = "org.item.up"
when = "item"

[[bind]]
keys = "C-M-s-<down>"
command = "org.item.down"
when = "item"

[[bind]]
keys = "C-s-c"
command = "org.checkbox.toggle"

[[bind]]
keys = "C-s-w"
command = "app.refile"

[[bind]]
keys = "C-s-a"
command = "app.archive"

[[bind]]
keys = "C-s-."
command = "org.timestamp.active"

[[bind]]
keys = "C-M-s-."
command = "org.timestamp.inactive"

[[bind]]
keys = "C-s-s"
command = "org.schedule"

[[bind]]
keys = "C-s-e"
command = "org.deadline"

[[bind]]
keys = "C-M-s-s"
command = "org.schedule.remove"

[[bind]]
keys = "C-M-s-e"
command = "org.deadline.remove"

[[bind]]
keys = "C-s-p"
command = "org.fill-paragraph"

[[bind]]
keys = "C-s-<up>"
command = "org.table.row-up"
when = "table"

[[bind]]
keys = "C-s-<down>"
command = "org.table.row-down"
when = "table"

[[bind]]
keys = "C-s-<left>"
command = "org.table.column-left"
when = "table"

[[bind]]
keys = "C-s-<right>"
command = "org.table.column-right"
when = "table"

[[bind]]
keys = "C-M-s-<right>"
command = "org.table.insert-column"
when = "table"

[[bind]]
keys = "C-M-s-<left>"
command = "org.table.delete-column"
when = "table"

[[bind]]
keys = "C-M-s-<up>"
command = "org.table.kill-row"
when = "table"

[[bind]]
keys = "C-M-s-<down>"
command = "org.table.insert-row"
when = "table"

[[bind]]
keys = "C-s--"
command = "org.table.insert-hline"
when = "table"

[[bind]]
keys = "C-s-*"
command = "org.table.recalc"
when = "table"

[[bind]]
keys = "C-s-\\"
command = "org.table.create"

[[bind]]
keys = "C-s-<up>"
command = "org.timestamp.up"
when = "timestamp"

[[bind]]
keys = "C-s-<down>"
command = "org.timestamp.down"
when = "timestamp"

[[bind]]
keys = "C-s-<right>"
command = "org.timestamp.day-later"
when = "timestamp"

[[bind]]
keys = "C-s-<left>"
command = "org.timestamp.day-earlier"
when = "timestamp"

[[bind]]
keys = "C-s-x"
command = "org.ctrl-c-ctrl-c"

[[bind]]
keys = "C-s-x"
command = "org.dblock.update"
when = "dblock"

[[bind]]
keys = "C-s-x"
command = "org.table.recalc-all"
when = "tblfm"

[[bind]]
keys = "C-s-x"
command = "org.babel.execute"
when = "src"

[[bind]]
keys = "s-k"
command = "org.link.insert"

[[bind]]
keys = "s-b"
command = "org.emphasize.bold"

[[bind]]
keys = "s-i"
command = "org.emphasize.italic"

[[bind]]
keys = "s-u"
command = "org.emphasize.underline"

[[bind]]
keys = "C-s-o"
command = "org.link.open"

[[bind]]
keys = "C-s-l"
command = "org.link.store"

[[bind]]
keys = "C-s-i"
command = "app.clock.in"

[[bind]]
keys = "C-S-s-i"
command = "app.clock.out"

[[bind]]
keys = "C-s-j"
command = "app.clock.goto"

[[bind]]
keys = "C-M-s-i"
command = "app.clock.in-recent"

[[bind]]
keys = "C-M-s-j"
command = "app.clock.goto-recent"

[[bind]]
keys = "C-s-k"
command = "app.clock.cancel"

[[bind]]
keys = "s-S-e"
command = "app.export-dialog"

[[bind]]
keys = "C-s-n"
command = "org.narrow.toggle"

[[bind]]
keys = "C-S-s-s"
command = "org.sort"

[[bind]]
keys = "C-S-s-p"
command = "org.property.read-and-set"

[[bind]]
keys = "C-S-s-f"
command = "org.footnote.action"

[[bind]]
keys = "C-s-'"
command = "org.edit-special"

[[bind]]
keys = "C-S-s-<right>"
command = "org.todo.next"
when = "heading"

[[bind]]
keys = "C-S-s-<left>"
command = "org.todo.previous"
when = "heading"

[[bind]]
keys = "C-S-s-<right>"
command = "org.property.next-value"
when = "property"

[[bind]]
keys = "C-S-s-<left>"
command = "org.property.previous-value"
when = "property"

[[bind]]
keys = "M-S-s-<down>"
command = "org.heading.forward-same-level"

[[bind]]
keys = "M-S-s-<up>"
command = "org.heading.backward-same-level"

[[bind]]
keys = "C-S-s-e"
command = "org.effort.set"

[[bind]]
keys = "C-s-,"
command = "org.priority.set"

[[bind]]
keys = "C-s-v"
command = "org.babel.tangle"

[[bind]]
keys = "C-S-s-v"
command = "org.babel.tangle-block"

[[bind]]
keys = "C-M-s-v"
command = "org.babel.tangle-target"

[[bind]]
keys = "C-c"
command = "edit.copy-region"

[[bind]]
keys = "C-x"
command = "edit.kill-region"

[[bind]]
keys = "C-v"
command = "edit.yank-media"

[[bind]]
keys = "C-z"
command = "edit.undo"

[[bind]]
keys = "C-S-z"
command = "edit.redo"

[[bind]]
keys = "C-a"
command = "edit.select-all"

[[bind]]
keys = "s-c"
command = "edit.copy-region"

[[bind]]
keys = "s-x"
command = "edit.kill-region"

[[bind]]
keys = "s-v"
command = "edit.yank-media"

[[bind]]
keys = "s-z"
command = "edit.undo"

[[bind]]
keys = "s-S-z"
command = "edit.redo"

[[bind]]
keys = "s-a"
command = "edit.select-all"

# Find, as the Edit menu's Find items name it.

[[bind]]
keys = "C-f"
command = "edit.find"

[[bind]]
keys = "s-f"
command = "edit.find"

[[bind]]
keys = "C-g"
command = "edit.find-next"

[[bind]]
keys = "s-g"
command = "edit.find-next"

[[bind]]
keys = "C-S-g"
command = "edit.find-previous"

[[bind]]
keys = "s-S-g"
command = "edit.find-previous"

[[bind]]
keys = "C-M-f"
command = "edit.replace"

[[bind]]
keys = "M-s-f"
command = "edit.replace"

[[bind]]
keys = "C-e"
command = "edit.use-selection-for-find"

[[bind]]
keys = "s-e"
command = "edit.use-selection-for-find"
)toml";

} // namespace quivane::PresetTexts
