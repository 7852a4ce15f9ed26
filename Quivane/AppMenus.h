#pragma once

#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QStyle;

namespace quivane {

class AppCommands;
class AppServices;

// The program's menus: one set of menus and actions for the whole
// application, shown by a menu bar on the main window and on every editor
// window. Their shortcuts are application-wide, so they work whichever
// window is in front; the focused editor still keeps every chord its keymap
// binds, because its text view claims those before a shortcut fires.
//
// Enabled states follow the session's focused path and its read-only flag,
// the dirty paths, a running code block, and the hub's editor, Emacs job
// and main-window flag. The Org menu is rebuilt when the keymap, the modal
// flag or the editor changes; the window list when the Window menu opens.
class AppMenus : public QObject {
    Q_OBJECT
  public:
    explicit AppMenus(AppServices& app);
    ~AppMenus() override;

    // A new menu bar holding the shared menus, for a window to take.
    QMenuBar* build() const;
    const std::vector<QMenu*>& menus() const { return menus_; }

    // One item per "org." command of the editor's table, with its key labels
    // as text after a tab; each runs on the hub's editor and is off without one.
    static void fillOrgItems(QMenu& menu, AppCommands& hub);

    // Recomputes every enabled state.
    void update();

    // File ▸ Quit and File ▸ Close Window, for a window without a menu bar
    // to take, so that their keys work in front of it too.
    std::vector<QAction*> windowActions() const { return {quit_, closeWindow_}; }

  private:
    void buildFile();
    void buildEdit();
    void buildView();
    void buildOrg();
    void buildWindow();
    void buildHelp();
    void rebuildOrg();
    void relabelEdit();
    void relabelShortcuts();
    void listWindows();
    QAction* run(QMenu* menu, const QString& title, const QString& keys, const std::u16string& id);
    void scrolls(QMenu* menu) const;

    AppServices& app_;
    std::vector<QMenu*> menus_;
    // The menus' style: the application's, scrolling where a menu is too tall.
    QStyle* menuStyle_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* closeWindow_ = nullptr;
    QMenu* org_ = nullptr;
    QMenu* window_ = nullptr;
    QMenu* exports_ = nullptr;
    QAction* revert_ = nullptr;
    QAction* syncConflicts_ = nullptr;
    QAction* recovery_ = nullptr;
    QAction* save_ = nullptr;
    QAction* saveAll_ = nullptr;
    QAction* locate_ = nullptr;
    QAction* cancel_ = nullptr;
    QAction* spelling_ = nullptr;
    QAction* whatsNew_ = nullptr;
    QAction* updates_ = nullptr;
    QAction* markup_ = nullptr;
    QAction* lineNumbers_ = nullptr;
    QAction* tabBar_ = nullptr;
    QActionGroup* numbering_ = nullptr;
    std::vector<QAction*> find_;
    // A standard item of the Edit menu: the commands it may run, best first,
    // and the desktop's key for it, as the keymap and as Qt write it.
    struct EditItem {
        std::vector<std::u16string> commands;
        std::u16string standard;
        QString shortcut;
    };
    std::vector<std::pair<QAction*, EditItem>> editItems_;
    std::vector<QAction*> windowItems_;
    QPointer<QObject> pane_;
    std::int64_t settingsToken_ = 0;
};

} // namespace quivane
