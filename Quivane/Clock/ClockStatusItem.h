#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QMenu>
#include <QObject>
#include <QPointer>

#include "OrgApp/Clock/ClockMenuModel.h"

class QSystemTrayIcon;
class QTimer;

namespace quivane {

class SettingsStore;

// The clock in the desktop's tray: an icon with the elapsed time drawn into
// it and in its tooltip ("⏱ 1:07"), and the menu of `ClockMenuModel`. It
// shows while a clock runs, or always while the state says so; without a
// tray on the desktop there is no item and nothing is said. The menu is
// built again only when the state changes; a 30 s timer rewrites the title.
class ClockStatusItem : public QObject {
    Q_OBJECT
  public:
    using Run = std::function<void(const std::u16string& id)>;
    using Jump = std::function<void(const std::u16string& path, std::int64_t offset)>;
    using Activate = std::function<void()>;

    // `trayAvailable` stands for the desktop's answer (tests set it).
    ClockStatusItem(Run run, Jump jump, Activate activate, QObject* parent = nullptr);
    ClockStatusItem(Run run, Jump jump, Activate activate, bool trayAvailable, QObject* parent = nullptr);
    ~ClockStatusItem() override;

    void update(ClockMenuState state);

    QSystemTrayIcon* item() const { return item_; }
    QMenu* menu() const { return menu_; }
    QTimer* timer() const { return timer_; }
    const ClockMenuModel& model() const { return model_; }
    // The title the item shows now: "⏱ " and the elapsed time, else empty.
    QString title() const;

  private:
    void refresh();
    void rebuild();
    void hide();

    Run run_;
    Jump jump_;
    Activate activate_;
    bool trayAvailable_ = false;
    ClockMenuModel model_;
    QSystemTrayIcon* item_ = nullptr;
    QPointer<QMenu> menu_;
    QTimer* timer_ = nullptr;
};

// The main window's one tray clock fed from the clock model, the setting
// "menuBarItem" and today's agenda rows, which the window's widget refresh
// hands over.
class ClockTray : public QObject {
    Q_OBJECT
  public:
    ClockTray(ClockModel& clock, SettingsStore& settings, ClockStatusItem* item, QObject* parent = nullptr);
    ~ClockTray() override;

    // The rows the menu lists and how many open rows follow them.
    void setToday(std::vector<AgendaSnapshot::Row> rows, std::size_t more = 0);
    ClockStatusItem& item() const { return *item_; }
    ClockMenuState state() const;

  private:
    void changed();

    ClockModel& clock_;
    SettingsStore& settings_;
    ClockStatusItem* item_;
    std::vector<AgendaSnapshot::Row> today_;
    std::size_t moreToday_ = 0;
    std::int64_t observer_ = 0;
};

} // namespace quivane
