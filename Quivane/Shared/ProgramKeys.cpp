/*
 * Turns keymap bindings into Qt shortcuts for one window and keeps them in step with the keymap.
 * The constructor subscribes to the hub's two change signals, and refresh() brings shortcuts_ up
 * to date: sequences() picks a command's live bindings, sequence() and combination() translate
 * them chord by chord, and taken() rules out keys the window's actions hold. An activated shortcut
 * hands its command id to the caller's Perform. Separately, follow() tracks the focus and filters
 * the events of at most one button or combo box, where eventFilter() compares keys with the same
 * shortcuts_.
 */
#include "Quivane/Shared/ProgramKeys.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgEditorQt/KeyEvents.h"

namespace quivane {

namespace {

std::optional<QKeyCombination> combination(const KeyChord& chord) {
    Qt::KeyboardModifiers modifiers;
    if (chord.modifiers.contains(KeyModifiers::control)) modifiers |= Qt::ControlModifier;
    if (chord.modifiers.contains(KeyModifiers::meta)) modifiers |= Qt::AltModifier;
    if (chord.modifiers.contains(KeyModifiers::shift)) modifiers |= Qt::ShiftModifier;
    // Outside macOS Qt's Meta is the Super or Windows key, so the keymap's command goes there,
    // while its meta became Alt above.
    if (chord.modifiers.contains(KeyModifiers::command)) modifiers |= Qt::MetaModifier;
    // A named key is the code the editor reads as that name.
    if (const std::optional<int> code = KeyEvents::namedCode(chord.key)) {
        return QKeyCombination(modifiers, static_cast<Qt::Key>(*code));
    }
    // What is left must be one UTF-16 unit: an unknown key name is longer, and a character outside
    // the basic plane takes two units, so neither can be cast to a key code.
    if (chord.key.size() != 1 || QChar::isSurrogate(chord.key.front())) return std::nullopt;
    const QChar c(chord.key.front());
    if (!c.isPrint() || c.isSpace()) return std::nullopt;
    // A capital letter is the shifted key, as the keyboard sends it; Qt's
    // code of a letter is its capital.
    if (c.isLetter() && c.isUpper()) modifiers |= Qt::ShiftModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(c.toUpper().unicode()));
}

// Every key sequence the window's actions and its menu bar's items take.
QList<QKeySequence> taken(const QWidget& window) {
    QList<QKeySequence> out;
    QList<QAction*> actions = window.actions();
    if (const auto* bar = window.findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        actions.append(bar->actions());
    }
    // Menus nest only a few deep; the list grows as submenus are found.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QAction* action = actions[i];
        out.append(action->shortcuts());
        // append() may move the list's storage, hence the loop by index and not by iterator.
        if (const QMenu* menu = action->menu()) actions.append(menu->actions());
    }
    return out;
}

} // namespace

// The window is the QObject parent and so deletes this object. The signals report only later
// changes, so the first set of shortcuts needs the direct refresh() at the end.
ProgramKeys::ProgramKeys(QWidget& window, AppCommands& hub, Perform perform)
    : QObject(&window), window_(window), hub_(hub), perform_(std::move(perform)) {
    connect(&hub_, &AppCommands::keymapChanged, this, &ProgramKeys::refresh);
    connect(&hub_, &AppCommands::modalChanged, this, &ProgramKeys::refresh);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    refresh();
}

// The order decides conflicts: when two commands share a key sequence, refresh() gives it to the
// one listed first.
const std::vector<std::u16string>& ProgramKeys::commands() {
    static const std::vector<std::u16string> ids{u"app.quit",      u"app.quick-open", u"app.buffer.switch",
                                                 u"app.node.find", u"app.agenda",     u"app.capture",
                                                 u"app.palette",   u"app.search"};
    return ids;
}

std::optional<QKeySequence> ProgramKeys::sequence(const std::vector<KeyChord>& keys) {
    // A QKeySequence holds four chords at most.
    if (keys.empty() || keys.size() > 4) return std::nullopt;
    std::vector<QKeyCombination> chords;
    for (const KeyChord& key : keys) {
        const std::optional<QKeyCombination> chord = combination(key);
        // One chord without a Qt form drops the whole binding; the chords before it alone would be
        // a shorter sequence that fires too early.
        if (!chord) return std::nullopt;
        chords.push_back(*chord);
    }
    // Qt counts the keys up to the first empty one.
    chords.resize(4, QKeyCombination::fromCombined(0));
    // C-x C-c arrives here as Ctrl+X, Ctrl+C, 0, 0 and counts as two keys.
    return QKeySequence(chords[0], chords[1], chords[2], chords[3]);
}

