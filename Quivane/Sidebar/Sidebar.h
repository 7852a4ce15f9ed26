#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

class QMenu;
class QMessageBox;
class QModelIndex;
class QToolButton;
class QTreeView;

namespace quivane {

class Alerts;
class DocumentSession;
class SettingsStore;
class ShellSession;
class SidebarBar;
class SidebarModel;
class WorkspaceModel;

// Sets a message box's informative text, never read as markup.
void setPlainInformativeText(QMessageBox& box, const QString& text);

// The file operation the sidebar is asking about.
struct FileOperation {
    struct Create {
        std::string folder;
        bool operator==(const Create&) const = default;
    };
    struct Rename {
        std::string path;
        bool operator==(const Rename&) const = default;
    };
    struct Trash {
        std::string path;
        bool operator==(const Trash&) const = default;
    };
    std::variant<Create, Rename, Trash> value;
    bool operator==(const FileOperation&) const = default;

    // The title of the operation's dialog.
    std::u16string title() const;
};

// The left column of the main window while it shows files: one collapsible
// section per root folder with the root's file tree, the file menu of every
// row (create, rename, reveal, trash), the roots' menu, and the bar with the
// add and remove controls and the switch to the agenda. The selection is
// the window's: choosing a file row hands its path to `select`; folder rows
// never select anything. Collapsed roots are kept in "collapsedFolders".
// Creating, renaming and trashing files, with the open documents kept in step,
// is in SidebarFiles.cpp.
class Sidebar : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const std::optional<std::u16string>&)> select; // the window's selection
        std::function<void()> addFolder;                                  // the folder picker
        std::function<void(const std::u16string&)> reveal;                // show in the file manager
    };

    Sidebar(WorkspaceModel& workspace, DocumentSession& document, ShellSession& session, Alerts& alerts,
            SettingsStore& settings, Actions actions, QWidget* parent = nullptr);
    ~Sidebar() override;

    QTreeView* view() const { return view_; }
    SidebarModel* model() const { return model_; }
    SidebarBar* bar() const { return bar_; }
    QToolButton* removeButton() const { return remove_; }

    // Rebuilds the rows from the workspace model, keeping what is open and selected.
    void rebuild();
    // Follows the window's selection.
    void setSelection(const std::optional<std::u16string>& path);
    // Re-reads the theme's faces from the settings.
    void refreshColors();

    // --- File operations ---
    const std::optional<FileOperation>& pending() const { return pending_; }
    // The open files at or below a path, in the session's order.
    std::vector<std::u16string> openFiles(const std::string& path) const;
    bool holdsUnsavedFile(const std::string& path) const;

  private:
    void showMenu(const QPoint& at);
    void fillFileMenu(QMenu& menu, const QModelIndex& index);
    void fillFolderMenu(QMenu& menu, const std::string& root);
    void confirmRemoval(const std::string& root);
    void setExpanded(const std::string& root, bool expanded);
    void applyExpansion();
    void ask(FileOperation operation, std::u16string name);
    void finish(const FileOperation& operation, const std::u16string& name);
    void create(const std::string& folder, const std::u16string& name);
    void rename(const std::string& path, const std::u16string& name);
    void trash(const std::string& path);
    void fail(const std::u16string& message);
    void refreshRemoveMenu();

    WorkspaceModel& workspace_;
    DocumentSession& document_;
    ShellSession& session_;
    Alerts& alerts_;
    SettingsStore& settings_;
    Actions actions_;
    QTreeView* view_;
    SidebarModel* model_;
    SidebarBar* bar_;
    QToolButton* remove_;
    QMenu* removeMenu_;
    std::optional<std::u16string> selection_;
    std::set<std::string> openFolders_; // folders inside roots shown open, for this run only
    bool applying_ = false;
    std::optional<FileOperation> pending_;
    std::int64_t settingsToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
