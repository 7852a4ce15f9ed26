#pragma once

#include <optional>
#include <string_view>

#include <QKeySequence>
#include <QString>

namespace quivane {

class AppCommands;

// Keys as the menus write them. The keymap writes keys the Emacs way
// ("C-x C-s", "M-w"), Qt writes a menu item's own shortcut "Ctrl+Shift+F";
// a menu shows both kinds side by side, so the keymap's are written the way
// Qt writes shortcuts on this desktop.
namespace MenuKeys {

// "C-x C-s" as "Ctrl+X Ctrl+S", "M-S-<left>" as "Alt+Shift+Left", "s-v" as
// "Super+V", "RET" as "Return"; the chords of a sequence stand apart by a space.
QString text(std::u16string_view keys);

// The keys that run a command in the current preset (and modal state), at
// most two, joined by ", "; nothing when none does.
std::optional<QString> label(const AppCommands& hub, std::u16string_view command);

// File ▸ Save's own shortcut; the settings name the key that saves too.
inline constexpr const char* saveShortcut = "Ctrl+S";

// Whether the editor keeps a menu shortcut's first chord for its own keys
// (Ctrl+S is the Emacs search), so that it reaches the item only from
// outside the text.
bool textTakes(const AppCommands& hub, const QKeySequence& shortcut);

// The keys that save in the preset in force, as a person is told them: the
// preset's own bindings of the save command, else File ▸ Save's shortcut
// where the text leaves it alone; nothing when neither reaches it.
std::optional<QString> saveKeys(const AppCommands& hub);

} // namespace MenuKeys

} // namespace quivane