QList<QKeySequence> ProgramKeys::sequences(const Keymap& keymap, bool modal, std::u16string_view command) {
    // With modal keys only bindings that name one of these two modes match; otherwise only
    // bindings without a mode do.
    const std::vector<Keymap::Mode> modes =
        modal ? std::vector<Keymap::Mode>{std::u16string(u"normal"), std::u16string(u"insert")}
              : std::vector<Keymap::Mode>{std::nullopt};
    QList<QKeySequence> out;
    for (auto it = keymap.bindings.rbegin(); it != keymap.bindings.rend(); ++it) {
        if (it->command != command || it->when || !keymap.isLive(*it)) continue;
        if (std::find(modes.begin(), modes.end(), it->mode) == modes.end()) continue;
        const std::optional<QKeySequence> keys = sequence(it->keys);
        // The same keys bound in both normal and insert mode give one entry, at the place of the
        // newer binding.
        if (keys && !out.contains(*keys)) out.append(*keys);
    }
    return out;
}

QShortcut* ProgramKeys::shortcut(std::u16string_view command) const {
    for (const auto& [id, shortcut] : shortcuts_) {
        if (id == command) return shortcut;
    }
    return nullptr;
}

void ProgramKeys::refresh() {
    // Holds only keys of actions, not those of the shortcuts made here, so a command doesn't lose
    // its keys to its own shortcut from the refresh before.
    QList<QKeySequence> used = taken(window_);
    for (const std::u16string& id : commands()) {
        QList<QKeySequence> keys;
        for (const QKeySequence& keySequence : sequences(hub_.keymap(), hub_.modal(), id)) {
            if (!used.contains(keySequence)) keys.append(keySequence);
        }
        // Claims the keys for this command, so that no later one in the loop gets them too and
        // makes both ambiguous.
        used.append(keys);
        const auto held = std::find_if(shortcuts_.begin(), shortcuts_.end(),
                                       [&](const auto& entry) { return entry.first == id; });
        if (keys.isEmpty()) {
            if (held != shortcuts_.end()) {
                delete held->second;
                shortcuts_.erase(held);
            }
            continue;
        }
        // An existing shortcut is kept and only given new keys; connecting it again would run the
        // command twice for one press.
        QShortcut* shortcut = held != shortcuts_.end() ? held->second : nullptr;
        if (!shortcut) {
            shortcut = new QShortcut(&window_);
            connect(shortcut, &QShortcut::activated, this, [this, id] { perform_(id); });
            shortcuts_.emplace_back(id, shortcut);
        }
        shortcut->setKeys(keys);
    }
}

void ProgramKeys::follow(QWidget* focus) {
    // guarded_ is a QPointer and turns null when its widget is destroyed, so the filter is only
    // taken off a living widget.
    if (guarded_) guarded_->removeEventFilter(this);
    guarded_ = nullptr;
    // The focus is null when no widget of the program has it, and may lie in another window, such
    // as a dialog, whose keys these shortcuts don't answer.
    if (focus && focus->window() == &window_ &&
        (qobject_cast<QAbstractButton*>(focus) || qobject_cast<QComboBox*>(focus))) {
        guarded_ = focus;
        focus->installEventFilter(this);
    }
}

bool ProgramKeys::eventFilter(QObject* watched, QEvent* event) {
    // A plain key that starts one of the sequences (Space with the Vim keys)
    // is the focused button's: it presses the button instead.
    if (watched == guarded_ && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Shift still counts as plain, but a key with Ctrl, Alt or Meta goes on to the shortcuts.
        // The keypad flag was removed above, as the bindings' chords don't carry it.
        if ((modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
            const QKeyCombination pressed(modifiers, static_cast<Qt::Key>(key->key()));
            for (const auto& [id, shortcut] : shortcuts_) {
                for (const QKeySequence& keys : shortcut->keys()) {
                    // Only the first chord matters: for SPC q q a press of Space matches here.
                    // Accepting the override makes Qt deliver the key as an ordinary press instead
                    // of starting the sequence.
                    if (keys[0] == pressed) {
                        event->accept();
                        return true;
                    }
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quivane
