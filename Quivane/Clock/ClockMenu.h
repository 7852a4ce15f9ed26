#pragma once

#include <functional>
#include <string>

#include <QMenu>
#include <QObject>
#include <QPointer>

namespace quivane {

class AppCommands;
class ClockModel;

// The Org menu's "Clock" submenu: every "app.clock." command of the editor's
// table with its key label, then the recent clock tasks ("Recent Entries"),
// which follow the clock model's history.
class ClockMenu : public QObject {
    Q_OBJECT
  public:
    using Run = std::function<void(const std::u16string& id)>;
    // Fills `menu` and keeps it in step; lives as long as the menu.
    ClockMenu(QMenu* menu, AppCommands& hub, ClockModel* clock, Run run);

  private:
    void fill();

    QPointer<QMenu> menu_;
    AppCommands& hub_;
    ClockModel* clock_;
    Run run_;
};

} // namespace quivane
