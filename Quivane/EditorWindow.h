#pragma once

#include <memory>
#include <string>

#include <QMainWindow>

#include "OrgApp/Shell/WindowModel.h"

class QLabel;

namespace quivane {

class AfterFrame;
class EchoArea;
class ModeLine;
class PaneLayoutView;
class AppServices;

// A secondary editor window ("editor"): the session's documents in a pane
// layout of its own with one mode line and the echo area, nothing else. It
// starts on the file that had the focus; its window commands go to the main
// window's dispatcher, which is opened first when it is closed. Closing it
// asks nothing: the buffers belong to the session and stay open.
//
// The title and the edited mark read the session's focused pane, the
// window's focused pane, that pane's path and the session's dirty paths.
class EditorWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit EditorWindow(AppServices& app, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Made when the window is first shown; none before and after.
    const std::shared_ptr<WindowModel>& windowModel() const { return window_; }
    PaneLayoutView* panes() const { return panes_; }

    // What an editor of this window, or its mode line, does with a window
    // command. It holds no pointer to the window, so an editor that outlives
    // the window may keep it.
    static std::function<void(const std::u16string&)> commandAction(AppServices& app);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void retire();
    void refreshTitle();

    AppServices& app_;
    std::shared_ptr<WindowModel> window_;
    PaneLayoutView* panes_ = nullptr;
    ModeLine* modeLine_ = nullptr;
    EchoArea* echo_ = nullptr;
    // The title's mark of unsaved changes, set after the frame a key paints.
    AfterFrame* titleMark_ = nullptr;
};

} // namespace quivane
