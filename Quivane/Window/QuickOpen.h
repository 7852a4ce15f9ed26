#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "OrgApp/Workspace/FileTree.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace quivane {

class WorkspaceModel;

// The sheet that opens a workspace file by a few letters of its path: a
// field, then the best 50 matches. Down or Control-N and Up or Control-P
// move the highlight (clamped to the list), Return opens the highlighted
// file, Escape or Control-G closes; typing highlights the first row again. The list
// follows the workspace's files while the sheet is up. Choosing a file
// does not close the sheet: `open` decides.
class QuickOpenView : public QDialog {
    Q_OBJECT
  public:
    QuickOpenView(WorkspaceModel& workspace, std::function<void(const FileEntry&)> open,
                  QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QListWidget* list() const { return list_; }
    // The line shown in place of the list when nothing matches the query.
    QLabel* noMatch() const { return none_; }
    const std::vector<FileEntry>& candidates() const { return candidates_; }
    // The highlighted row: the stored selection clamped to the list, -1 when empty.
    int shownIndex() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void move(int step);
    void highlight();

    WorkspaceModel& workspace_;
    std::function<void(const FileEntry&)> open_;
    QLineEdit* field_;
    QListWidget* list_;
    QLabel* none_;
    std::vector<FileEntry> candidates_;
    int selected_ = 0;
};

} // namespace quivane
