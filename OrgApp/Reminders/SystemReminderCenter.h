#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QObject>

#include "OrgApp/Reminders/ReminderCenter.h"

class QSocketNotifier;

namespace quivane {

// Desktop notifications through org.freedesktop.Notifications. The service
// only shows a notification now, so the requests waiting to fire are a table
// of ours behind one wall-clock timer (a timerfd, which also wakes when the
// system clock is set, and counts suspended time); nothing fires while the
// program is not running. A notification counts as delivered from its
// showing until the service says it closed.
class SystemReminderCenter : public QObject, public ReminderCenter {
    Q_OBJECT
  public:
    explicit SystemReminderCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~SystemReminderCenter() override;

    // Whether the session bus has the notification service, running or
    // ready to be started.
    static bool isAvailable(const QDBusConnection& bus = QDBusConnection::sessionBus());

    void authorize(std::function<void(bool)> done) override;
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override;
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override;
    void add(const Reminder& reminder, std::function<void(bool)> done) override;
    void remove(const std::vector<std::u16string>& ids) override;

    // A click on a shown notification: its reminder's file and offset.
    std::function<void(const std::u16string& path, std::int64_t offset)> activated;

  private Q_SLOTS:
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString& action);

  private:
    void arm();
    void timerFired();
    void show(const Reminder& reminder);

    QDBusConnection bus_;
    std::map<std::u16string, Reminder> pending_;
    std::map<uint, Reminder> shown_; // by the service's notification id
    int timer_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
