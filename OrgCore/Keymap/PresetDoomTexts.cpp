#include "OrgCore/Keymap/Presets.h"

namespace quivane::PresetTexts {

// The fixed leader part of the modal preset: Doom-style "SPC" sequences and
// Org keys, in Vim's normal mode unless a binding says otherwise.
const std::u16string_view doomLeader = uR"toml([[bind]]
keys = "SPC SPC"
command = "app.quick-open"
mode = "normal"

[[bind]]
keys = "SPC q q"
command = "app.quit"
mode = "normal"

[[bind]]
keys = "SPC ."
command = "app.quick-open"
mode = "normal"

[[bind]]
keys = "SPC f f"
command = "app.quick-open"
mode = "normal"

[[bind]]
keys = "SPC f s"
command = "app.save"
mode = "normal"

[[bind]]
keys = "SPC w s"
command = "app.split-below"
mode = "normal"

[[bind]]
keys = "SPC w v"
command = "app.split-right"
mode = "normal"

[[bind]]
keys = "SPC w d"
command = "app.pane-close"
mode = "normal"

[[bind]]
keys = "SPC w c"
command = "app.pane-close"
mode = "normal"

[[bind]]
keys = "SPC w o"
command = "app.pane-only"
mode = "normal"

[[bind]]
keys = "SPC w w"
command = "app.pane-next"
mode = "normal"

[[bind]]
keys = "SPC w n"
command = "app.window-new"
mode = "normal"

[[bind]]
keys = "C-w s"
command = "app.split-below"
mode = "normal"

[[bind]]
keys = "C-w v"
command = "app.split-right"
mode = "normal"

[[bind]]
keys = "C-w c"
command = "app.pane-close"
mode = "normal"

[[bind]]
keys = "C-w o"
command = "app.pane-only"
mode = "normal"

[[bind]]
keys = "C-w w"
command = "app.pane-next"
mode = "normal"

[[bind]]
keys = "SPC b b"
command = "app.buffer.switch"
mode = "normal"

[[bind]]
keys = "SPC b B"
command = "app.buffer.switch"
mode = "normal"

[[bind]]
keys = "SPC ,"
command = "app.buffer.switch"
mode = "normal"

[[bind]]
keys = "SPC `"
command = "app.buffer.last"
mode = "normal"

[[bind]]
keys = "SPC b k"
command = "app.buffer.kill"
mode = "normal"

[[bind]]
keys = "SPC b d"
command = "app.buffer.kill"
mode = "normal"

[[bind]]
keys = "SPC b K"
command = "app.buffer.kill-all"
mode = "normal"

[[bind]]
keys = "SPC b O"
command = "app.buffer.kill-others"
mode = "normal"

[[bind]]
keys = "SPC b n"
command = "app.buffer.next"
mode = "normal"

[[bind]]
keys = "SPC b p"
command = "app.buffer.previous"
mode = "normal"

[[bind]]
keys = "SPC b ]"
command = "app.buffer.next"
mode = "normal"

[[bind]]
keys = "SPC b ["
command = "app.buffer.previous"
mode = "normal"

[[bind]]
keys = "] b"
command = "app.buffer.next"
mode = "normal"

[[bind]]
keys = "[ b"
command = "app.buffer.previous"
mode = "normal"

[[bind]]
keys = "SPC b s"
command = "app.save"
mode = "normal"

[[bind]]
keys = "SPC b S"
command = "app.save-all"
mode = "normal"

[[bind]]
keys = "SPC s s"
command = "edit.find"
mode = "normal"

[[bind]]
keys = "SPC /"
command = "app.search"
mode = "normal"

[[bind]]
keys = "SPC s p"
command = "app.search"
mode = "normal"

[[bind]]
keys = "SPC :"
command = "app.palette"
mode = "normal"

[[bind]]
keys = "SPC o a"
command = "app.agenda"
mode = "normal"

[[bind]]
keys = "SPC X"
command = "app.capture"
mode = "normal"

[[bind]]
keys = "SPC z t"
command = "app.clock.report"
mode = "normal"

[[bind]]
keys = "SPC h r r"
command = "app.reload-keymap"
mode = "normal"

[[bind]]
keys = "SPC t s"
command = "editor.toggle-spell-check"
mode = "normal"

[[bind]]
keys = "SPC t w"
command = "editor.toggle-truncate-lines"
mode = "normal"

[[bind]]
keys = "SPC m '"
command = "org.edit-special"
mode = "normal"

[[bind]]
keys = "SPC n r f"
command = "app.node.find"
mode = "normal"

[[bind]]
keys = "SPC n r i"
command = "app.node.insert"
mode = "normal"

[[bind]]
keys = "SPC n r g"
command = "app.node.graph"
mode = "normal"

[[bind]]
keys = "SPC n r d t"
command = "app.dailies.today"
mode = "normal"

[[bind]]
keys = "SPC n r d y"
command = "app.dailies.yesterday"
mode = "normal"

[[bind]]
keys = "SPC n r d m"
command = "app.dailies.tomorrow"
mode = "normal"

[[bind]]
keys = "SPC n r d d"
command = "app.dailies.date"
mode = "normal"

[[bind]]
keys = "SPC n r d n"
command = "app.dailies.capture-today"
mode = "normal"

[[bind]]
keys = "SPC n r d T"
command = "app.dailies.capture-today"
mode = "normal"

[[bind]]
keys = "SPC n r d Y"
command = "app.dailies.capture-yesterday"
mode = "normal"

[[bind]]
keys = "SPC n r d M"
command = "app.dailies.capture-tomorrow"
mode = "normal"

[[bind]]
keys = "SPC n r d D"
command = "app.dailies.capture-date"
mode = "normal"

[[bind]]
keys = "SPC n r d f"
command = "app.dailies.next"
mode = "normal"

[[bind]]
keys = "SPC n r d b"
command = "app.dailies.previous"
mode = "normal"

[[bind]]
keys = "SPC m a a"
command = "app.attach.attach"
mode = "normal"

[[bind]]
keys = "SPC m a d"
command = "app.attach.delete"
mode = "normal"

[[bind]]
keys = "SPC m a D"
command = "app.attach.delete-all"
mode = "normal"

[[bind]]
keys = "SPC m a n"
command = "app.attach.new"
mode = "normal"

[[bind]]
keys = "SPC m a o"
command = "app.attach.open"
mode = "normal"

[[bind]]
keys = "SPC m a r"
command = "app.attach.reveal"
mode = "normal"

[[bind]]
keys = "SPC m a u"
command = "app.attach.url"
mode = "normal"

[[bind]]
keys = "SPC m a s"
command = "app.attach.set-directory"
mode = "normal"

[[bind]]
keys = "SPC m a S"
command = "app.attach.sync"
mode = "normal"

[[bind]]
keys = "SPC m s c"
command = "org.subtree.clone"
mode = "normal"

[[bind]]
keys = "SPC m s d"
command = "org.subtree.cut"
mode = "normal"

[[bind]]
keys = "SPC m s S"
command = "org.sort"
mode = "normal"

[[bind]]
keys = "SPC m s n"
command = "org.narrow.subtree"
mode = "normal"

[[bind]]
keys = "SPC m s s"
command = "org.sparse-tree"
mode = "normal"

[[bind]]
keys = "SPC m s N"
command = "org.widen"
mode = "normal"

[[bind]]
keys = "SPC m ."
command = "org.goto"
mode = "normal"

[[bind]]
keys = "SPC m h"
command = "org.heading.toggle"
mode = "normal"

[[bind]]
keys = "SPC m i"
command = "org.item.toggle"
mode = "normal"

[[bind]]
keys = "SPC m l l"
command = "org.link.insert"
mode = "normal"

[[bind]]
keys = "SPC m l s"
command = "org.link.store"
mode = "normal"

[[bind]]
keys = "SPC m l i"
command = "org.id.store-link"
mode = "normal"

[[bind]]
keys = "SPC n l"
command = "org.link.store"
mode = "normal"

[[bind]]
keys = "SPC m t"
command = "org.todo.cycle"
mode = "normal"

[[bind]]
keys = "SPC m q"
command = "org.tags.set"
mode = "normal"

[[bind]]
keys = "SPC m x"
command = "org.checkbox.toggle"
mode = "normal"

[[bind]]
keys = "SPC m A"
command = "app.archive"
mode = "normal"

[[bind]]
keys = "SPC m e h h"
command = "app.export.html"
mode = "normal"

[[bind]]
keys = "SPC m e h o"
command = "app.export.html-open"
mode = "normal"

[[bind]]
keys = "SPC m e m m"
command = "app.export.markdown"
mode = "normal"

[[bind]]
keys = "SPC m e l p"
command = "app.export.pdf"
mode = "normal"

[[bind]]
keys = "SPC m d d"
command = "org.deadline"
mode = "normal"

[[bind]]
keys = "SPC m d s"
command = "org.schedule"
mode = "normal"

[[bind]]
keys = "SPC u SPC m d s"
command = "org.schedule.remove"
mode = "normal"

[[bind]]
keys = "SPC u SPC m d d"
command = "org.deadline.remove"
mode = "normal"

[[bind]]
keys = "SPC m d t"
command = "org.timestamp.active"
mode = "normal"

[[bind]]
keys = "SPC m d T"
command = "org.timestamp.inactive"
mode = "normal"

[[bind]]
keys = "SPC m r r"
command = "app.refile"
mode = "normal"

[[bind]]
keys = "SPC u SPC m r r"
command = "app.refile.goto"
mode = "normal"

[[bind]]
keys = "SPC m s r"
command = "app.refile"
mode = "normal"

[[bind]]
keys = "SPC m s A"
command = "app.archive"
mode = "normal"

[[bind]]
keys = "SPC m s a"
command = "org.archive.toggle-tag"
mode = "normal"

[[bind]]
keys = "SPC m s h"
command = "org.subtree.promote"
mode = "normal"

[[bind]]
keys = "SPC m s l"
command = "org.subtree.demote"
mode = "normal"

[[bind]]
keys = "SPC m s j"
command = "org.subtree.down"
mode = "normal"

[[bind]]
keys = "SPC m s k"
command = "org.subtree.up"
mode = "normal"

[[bind]]
keys = "SPC m c i"
command = "app.clock.in"
mode = "normal"

[[bind]]
keys = "SPC m c o"
command = "app.clock.out"
mode = "normal"

[[bind]]
keys = "SPC m c c"
command = "app.clock.cancel"
mode = "normal"

[[bind]]
keys = "SPC m c g"
command = "app.clock.goto"
mode = "normal"

[[bind]]
keys = "SPC m c G"
command = "app.clock.goto-recent"
mode = "normal"

[[bind]]
keys = "SPC m c I"
command = "app.clock.in-last"
mode = "normal"

[[bind]]
keys = "SPC m c d"
command = "app.clock.default"
mode = "normal"

[[bind]]
keys = "SPC m c r"
command = "app.clock.resolve"
mode = "normal"

[[bind]]
keys = "SPC m c R"
command = "app.clock.report"
mode = "normal"

[[bind]]
keys = "SPC m c E"
command = "org.effort.set"
mode = "normal"

[[bind]]
keys = "SPC m p p"
command = "org.priority.set"
mode = "normal"

[[bind]]
keys = "SPC m o"
command = "org.property.read-and-set"
mode = "normal"

[[bind]]
keys = "SPC m p u"
command = "org.priority.up"
mode = "normal"

[[bind]]
keys = "SPC m p d"
command = "org.priority.down"
mode = "normal"

[[bind]]
keys = "SPC m b -"
command = "org.table.insert-hline"
mode = "normal"

[[bind]]
keys = "SPC m b a"
command = "org.table.align"
mode = "normal"

[[bind]]
keys = "SPC m b r"
command = "org.table.recalc-all"
mode = "normal"

[[bind]]
keys = "SPC m b d c"
command = "org.table.delete-column"
mode = "normal"

[[bind]]
keys = "SPC m b d r"
command = "org.table.kill-row"
mode = "normal"

[[bind]]
keys = "SPC m b i c"
command = "org.table.insert-column"
mode = "normal"

[[bind]]
keys = "SPC m b i r"
command = "org.table.insert-row"
mode = "normal"

[[bind]]
keys = "SPC m b i h"
command = "org.table.insert-hline"
mode = "normal"

[[bind]]
keys = "TAB"
command = "org.cycle"
mode = "normal"

[[bind]]
keys = "S-TAB"
command = "org.cycle-global"
mode = "normal"

[[bind]]
keys = "RET"
command = "org.dwim"
mode = "normal"

[[bind]]
keys = "z a"
command = "org.fold.toggle"
mode = "normal"

[[bind]]
keys = "z c"
command = "org.fold.close"
mode = "normal"

[[bind]]
keys = "z o"
command = "org.fold.open"
mode = "normal"

[[bind]]
keys = "z A"
command = "org.cycle-global"
mode = "normal"

[[bind]]
keys = "g h"
command = "org.heading.up"
mode = "normal"

[[bind]]
keys = "] h"
command = "org.heading.forward-same-level"
mode = "normal"

[[bind]]
keys = "[ h"
command = "org.heading.backward-same-level"
mode = "normal"

[[bind]]
keys = "RET"
command = "org.table.next-row"
when = "table"
mode = "insert"

[[bind]]
keys = "TAB"
command = "org.cycle"
mode = "visual"

[[bind]]
keys = "S-TAB"
command = "org.cycle-global"
mode = "visual"

[[bind]]
keys = "C-SPC"
command = "editor.complete"
mode = "insert"

[[bind]]
keys = "C-@"
command = "editor.complete"
mode = "insert"

[[bind]]
keys = "S-TAB"
command = "org.cycle-global"
mode = "insert"

[[bind]]
keys = "TAB"
command = "org.table.next-field"
when = "table"
mode = "insert"

[[bind]]
keys = "S-TAB"
command = "org.table.previous-field"
when = "table"
mode = "insert"

[[bind]]
keys = "TAB"
command = "org.item.indent-tree"
when = "item"
mode = "insert"

[[bind]]
keys = "S-TAB"
command = "org.item.outdent-tree"
when = "item"
mode = "insert"

[[bind]]
keys = "TAB"
command = "org.heading.demote"
when = "heading"
mode = "insert"

[[bind]]
keys = "S-TAB"
command = "org.heading.promote"
when = "heading"
mode = "insert"
)toml";

} // namespace quivane::PresetTexts
