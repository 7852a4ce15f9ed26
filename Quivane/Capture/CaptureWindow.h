#pragma once

#include <memory>
#include <optional>

#include <QDialog>

#include "OrgApp/Capture/CaptureView.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace quivane {

// The floating "Capture" window over a `CaptureView`: the template list, the
// template's questions and the entry editor as three pages, the problem in
// red under them. Keys typed on the list pick templates; Escape cancels;
// Ctrl+Return files the entry.
class CaptureWindow : public QDialog {
    Q_OBJECT
  public:
    explicit CaptureWindow(CaptureView::Environment environment, QWidget* parent = nullptr);
    ~CaptureWindow() override;

    CaptureView& view() { return *view_; }
    // Shows the window: a closed one opens on a fresh state (taking a waiting
    // request); an open one only comes to the front.
    void present();

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void render();
    void renderList();
    void renderQuestions();
    void renderEditor();
    QString headline() const;

    CaptureView* view_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* listHeadline_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QLabel* questionsHeadline_ = nullptr;
    QWidget* form_ = nullptr;
    QPushButton* continue_ = nullptr;
    QLabel* editorHeadline_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QPushButton* refile_ = nullptr;
    QPushButton* fileIt_ = nullptr;
    QLabel* problem_ = nullptr;
    // What the pages were last filled for, so that a redraw leaves the
    // answers and the entry being typed alone.
    std::optional<CaptureView::State> shown_;
    std::optional<CaptureTemplate> shownTemplate_;
};

} // namespace quivane
