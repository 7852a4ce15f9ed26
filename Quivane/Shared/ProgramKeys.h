#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include "OrgCore/Keymap/Keymap.h"

class QShortcut;
class QWidget;

namespace quivane {

class AppCommands;

// The keymap's keys of the program's own commands, answered by a window
// wherever no editor has the focus: its sidebar, its empty state, its
// outline. The editor takes every chord of the keymap itself (through the
// shortcut override), so inside it these keys still run once, there; the
// rest of the window would otherwise leave C-x C-c or SPC q q unanswered
// once the last buffer is closed.
//
// Only commands that need no document are taken: quitting, opening and
// switching files, finding or making a note, the agenda, capture, the
// palette and the search field. Each gets one shortcut holding every
// binding of it that applies in any context (no when-condition), in the
// non-modal keymap or, with Vim keys, in normal and insert mode. They follow
// the keymap and the modal switch.
//
// A key sequence a menu item of the window already takes stays the item's
// (two shortcuts of the same keys would both be ambiguous and run neither).
// A focused button or combo box keeps a plain key that would start one of
// them, so that Space still presses it where the Vim keys lead with SPC.
class ProgramKeys : public QObject {
    Q_OBJECT
  public:
    using Perform = std::function<void(const std::u16string& id)>;

    ProgramKeys(QWidget& window, AppCommands& hub, Perform perform);

    // The commands taken, in a fixed order.
    static const std::vector<std::u16string>& commands();
    // The keys of a command's bindings as Qt sequences, newest binding first;
    // bindings whose keys Qt can't express (more than four chords, a key it
    // has no code for) are left out.
    static QList<QKeySequence> sequences(const Keymap& keymap, bool modal, std::u16string_view command);
    // One binding's keys as a Qt sequence: "C-x C-c" as Ctrl+X, Ctrl+C;
    // "SPC X" as Space, Shift+X.
    static std::optional<QKeySequence> sequence(const std::vector<KeyChord>& keys);

    // The shortcut that runs a command, for tests; none when it has no keys.
    QShortcut* shortcut(std::u16string_view command) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void follow(QWidget* focus);

    QWidget& window_;
    AppCommands& hub_;
    Perform perform_;
    std::vector<std::pair<std::u16string, QShortcut*>> shortcuts_;
    QPointer<QWidget> guarded_;
};

} // namespace quivane
