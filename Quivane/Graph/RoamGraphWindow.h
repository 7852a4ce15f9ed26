#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "Quivane/Graph/RoamGraphView.h"

namespace quivane {

class AppCommands;
class DocumentSession;
class SettingsStore;
class ThemeHost;
class WorkspaceModel;

// The "graph" window: the note graph of the workspace, the open documents'
// unsaved text laid over the index, following the note at the caret of the
// focused pane. Choosing a note opens the main window when it is closed,
// then jumps there.
class RoamGraphWindow : public QWidget {
    Q_OBJECT
  public:
    struct Context {
        WorkspaceModel* workspace = nullptr;
        DocumentSession* session = nullptr;
        AppCommands* commands = nullptr;
        SettingsStore* settings = nullptr;
        // Opens a window scene by its id ("main").
        std::function<void(const std::u16string& scene)> openWindow;
    };

    explicit RoamGraphWindow(Context context, QWidget* parent = nullptr);

    // None when the workspace failed to open: the window then stays empty.
    RoamGraphView* view() const { return view_; }
    ThemeHost& themeHost() const { return *theme_; }
    // The note the focused editor's caret is in.
    std::optional<std::u16string> current() const;
    // The file count, the focused pane's edits and the changed file's
    // announcement: a change of any one of them reloads the graph.
    RoamGraphView::Version version() const;

  Q_SIGNALS:
    void versionChanged(RoamGraphView::Version version);

  protected:
    // Escape closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    RoamGraph load() const;
    void open(const HeadingLocation& location) const;
    void follow();
    void followPanes();

    Context context_;
    QPointer<WorkspaceModel> workspace_;
    QPointer<DocumentSession> session_;
    QPointer<AppCommands> commands_;
    RoamGraphView* view_ = nullptr;
    ThemeHost* theme_ = nullptr;
    RoamGraphView::Version shown_{};
};

} // namespace quivane
