#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "OrgApp/Shell/WindowModel.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

namespace quivane {

class EchoArea;
class PaneLayoutView;
class QuivaneApp;

// The main window "quivane": the workspace sidebar, the panes of the focused
// files, and one mode line and echo area below them. It runs the window
// commands the hub carries, restores the buffers of the last run, opens what
// arrived before it existed and carries out the development hooks.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QuivaneApp& app);
    ~MainWindow() override;

    // Runs a command id: "app." ids by the window, every other id by the focused editor.
    void perform(const std::u16string& id);
    // The sidebar's selection: opens an Org or text file unless it is the current one.
    void selectFile(const std::u16string& path);
    WindowModel* windowModel() const { return model_.get(); }
    // Closes without the quit steps (they have run already).
    void closeWithoutAsking();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContent();
    void buildMenus();
    // The editor settings from the settings store, into the hub and so into every editor.
    void applySettings();
    void startUp();
    void runHookCommands();
    void answerHooks(std::vector<std::string> answers);
    void openPathsChanged();
    void focusedBufferChanged();
    void refreshModeLine();
    void refreshSidebar();
    void closeFocusedPane();
    void closeOtherPanes();

    QuivaneApp& app_;
    std::shared_ptr<WindowModel> model_;
    QPointer<PaneLayoutView> panes_;
    QTreeView* sidebar_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    QLabel* modeLine_ = nullptr;
    EchoArea* echo_ = nullptr;
    bool started_ = false;
    bool closing_ = false;
    std::map<std::u16string, std::int64_t> pendingCarets_;
    std::optional<std::int64_t> settingsToken_;
};

} // namespace quivane
