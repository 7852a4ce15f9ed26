#pragma once

#include <functional>
#include <string>

#include <QPixmap>
#include <QWidget>

#include "Quivane/KeyLayer/ModeLineModel.h"

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace quivane {

class AfterFrame;
class AppServices;
class StateTag;

// The 22-high strip under an editing area: the modal badge, the unsaved
// mark and the breadcrumb at the left; the clock and timer menus, the
// selection counts, line:column, the word-count menu, the file's notes and
// the git branch at the right. It draws its model and hands the commands of
// its menus on: window commands to `perform`, timer commands to the focused
// editor through `runInEditor`.
class ModeLine : public QWidget {
    Q_OBJECT
  public:
    using Action = std::function<void(const std::u16string& id)>;

    ModeLine(ModeLineModel::Inputs inputs, Action perform, Action runInEditor, QWidget* parent = nullptr);
    ~ModeLine() override;

    ModeLineModel& model() { return *model_; }

    // The parts, by what they show, for tests.
    StateTag* badge() const { return badge_; }
    QWidget* unsavedMark() const { return unsaved_; }
    QLabel* breadcrumb() const { return breadcrumb_; }
    QToolButton* clockButton() const { return clock_; }
    QToolButton* timerButton() const { return timer_; }
    QLabel* selectionLabel() const { return selection_; }
    QLabel* positionLabel() const { return position_; }
    QToolButton* wordsButton() const { return words_; }
    QList<QLabel*> noteLabels() const { return notes_; }
    QLabel* branchLabel() const { return branch_; }

    // Draws the model's current state: at once while the line is hidden,
    // else after the window's pending frame.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QToolButton* menuButton(const char* name);
    // Sets every part from the model as it is now.
    void draw();
    void refreshColors();

    ModeLineModel* model_;
    Action perform_;
    Action runInEditor_;
    StateTag* badge_;
    QWidget* unsaved_;
    // Draws the line after the frame a key paints.
    AfterFrame* follows_;
    QLabel* breadcrumb_;
    QToolButton* clock_;
    QToolButton* timer_;
    QLabel* selection_;
    QLabel* position_;
    QToolButton* words_;
    QList<QLabel*> notes_;
    QLabel* branch_;
    QTimer* clockTick_;
    QTimer* timerTick_;
    QPixmap branchIcon_;
};

// The mode line of a window of the program, reading the focused pane of
// the document session, the request hub and the clock.
ModeLine* makeModeLine(AppServices& app, ModeLine::Action perform, QWidget* parent);

} // namespace quivane
