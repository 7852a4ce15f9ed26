#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDate>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quivane {

class DocumentSession;
class WorkspaceModel;

// The "clock-report" window: the workspace's Org files beside the weekly
// time report of the chosen ones (optionally limited to a range of days),
// which can be copied or saved. Files open in the editor count with their
// unsaved text. The report follows edits 0.3 s after the last one. It never
// writes an Org file.
class ClockReportWindow : public QWidget {
    Q_OBJECT
  public:
    ClockReportWindow(WorkspaceModel& workspace, DocumentSession& session, QWidget* parent = nullptr);

    // The save dialog; tests answer it. None: cancelled.
    std::function<std::optional<QString>(const QString& proposed)> chooseSaveFile;

    const std::u16string& report() const { return report_; }
    // The absolute paths of the chosen files.
    std::set<std::u16string> selected() const;
    QListWidget* files() const { return files_; }
    QPlainTextEdit* text() const { return text_; }
    QCheckBox* limit() const { return limit_; }
    QDateEdit* start() const { return start_; }
    QDateEdit* end() const { return end_; }
    QLabel* problem() const { return problem_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* saveButton() const { return save_; }

    // The report of these files, in path order, with the days as given.
    static std::u16string compute(const std::set<std::u16string>& paths, const std::optional<QDate>& first,
                                  const std::optional<QDate>& last, DocumentSession& session,
                                  WorkspaceModel& workspace);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void listFiles();
    void chooseClocked();
    void recompute();
    void schedule();
    void saveReport();
    void followPanes();

    WorkspaceModel& workspace_;
    DocumentSession& session_;
    std::u16string report_;
    QListWidget* files_ = nullptr;
    QCheckBox* limit_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* end_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* problem_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QTimer* debounce_ = nullptr;
    bool choosing_ = false;
};

} // namespace quivane
