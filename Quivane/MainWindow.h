#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "OrgApp/Shell/WindowModel.h"
#include "Quivane/Window/QuickOpen.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QStackedWidget;

namespace quivane {

class AfterFrame;

class SheetHost;
class WindowDuties;
class BacklinksPane;
class FilePreview;
class Sidebar;
class EchoArea;
class ClockTray;
class SearchResults;
class MainController;
class InspectorPane;
class OutlineColumn;
class OutlineRow;
class ModeLine;
class ProgramKeys;
class PaneLayoutView;
class AppServices;

// The main window "quivane": the workspace sidebar; a toolbar with the
// outline toggle, the indexing and conflict marks and the search field; the
// outline column (outline and backlinks, or search results) with its
// divider; the panes with their tabs, one mode line and the echo area. It
// draws the state of its MainController and hands user input to it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppServices& app);
    ~MainWindow() override;

    // Runs a command id through the window's dispatcher.
    void perform(const std::u16string& id);
    // The sidebar's selection.
    void selectFile(const std::u16string& path);
    WindowModel* windowModel() const;
    MainController* controller() const { return controller_; }
    SheetHost& sheets() const { return *sheets_; }
    // Closes without the quit steps (they have run already).
    void closeWithoutAsking();
    // Closing, or closed, without the quit steps.
    bool isClosing() const { return closing_; }

    // The parts, for tests and the development hooks.
    QLineEdit* searchField() const { return search_; }
    QAction* outlineAction() const { return outlineAction_; }
    Sidebar* sidebar() const { return sidebar_; }
    // The left column: the file sidebar, or the agenda sidebar in its place.
    QStackedWidget* leftColumn() const { return left_; }
    FilePreview* preview() const { return preview_; }
    QuickOpenView* quickOpen() const { return quickOpen_; }
    OutlineColumn* outline() const { return outline_; }
    BacklinksPane* backlinks() const { return backlinks_; }
    // The trailing column of columns and clock, hidden while "inspectorShown" is off.
    InspectorPane* inspector() const { return inspector_; }
    SearchResults* searchResults() const { return results_; }
    PaneLayoutView* panes() const { return panes_; }
    QWidget* outlineArea() const;
    EchoArea* echo() const { return echo_; }
    ModeLine* modeLine() const { return modeLine_; }
    // The clock in the desktop's tray; today's rows come from the widget refresh.
    ClockTray* clockTray() const { return clockTray_; }
    // The keymap's program-wide keys, answered outside the editor.
    ProgramKeys* programKeys() const { return keys_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The parts the constructor builds, in its order: the clock tray and the
    // window's duties, the sheets the hub asks for, the content, and the
    // sheet host with its factories.
    void buildDuties();
    void followHubSheets();
    void buildSheets();
    // The content: the left column, the outline column and the editor
    // column in one splitter, then the session followed.
    void buildContent();
    void buildLeftColumn(QSplitter* splitter);
    void buildOutlineColumn();
    QWidget* buildEditorColumn();
    void followSession();
    void buildToolbar();
    void buildMenus();
    void refreshLayout();
    void refreshLeftColumn();
    void refreshEmptyState();
    void showQuickOpen();
    void refreshModeLine();
    void refreshSearch();
    // Runs the newest query aside; one search at a time.
    void startSearch();
    void refreshToolbar();
    void addFolder();

    AppServices& app_;
    MainController* controller_ = nullptr;
    SheetHost* sheets_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QStackedWidget* left_ = nullptr;
    QWidget* agendaSidebar_ = nullptr;
    QPointer<QuickOpenView> quickOpen_;
    QLineEdit* search_ = nullptr;
    QAction* outlineAction_ = nullptr;
    QAction* indexingAction_ = nullptr;
    QAction* conflictAction_ = nullptr;
    WindowDuties* duties_ = nullptr;
    OutlineRow* row_ = nullptr;
    QStackedWidget* side_ = nullptr;
    OutlineColumn* outline_ = nullptr;
    BacklinksPane* backlinks_ = nullptr;
    InspectorPane* inspector_ = nullptr;
    QWidget* backlinksBox_ = nullptr;
    SearchResults* results_ = nullptr;
    QStackedWidget* editorArea_ = nullptr;
    QWidget* emptyState_ = nullptr;
    FilePreview* preview_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QWidget* panesColumn_ = nullptr;
    PaneLayoutView* panes_ = nullptr;
    ModeLine* modeLine_ = nullptr;
    // The title's mark of unsaved changes, set after the frame a key paints.
    AfterFrame* titleMark_ = nullptr;
    EchoArea* echo_ = nullptr;
    ClockTray* clockTray_ = nullptr;
    ProgramKeys* keys_ = nullptr;
    std::int64_t settingsToken_ = 0;
    bool started_ = false;
    bool closing_ = false;
    std::optional<bool> emptyForRoots_;
    // The search results shown answer the newest request only: each request
    // counts up, and one asked while a search runs waits for it to end.
    std::uint64_t searchGeneration_ = 0;
    bool searching_ = false;
    bool searchAgain_ = false;
};

} // namespace quivane
