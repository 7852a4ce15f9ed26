/*
 * Builds one set of six menus and keeps it in step with the session, the command hub and the
 * settings store. The constructor makes every menu once, then connects the signals to the slots
 * that refresh them: update() for what is enabled or checked, rebuildOrg() for the Org items,
 * relabelEdit() and relabelShortcuts() for the keys shown. build() puts those same menu objects
 * into a new bar for each caller, so a change made once shows in every window. The build functions
 * must run before any of the refreshing ones, which use the actions they store without a null
 * check. Handlers ask the hub or the session for the editor or pane at the moment of the click, so
 * the shared items act on whatever is focused then.
 */
#include "Quivane/AppMenus.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QTextEdit>
#include <QTimer>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Settings/WhatsNew.h"
#include "OrgApp/Shell/HiddenCommands.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Clock/ClockMenu.h"
#include "Quivane/EditorWindow.h"
#include "Quivane/Shared/MenuKeys.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Updates.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane {

namespace {

// Escape in a menu of the bar closes it and, as Qt does it, leaves the bar
// holding the keys with the menu's title lit: the letters and chords typed
// next went to the bar, not the text, until a second Escape. A person who
// leaves a menu with Escape goes back to typing, so the bar hands the keys
// straight back to the widget that had them, however the menu was opened.
class EscapeLeavesTheBar : public QObject {
  public:
    // The bar is the parent, so the filter goes away with its window's bar, and Qt then drops it
    // from the menus, which live on. Each menu therefore carries one filter for each bar that is
    // still alive.
    EscapeLeavesTheBar(QMenuBar* bar, const std::vector<QMenu*>& menus) : QObject(bar), bar_(bar) {
        for (QMenu* menu : menus) menu->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // The type is tested before the cast, because only a key event may be read as a QKeyEvent;
        // a filter sees every other kind of event as well.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Once the menu has handled the key: the bar that took the keys
            // from it (a menu is shared by the bars of every window) lets go.
            QTimer::singleShot(0, this, [bar = QPointer<QMenuBar>(bar_)] {
                // With three windows open, three filters see the same Escape and start three
                // timers. The focus test lets only the bar that really holds the keys go on.
                if (!bar || !bar->hasFocus()) return;
                // This stands in for the second Escape a person would have to type. sendEvent()
                // delivers it before returning, so an event on the stack is enough.
                QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(bar, &leave);
            });
        }
        // The key must still reach the menu, which closes itself on Escape; returning true here
        // would swallow it and leave the menu open.
        return false;
    }

  private:
    QMenuBar* bar_;
};

