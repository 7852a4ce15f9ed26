#pragma once

#include <functional>
#include <string>

#include <QToolButton>

#include "OrgApp/Clock/ClockModel.h"

class QAction;
class QTimer;

namespace quivane {

// The running clock in the main window's toolbar: "⏱ " with the clocked
// heading and the time since it started, redrawn every 30 seconds, and a
// menu of the clock commands ending with the recently clocked entries.
// Every entry runs a window command through `run`.
class ToolbarClock : public QToolButton {
    Q_OBJECT
  public:
    ToolbarClock(ClockModel& clock, std::function<void(const std::u16string&)> run,
                 QWidget* parent = nullptr);

    // The toolbar's action holding this button: shown only while a clock runs.
    void setAction(QAction* action);
    // "⏱ " + heading + " " + whole minutes since the start as H:MM, never below 0:00.
    static std::u16string label(const ClockModel::Running& running, Instant now);
    // Rebuilds the label, the help text and the menu from the clock model.
    void refresh();

  private:
    void rebuildMenu();

    ClockModel& clock_;
    std::function<void(const std::u16string&)> run_;
    QAction* action_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace quivane