QString qt(std::u16string_view text) {
    // The length is passed because a string view need not end in a null character.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A title as a menu shows it: an "&" is a character, not a mnemonic.
QString shown(std::u16string_view title) {
    // "R&D" becomes "R&&D", which the menu draws as "R&D"; with a single "&" it would draw "RD"
    // with a mnemonic on the D.
    return qt(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The property naming the command whose preset keys an item shows where
// the text takes its own shortcut.
constexpr const char* commandProperty = "quivaneCommand";

// Adds an item that does nothing yet: the caller connects it. The command given here is not run by
// the item, it only tells relabelShortcuts() whose keys to look up, and an item without one is
// passed over there.
QAction* plain(QMenu* menu, const QString& title, const QString& keys = {}, std::u16string_view command = {}) {
    QAction* action = menu->addAction(title);
    if (!keys.isEmpty()) {
        action->setShortcut(QKeySequence(keys));
        // The menus are shared by several bars, so the shortcut belongs to the whole program
        // rather than to one window.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (!command.empty()) action->setProperty(commandProperty, qt(command));
    return action;
}

// A menu taller than the screen scrolls in one column, as Linux desktops
// show long menus, instead of breaking into columns the screen may cut off.
class ScrollingMenus : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Only this hint is answered here; the rest goes to the wrapped style, so the menus
        // otherwise look like the rest of the program.
        if (hint == QStyle::SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

// The services are kept by reference and used by the handlers and the destructor, so they must
// outlive this object.
AppMenus::AppMenus(AppServices& app) : QObject(nullptr), app_(app) {
    menuStyle_ = new ScrollingMenus;
    // setStyle() takes no ownership, so the style needs a parent. The destructor's body deletes
    // the menus before QObject deletes its children, so no menu outlives the style it uses.
    menuStyle_->setParent(this);
    buildFile();
    buildEdit();
    buildView();
    buildOrg();
    buildWindow();
    buildHelp();
    for (QMenu* menu : menus_) {
        scrolls(menu);
        // A style set on a widget does not pass to its child widgets, so each submenu has to be
        // given it too.
        for (QMenu* submenu : menu->findChildren<QMenu*>())
            scrolls(submenu);
    }

    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    // update() reads all its state afresh, so one slot without arguments serves every signal,
    // whatever the signal carries.
    const auto refresh = [this] { update(); };
    connect(&session, &ShellSession::focusedChanged, this, refresh);
    connect(&session, &ShellSession::openPathsChanged, this, refresh);
    connect(&session, &ShellSession::dirtyPathsChanged, this, refresh);
    connect(&session, &ShellSession::panesChanged, this, refresh);
    // The focused file and its read-only flag are the focused pane's.
    const auto followPanes = [this, &session] {
        for (const ShellSession::Pane& pane : session.panes()) {
            // followPanes runs again at every change of the panes, and UniqueConnection keeps a
            // pane already followed from being connected twice. It works only with a member
            // function, not with a lambda, which is why refresh is not used here.
            connect(pane.get(), &EditorPane::pathChanged, this, &AppMenus::update, Qt::UniqueConnection);
            connect(pane.get(), &EditorPane::readOnlyChanged, this, &AppMenus::update, Qt::UniqueConnection);
        }
    };
    // The first call covers the panes that exist already; the connection below covers those that
    // come later.
    followPanes();
    connect(&session, &ShellSession::panesChanged, this, followPanes);
    // Only a SessionAdapter can tell whether a Babel block runs. With any other session, Cancel
    // Running Task follows the Emacs task alone, since update() makes the same cast.
    if (auto* adapter = dynamic_cast<SessionAdapter*>(&session)) {
        connect(&adapter->session(), &DocumentSession::isRunningBabelChanged, this, refresh);
    }
    connect(&hub, &AppCommands::editorChanged, this, refresh);
    connect(&hub, &AppCommands::emacsTaskChanged, this, refresh);
    connect(&hub, &AppCommands::mainWindowOpenChanged, this, refresh);
    connect(&app_.updates(), &Updates::canCheckChanged, this, refresh);
    // The workspace may be null; then there are no roots to follow, and update() keeps Locate
    // Missing Folder disabled.
    if (WorkspaceModel* workspace = app_.workspace()) {
        connect(workspace, &WorkspaceModel::rootsChanged, this, refresh);
    }
    connect(&hub, &AppCommands::keymapChanged, this, &AppMenus::rebuildOrg);
    connect(&hub, &AppCommands::modalChanged, this, &AppMenus::rebuildOrg);
    // The Org items get their enabled state when they are made, so an editor that comes or goes
    // means building them again, besides the update() connected above.
    connect(&hub, &AppCommands::editorChanged, this, &AppMenus::rebuildOrg);
    connect(&hub, &AppCommands::keymapChanged, this, &AppMenus::relabelEdit);
    connect(&hub, &AppCommands::modalChanged, this, &AppMenus::relabelEdit);
    connect(&hub, &AppCommands::keymapChanged, this, &AppMenus::relabelShortcuts);
    connect(&hub, &AppCommands::modalChanged, this, &AppMenus::relabelShortcuts);
    // relabelEdit() has already run at the end of its own menu's building. This one walks every
    // menu, so its first run has to wait until all six exist.
    relabelShortcuts();
    // The display switches follow the store, whoever writes it.
    QPointer<AppMenus> alive(this);
    // The callback only posts to the event loop of the GUI thread, so the actions are never
    // touched from within the store's own notification. The posted call can arrive after the menus
    // are gone, which the QPointer catches.
    settingsToken_ = app_.settings().observe([alive](const std::string&) {
        QMetaObject::invokeMethod(
            qApp,
            [alive] {
                if (alive) {
                    alive->update();
                }
            },
            Qt::QueuedConnection);
    });
    update();
}

AppMenus::~AppMenus() {
    // The token from observe() is handed back so that the store drops its callback; a call queued
    // before this finds the QPointer empty.
    app_.settings().unobserve(settingsToken_);
    // The menus were made without a parent, and a bar does not own the menus added to it, so they
    // are deleted here, with their submenus and items.
    for (QMenu* menu : menus_) {
        delete menu;
    }
}

// Returns a bar without a parent, so the caller takes it over. The menus in it are the shared
// ones, not copies, and stay owned by this object: deleting a bar leaves them intact for the
// others.
QMenuBar* AppMenus::build() const {
    auto* bar = new QMenuBar;
    for (QMenu* menu : menus_) {
        bar->addMenu(menu);
    }
    new EscapeLeavesTheBar(bar, menus_);
    return bar;
}

// The null test lets a menu keep the program's style when there is no menu style. The constructor
// makes the style before any menu, because rebuildOrg() already calls this while the menus are
// being built.
void AppMenus::scrolls(QMenu* menu) const {
    if (menuStyle_) menu->setStyle(menuStyle_);
}

QAction* AppMenus::run(QMenu* menu, const QString& title, const QString& keys, const std::u16string& id) {
    QAction* action = plain(menu, title, keys, id);
    // The id is copied into the handler, and the command action is made at each click, so nothing
    // about the focus is fixed when the menu is built.
    connect(action, &QAction::triggered, this, [this, id] { EditorWindow::commandAction(app_)(id); });
    // A hidden command still gets its action. Callers store the pointer and update() enables it,
    // so returning null instead would break them.
    action->setVisible(!hiddenCommandIDs().contains(id));
    return action;
}

void AppMenus::buildFile() {
    AppCommands& hub = app_.commands();
    auto* file = new QMenu(QStringLiteral("&File"));
    menus_.push_back(file);
    connect(plain(file, QStringLiteral("Add Folder…"), QStringLiteral("Ctrl+Shift+O")), &QAction::triggered,
            this, [this] {
                // This item can be chosen from another window's bar while the main window is
                // closed, so that window is opened first and the picker asked for after it.
                if (!app_.commands().mainWindowOpen()) {
                    app_.openWindow(u"main");
                }
                app_.commands().setShowingFolderPicker(true);
            });
    connect(plain(file, QStringLiteral("Quick Open…"), QStringLiteral("Ctrl+P"), u"app.quick-open"), &QAction::triggered, &hub,
            [&hub] { hub.setShowingQuickOpen(true); });
    connect(plain(file, QStringLiteral("Command Palette…"), QStringLiteral("Ctrl+Shift+P"), u"app.palette"),
            &QAction::triggered, &hub, [&hub] { hub.setShowingPalette(true); });
    run(file, QStringLiteral("Capture…"), QStringLiteral("Ctrl+Shift+N"), u"app.capture");
    run(file, QStringLiteral("New Window"), QStringLiteral("Ctrl+Alt+N"), u"app.window-new");
    file->addSeparator();
    // Close Buffer kills the buffer in the main window; in front of any
    // other window it closes that window instead.
    connect(plain(file, QStringLiteral("Close Buffer"), QStringLiteral("Ctrl+W"), u"app.buffer.kill"), &QAction::triggered, this,
            [this] {
                QWidget* key = QApplication::activeWindow();
                // The match is on part of the object name: any window whose name contains "main"
                // has its buffer killed by Ctrl+W, and any other is closed. With no active window
                // the buffer command runs.
                if (!key || key->objectName().contains(QStringLiteral("main"))) {
                    app_.commands().run(u"app.buffer.kill");
                } else {
                    key->close();
                }
            });
    closeWindow_ = plain(file, QStringLiteral("Close Window"), QStringLiteral("Ctrl+Shift+W"), u"app.window-close");
    connect(closeWindow_, &QAction::triggered, this, [] {
        // Unlike Close Buffer, this closes the main window as well when that one is active, and
        // does nothing when no window of the program is.
        if (QWidget* key = QApplication::activeWindow()) {
            key->close();
        }
    });
    file->addSeparator();
    save_ = plain(file, QStringLiteral("Save"), QString::fromLatin1(MenuKeys::saveShortcut), u"app.save");
    connect(save_, &QAction::triggered, this, [this] {
        // The answer can come after the menus are deleted, so the QPointer is tested before
        // anything is reached through `this`. A failed save opens the conflict sheet only if the
        // focused pane reports a conflict.
        app_.session().saveInBackground([this, self = QPointer<AppMenus>(this)](bool saved) {
            if (!self || saved) return;
            ShellSession& session = app_.session();
            if (session.focused() && session.focused()->conflict()) app_.commands().setShowingConflict(true);
        });
    });
    saveAll_ = run(file, QStringLiteral("Save All"), QStringLiteral("Ctrl+Alt+S"), u"app.save-all");
    file->addSeparator();
    // Every export command of the command table, in its order; the publishing
    // commands take their projects from config.toml, so they need no file.
    exports_ = file->addMenu(QStringLiteral("Export"));
    QMenu* publishing = file->addMenu(QStringLiteral("Publish"));
    for (const EditorCommand& entry : EditorCommands::all()) {
        // The ids alone sort the commands, so a new one in the table appears here without a
        // change. The export prefix ends in a dot, while the other has none and so also takes the
        // bare id "app.publish".
        if (entry.id.starts_with(u"app.export.")) {
            run(exports_, shown(entry.localizedTitle()), {}, entry.id);
        } else if (entry.id.starts_with(u"app.publish")) {
            run(publishing, shown(entry.localizedTitle()), {}, entry.id);
        }
    }
    file->addSeparator();
    revert_ = run(file, QStringLiteral("Revert to File on Disk"), {}, u"app.revert");
    syncConflicts_ = run(file, QStringLiteral("Resolve Sync Conflicts…"), {}, u"app.sync-conflicts");
    recovery_ = run(file, QStringLiteral("Recovery Versions…"), {}, u"app.recovery");
    file->addSeparator();
    // Offered while a saved root can't be found.
    locate_ = run(file, QStringLiteral("Locate Missing Folder…"), {}, u"app.folder.locate");
    file->addSeparator();
    // The settings window; config.toml holds the same settings.
    connect(plain(file, QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"), u"app.settings"), &QAction::triggered, this,
            [this] { app_.openWindow(u"settings"); });
    connect(plain(file, QStringLiteral("Edit Config File"), QStringLiteral("Ctrl+Alt+,"), u"app.edit-config"),
            &QAction::triggered, &hub, [&hub] { hub.jump(UserConfig::configFile().u16string(), 0); });
    run(file, QStringLiteral("Reload Keymap"), {}, u"app.reload-keymap");
    run(file, QStringLiteral("Forget Trusted Code"), {}, u"app.trust.forget");
    file->addSeparator();
    quit_ = plain(file, QStringLiteral("Quit"), QStringLiteral("Ctrl+Q"), u"app.quit");
    // The result needs no handling: false means that the user stayed, and then nothing is to be
    // done here.
    connect(quit_, &QAction::triggered, this, [this] { app_.quit(); });
}

void AppMenus::buildEdit() {
    auto* edit = new QMenu(QStringLiteral("&Edit"));
    menus_.push_back(edit);
    // The standard items act on the focus widget: a text field does them
    // itself, the editor runs its own command (whose keys the preset names).
    struct Standard {
        const char* title;
        const char* slot;
        EditItem item;
    };
    // Each item runs the first of its commands the preset binds: Paste is
    // C-y's yank in the Emacs keys. Where the preset binds none, the
    // desktop's own key of the item is its shortcut, if the preset leaves it free.
    const Standard standard[] = {
        {"Undo", "undo", {{u"edit.undo"}, u"C-z", QStringLiteral("Ctrl+Z")}},
        {"Redo", "redo", {{u"edit.redo"}, u"C-S-z", QStringLiteral("Ctrl+Shift+Z")}},
        {nullptr, nullptr, {}},
        {"Cut", "cut", {{u"edit.kill-region"}, u"C-x", QStringLiteral("Ctrl+X")}},
        {"Copy", "copy", {{u"edit.copy-region"}, u"C-c", QStringLiteral("Ctrl+C")}},
        {"Paste", "paste", {{u"edit.yank-media", u"edit.yank"}, u"C-v", QStringLiteral("Ctrl+V")}},
        {nullptr, nullptr, {}},
        {"Select All", "selectAll", {{u"edit.select-all"}, u"C-a", QStringLiteral("Ctrl+A")}}};
    for (const Standard& entry : standard) {
        if (!entry.title) {
            edit->addSeparator();
            continue;
        }
        // Made without plain(), so the item has no command property and relabelShortcuts() leaves
        // it alone; its keys are the work of relabelEdit().
        QAction* action = edit->addAction(QString::fromLatin1(entry.title));
        action->setShortcutContext(Qt::ApplicationShortcut);
        const QByteArray slot(entry.slot);
        connect(action, &QAction::triggered, this, [this, slot, action] {
            QWidget* focus = QApplication::focusWidget();
            // OrgTextView is ruled out first, so that the editor takes the command route below
            // even if it also counts as one of Qt's text widgets.
            if (focus && !qobject_cast<OrgTextView*>(focus) &&
                (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                 qobject_cast<QPlainTextEdit*>(focus))) {
                // The three classes share no base class with these slots, but each has them under
                // the same names, so a call by name serves all of them.
                QMetaObject::invokeMethod(focus, slot.constData());
                return;
            }
            // The id is whatever relabelEdit() stored last. For Paste that is edit.yank where the
            // preset binds only that one, and edit.yank-media where it binds both or neither.
            EditorWindow::commandAction(app_)(action->data().toString().toStdU16String());
        });
        editItems_.emplace_back(action, entry.item);
    }
    // The items have neither a shortcut nor a command id until this runs, so it must follow the
    // loop that fills editItems_.
    relabelEdit();
    edit->addSeparator();
    QMenu* find = edit->addMenu(QStringLiteral("Find"));
    struct FindItem {
        const char* title;
        std::u16string id;
        const char* keys;
    };
    const FindItem items[] = {{"Find…", u"edit.find", "Ctrl+F"},
                              {"Find and Replace…", u"edit.replace", "Ctrl+Alt+F"},
                              {"Find Next", u"edit.find-next", "Ctrl+G"},
                              {"Find Previous", u"edit.find-previous", "Ctrl+Shift+G"},
                              {"Use Selection for Find", u"edit.use-selection-for-find", "Ctrl+E"}};
    for (const FindItem& entry : items) {
        QAction* action = plain(find, QString::fromUtf8(entry.title), QString::fromLatin1(entry.keys), entry.id);
        const std::u16string id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // These go straight to the focused editor rather than through the command action.
            // Without an editor the click does nothing, and update() greys the items out.
            if (const std::shared_ptr<ShellEditor> editor = app_.commands().editor()) {
                editor->run(id);
            }
        });
        find_.push_back(action);
    }
    edit->addSeparator();
    cancel_ = run(edit, QStringLiteral("Cancel Running Task"), QStringLiteral("Ctrl+."), u"app.babel.cancel");
    AppCommands& hub = app_.commands();
    connect(plain(edit, QStringLiteral("Search Notes"), QStringLiteral("Ctrl+Shift+F"), u"app.search"), &QAction::triggered,
            this, [this, &hub] {
                if (!hub.mainWindowOpen()) {
                    app_.openWindow(u"main");
                }
                hub.setFocusSearch(true);
            });
}

void AppMenus::relabelEdit() {
    // The Vim keys of the items, which the modal engine runs in normal mode
    // before any binding of the keymap.
    static const std::map<std::u16string, std::u16string> vim = {{u"edit.undo", u"u"},
                                                                 {u"edit.redo", u"C-r"},
                                                                 {u"edit.kill-region", u"d"},
                                                                 {u"edit.copy-region", u"y"},
                                                                 {u"edit.yank-media", u"p"},
                                                                 {u"edit.yank", u"p"},
                                                                 {u"edit.select-all", u"g g V G"}};
    AppCommands& hub = app_.commands();
    const std::vector<Keymap::Mode> modes =
        hub.modal() ? std::vector<Keymap::Mode>{std::u16string(u"normal"), std::u16string(u"insert")}
                    : std::vector<Keymap::Mode>{std::nullopt};
    // For each item this picks the command to run, then the keys to show, and gives it a real
    // shortcut only when there are no keys to show. It can run any number of times, since each run
    // sets the id, the shortcut and the text anew.
    for (const auto& [action, item] : editItems_) {
        // The text may still hold the label of an earlier run: "Undo", a tab and a key is cut back
        // to "Undo". Otherwise the labels would pile up with each change of keymap.
        const QString title = action->text().section(QLatin1Char('\t'), 0, 0);
        std::u16string runs = item.commands.front();
        std::optional<QString> keys;
        for (const std::u16string& id : item.commands) {
            // The first command with a label wins. For Paste with only edit.yank bound, the first
            // pass gives nothing and the second sets runs to edit.yank. If none has a label, runs
            // stays at the first command, so the list must not be empty.
            if ((keys = MenuKeys::label(hub, id))) {
                runs = id;
                break;
            }
        }
        if (const auto own = vim.find(runs); hub.modal() && own != vim.end()) {
            const QString first = MenuKeys::text(own->second);
            // The Vim key comes first, followed by at most one key of the preset, to keep the
            // label short: a Vim key "u" and a preset label "A, B" give "u, A".
            keys = keys ? first + QStringLiteral(", ") + keys->section(QStringLiteral(", "), 0, 0) : first;
        }
        // It stays empty for an item that shows keys, and setting it below then clears a shortcut
        // from an earlier keymap. The keys thus reach the editor, which handles them itself.
        QKeySequence shortcut;
        if (!keys) {
            // The parsed value is used without a check, so each such string in buildEdit() must be
            // a valid key sequence. It names the same key as the item's shortcut in another
            // notation, "C-S-z" for "Ctrl+Shift+Z", so the two change together.
            const std::vector<KeyChord> standard = *KeySequence::parse(item.standard);
            const bool free = std::all_of(modes.begin(), modes.end(), [&](const Keymap::Mode& mode) {
                // A key that begins a longer sequence counts as taken too. If C-c were such a
                // prefix, Ctrl+C as a shortcut would catch the first chord and the sequence could
                // never be finished.
                return hub.keymap().candidates(standard, mode).empty() &&
                       !hub.keymap().isPrefix(standard, mode);
            });
            if (free) shortcut = QKeySequence(item.shortcut);
        }
        action->setData(QString::fromStdU16String(runs));
        action->setShortcut(shortcut);
        action->setText(keys ? title + QLatin1Char('\t') + *keys : title);
    }
}

void AppMenus::relabelShortcuts() {
    // A shortcut the text takes for its own keys (Ctrl+W is Vim's window
    // prefix, Ctrl+S the Emacs search) reaches the item everywhere but in
    // the text; there the preset's key of the item's command does, so the
    // menu shows that one. The shortcut itself stays for the other widgets.
    const AppCommands& hub = app_.commands();
    // The submenus are added to a copy, so menus_ keeps only the top-level menus that build() puts
    // in a bar.
    std::vector<QMenu*> all = menus_;
    for (QMenu* menu : menus_) {
        for (QMenu* submenu : menu->findChildren<QMenu*>()) all.push_back(submenu);
    }
    for (QMenu* menu : all) {
        for (QAction* action : menu->actions()) {
            const QVariant command = action->property(commandProperty);
            // Passed over are items with no shortcut for the text to take, and items such as Add
            // Folder that name no command to look up.
            if (action->shortcut().isEmpty() || !command.isValid()) continue;
            const QString title = action->text().section(QLatin1Char('\t'), 0, 0);
            // When the text leaves the shortcut alone, the bare title goes back and Qt draws the
            // shortcut itself. So a Close Buffer relabelled under Vim keys shows Ctrl+W again once
            // a keymap frees it.
            if (!MenuKeys::textTakes(hub, action->shortcut())) {
                action->setText(title);
                continue;
            }
            // A tab with nothing after it shows no key rather than Qt's own.
            const std::optional<QString> keys = MenuKeys::label(hub, command.toString().toStdU16String());
            action->setText(title + QLatin1Char('\t') + keys.value_or(QString()));
        }
    }
}

void AppMenus::buildView() {
    auto* view = new QMenu(QStringLiteral("&View"));
    menus_.push_back(view);
    run(view, QStringLiteral("Split Pane Below"), QStringLiteral("Ctrl+Alt+2"), u"app.split-below");
    run(view, QStringLiteral("Split Pane Right"), QStringLiteral("Ctrl+Alt+3"), u"app.split-right");
    run(view, QStringLiteral("Close Pane"), QStringLiteral("Ctrl+Alt+0"), u"app.pane-close");
    run(view, QStringLiteral("Close Other Panes"), QStringLiteral("Ctrl+Alt+1"), u"app.pane-only");
    run(view, QStringLiteral("Next Pane"), QStringLiteral("Ctrl+Alt+`"), u"app.pane-next");
    view->addSeparator();
    run(view, QStringLiteral("Show or Hide Outline"), QStringLiteral("Ctrl+Alt+O"), u"app.toggle-outline");
    run(view, QStringLiteral("Show or Hide Backlinks"), {}, u"app.toggle-backlinks");
    run(view, QStringLiteral("Show or Hide Columns and Clock"), QStringLiteral("Ctrl+Alt+I"),
        u"app.toggle-inspector");
    view->addSeparator();
    // The display switches read and write the settings store directly.
    SettingsStore& settings = app_.settings();
    const auto toggle = [this, view, &settings](const QString& title, const QString& keys, const char* key,
                                                 std::u16string_view command) {
        QAction* action = plain(view, title, keys, command);
        action->setCheckable(true);
        const std::string name(key);
        // triggered comes only from a person's choice, not from setChecked(). update() can
        // therefore set the check marks from the store without writing them back.
        connect(action, &QAction::triggered, this, [&settings, name](bool on) {
            try {
                settings.set(name, on);
            } catch (const std::exception&) {
                // The store keeps the value in memory; its next successful write saves it.
            }
        });
        return action;
    };
    markup_ = toggle(QStringLiteral("Show Markup"), QStringLiteral("Ctrl+Shift+M"), "showMarkup", u"app.toggle-markup");
    lineNumbers_ =
        toggle(QStringLiteral("Show Line Numbers"), QStringLiteral("Ctrl+Shift+L"), "showLineNumbers",
               u"app.toggle-line-numbers");
    QMenu* numbering = view->addMenu(QStringLiteral("Line Numbers"));
    numbering_ = new QActionGroup(numbering);
    // An unknown stored kind shows no choice as chosen.
    numbering_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const std::pair<const char*, const char*> kinds[] = {
        {"Absolute", "t"}, {"Relative", "relative"}, {"Visual", "visual"}};
    for (const auto& [title, raw] : kinds) {
        QAction* action = numbering->addAction(QString::fromLatin1(title));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(raw));
        numbering_->addAction(action);
        const std::u16string value = QString::fromLatin1(raw).toStdU16String();
        connect(action, &QAction::triggered, this, [this, &settings, value] {
            try {
                settings.set("lineNumbersType", value);
            } catch (const std::exception&) {
            }
            // Choosing the kind already in use clears its mark, as the optional exclusion allows.
            // Reading the store again puts the mark back, whether or not a write of the same value
            // is announced.
            update();
        });
    }
    tabBar_ = toggle(QStringLiteral("Show Tab Bar"), {}, "showTabBar", u"app.toggle-tab-bar");
    view->addSeparator();
    run(view, QStringLiteral("Truncate or Wrap Long Lines"), {}, u"editor.toggle-truncate-lines");
    run(view, QStringLiteral("Turn Auto Fill On or Off"), {}, u"editor.toggle-auto-fill");
    spelling_ = plain(view, QStringLiteral("Check Spelling While Typing"));
    connect(spelling_, &QAction::triggered, this, [this] {
        // The item carries no check mark: it only passes the command to the focused editor, and
        // update() disables it when there is none.
        if (const std::shared_ptr<ShellEditor> editor = app_.commands().editor()) {
            editor->run(u"editor.toggle-spell-check");
        }
    });
}

void AppMenus::fillOrgItems(QMenu& menu, AppCommands& hub) {
    // This is read once for the whole menu, so a menu filled here must be filled again when the
    // editor comes or goes.
    const bool enabled = hub.editor() != nullptr;
    for (const EditorCommand& entry : EditorCommands::all()) {
        if (!entry.id.starts_with(u"org.")) {
            continue;
        }
        // The keys after a tab: the menu draws them in the shortcut column
        // without making them shortcuts, so the editor keeps handling them.
        const std::optional<QString> keys = MenuKeys::label(hub, entry.id);
        QAction* action = menu.addAction(keys ? shown(entry.localizedTitle()) + QLatin1Char('\t') + *keys
                                              : shown(entry.localizedTitle()));
        action->setEnabled(enabled);
        const std::u16string id = entry.id;
        QObject::connect(action, &QAction::triggered, &hub, [&hub, id] {
            // The editor is fetched at the click and held only while the command runs, so an item
            // neither keeps a closed editor alive nor acts on one that has lost its place.
            if (const std::shared_ptr<ShellEditor> editor = hub.editor()) {
                editor->run(id);
            }
        });
    }
}

void AppMenus::buildOrg() {
    org_ = new QMenu(QStringLiteral("&Org"));
    menus_.push_back(org_);
    // The menu object is made once and only its contents are replaced later, because the bars hold
    // on to it.
    rebuildOrg();
}

void AppMenus::rebuildOrg() {
    // actions() returns a list of its own, so removing items from the menu does not disturb the
    // loop.
    for (QAction* action : org_->actions()) {
        org_->removeAction(action);
        // The entry of a submenu belongs to that submenu, not to org_. It is only taken out here
        // and dies with its menu below; deleting it here as well would free it twice.
        if (action->parent() == org_) {
            delete action;
        }
    }
    // Only direct children are listed, because deleting a menu deletes the menus inside it; a
    // recursive list would name those a second time.
    qDeleteAll(org_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    // The clock commands of the editor's table, with their key labels, and
    // the recent clock tasks.
    AppCommands& hub = app_.commands();
    QMenu* clock = org_->addMenu(QStringLiteral("Clock"));
    // This submenu is new at each rebuild, after the constructor's round of styling, so it has to
    // be given the scrolling style here.
    scrolls(clock);
    new ClockMenu(clock, hub, &app_.clock(), EditorWindow::commandAction(app_));
    org_->addSeparator();
    fillOrgItems(*org_, hub);
}

void AppMenus::buildWindow() {
    window_ = new QMenu(QStringLiteral("&Window"));
    menus_.push_back(window_);
    // The main window closed while another stays comes back from here.
    connect(plain(window_, QStringLiteral("Main Window"), {}), &QAction::triggered, this,
            [this] { app_.openWindow(u"main"); });
    run(window_, QStringLiteral("Agenda"), QStringLiteral("Ctrl+Shift+A"), u"app.agenda");
    run(window_, QStringLiteral("Board"), QStringLiteral("Ctrl+Shift+B"), u"app.board");
    run(window_, QStringLiteral("Graph"), {}, u"app.node.graph");
    window_->addSeparator();
    run(window_, QStringLiteral("Switch to Buffer…"), {}, u"app.buffer.switch");
    // Shift with a bracket arrives as a brace on most layouts: both forms.
    run(window_, QStringLiteral("Next Buffer"), {}, u"app.buffer.next")
        ->setShortcuts(
            {QKeySequence(QStringLiteral("Ctrl+Shift+]")), QKeySequence(QStringLiteral("Ctrl+}"))});
    run(window_, QStringLiteral("Previous Buffer"), {}, u"app.buffer.previous")
        ->setShortcuts(
            {QKeySequence(QStringLiteral("Ctrl+Shift+[")), QKeySequence(QStringLiteral("Ctrl+{"))});
    // run() sets the program-wide context only when it is given keys. The two buffer items get
    // theirs afterwards through setShortcuts(), and without this loop they would work only in a
    // window that holds the menu.
    for (QAction* action : window_->actions()) {
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    window_->addSeparator();
    // The list of windows is made each time the menu opens, so no window has to report that it
    // opened, closed or changed its title. The new entries land below the separator just added.
    connect(window_, &QMenu::aboutToShow, this, &AppMenus::listWindows);
}

void AppMenus::listWindows() {
    // The entries of the last opening go first, or each opening would add the same windows again.
    // They are tracked in a list of their own so that the fixed items above stay.
    for (QAction* action : windowItems_) {
        window_->removeAction(action);
        delete action;
    }
    windowItems_.clear();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The top-level widgets also include menus, dialogs and hidden windows; only visible main
        // windows are listed.
        auto* window = qobject_cast<QMainWindow*>(top);
        if (!window || !window->isVisible()) {
            continue;
        }
        QString title = window->windowTitle();
        // "[*]" is Qt's placeholder for the mark of unsaved changes, and windowTitle() returns it
        // as it stands: "notes.org[*]" is listed as "notes.org".
        title.remove(QStringLiteral("[*]"));
        auto* action = new QAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")), window_);
        action->setCheckable(true);
        action->setChecked(window == QApplication::activeWindow());
        // An entry stays until the menu opens next, and its window can be deleted before that; the
        // pointer is then null and the click does nothing.
        QPointer<QMainWindow> target(window);
        connect(action, &QAction::triggered, this, [target] {
            if (target) {
                target->raise();
                target->activateWindow();
            }
        });
        window_->addAction(action);
        windowItems_.push_back(action);
    }
}

void AppMenus::buildHelp() {
    auto* help = new QMenu(QStringLiteral("&Help"));
    menus_.push_back(help);
    whatsNew_ = plain(help, QStringLiteral("What's New in quivane"));
    connect(whatsNew_, &QAction::triggered, this, [this] {
        const std::vector<ReleaseNotes>& releases = WhatsNew::releases();
        // An empty list of releases passes an empty value, as front() may not be called on it.
        app_.commands().setWhatsNew(releases.empty() ? std::nullopt : std::optional(releases.front()));
    });
    updates_ = plain(help, QStringLiteral("Check for Updates…"));
    connect(updates_, &QAction::triggered, this, [this] { app_.updates().checkNow(); });
}

// Sets every state from scratch and changes nothing outside the menus, so it may be called at any
// time and as often as signals arrive.
void AppMenus::update() {
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    const bool file = session.path().has_value();
    const ShellSession::Pane focused = session.focused();
    // No focused pane counts as not read-only; Save then depends on whether the session has a
    // path.
    const bool readOnly = focused && focused->isReadOnly();
    // A submenu is disabled through its entry in the parent menu, so the export items inside need
    // no handling of their own.
    exports_->menuAction()->setEnabled(file);
    revert_->setEnabled(file);
    syncConflicts_->setEnabled(file);
    recovery_->setEnabled(file);
    save_->setEnabled(file && !readOnly);
    // This looks at all changed files rather than the focused one, so it can be enabled while Save
    // is not.
    saveAll_->setEnabled(!session.dirtyPaths().empty());
    locate_->setEnabled(app_.workspace() && !app_.workspace()->unresolvedRoots().empty());
    bool babel = false;
    if (auto* adapter = dynamic_cast<SessionAdapter*>(&session)) {
        babel = adapter->session().isRunningBabel();
    }
    // One item cancels two kinds of work, so either of them running is enough to enable it.
    cancel_->setEnabled(babel || hub.emacsTask() != nullptr);
    const bool editor = hub.editor() != nullptr;
    spelling_->setEnabled(editor);
    for (QAction* action : find_) {
        action->setEnabled(editor);
    }
    whatsNew_->setEnabled(hub.mainWindowOpen());
    updates_->setEnabled(app_.updates().canCheck());
    const SettingsStore& settings = app_.settings();
    markup_->setChecked(WindowSettings::boolean(settings, "showMarkup"));
    lineNumbers_->setChecked(WindowSettings::boolean(settings, "showLineNumbers"));
    tabBar_->setChecked(WindowSettings::boolean(settings, "showTabBar"));
    const QString kind = QString::fromStdU16String(WindowSettings::text(settings, "lineNumbersType"));
    for (QAction* action : numbering_->actions()) {
        // The stored text is compared with the raw value of each item, not with its title: "t"
        // marks Absolute. A text that matches none clears all the marks.
        action->setChecked(action->data().toString() == kind);
    }
}

} // namespace quivane
