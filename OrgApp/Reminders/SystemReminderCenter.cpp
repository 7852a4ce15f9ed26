/*
 * Keeps waiting reminders in memory and shows them through the desktop's D-Bus notification
 * service when they fall due. A single timer is set to the earliest fire date in pending_, and
 * add, remove and timerFired each set it anew after changing that map. A due reminder leaves
 * pending_ and is sent by show; once the service answers with a number, it is kept in shown_ under
 * that number. The service's signals use the same number to drop a closed notification or to
 * activate the reminder behind it.
 */
#include "OrgApp/Reminders/SystemReminderCenter.h"

#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSocketNotifier>
#include <QVariantMap>

namespace quivane {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

SystemReminderCenter::SystemReminderCenter(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // These connections find their slots by the text in SLOT, so a changed slot name or argument
    // type fails at run time, not when compiling.
    bus_.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    bus_.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    // Fire dates are wall-clock times, hence the realtime clock. If creation fails, timer_ is
    // negative, no notifier is made and arm does nothing.
    timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ >= 0) {
        notifier_ = new QSocketNotifier(timer_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { timerFired(); });
    }
}

SystemReminderCenter::~SystemReminderCenter() {
    *alive_ = false;
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    delete notifier_;
    if (timer_ >= 0) ::close(timer_);
}

// A service that isn't running still counts if the bus can start it on demand. That second
// question blocks the caller for up to two seconds; an error or empty reply means no.
bool SystemReminderCenter::isAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(service)) return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().front().toStringList().contains(service);
}

// Permission here means that a notification service can be reached. It is checked afresh each
// time, and done runs before this returns, as it does in the other operations that take a
// callback.
void SystemReminderCenter::authorize(std::function<void(bool)> done) {
    done(isAvailable(bus_));
}

void SystemReminderCenter::pendingIDs(std::function<void(std::vector<std::u16string>)> done) {
    std::vector<std::u16string> ids;
    for (const auto& [id, reminder] : pending_)
        ids.push_back(id);
    done(std::move(ids));
}

void SystemReminderCenter::deliveredIDs(std::function<void(std::vector<std::u16string>)> done) {
    std::vector<std::u16string> ids;
    for (const auto& [number, reminder] : shown_)
        ids.push_back(reminder.id);
    done(std::move(ids));
}

void SystemReminderCenter::add(const Reminder& reminder, std::function<void(bool)> done) {
    // A second request under a waiting id replaces it.
    pending_[reminder.id] = reminder;
    // The new reminder may be due before the one the timer is set for.
    arm();
    done(true);
}

void SystemReminderCenter::remove(const std::vector<std::u16string>& ids) {
    for (const std::u16string& id : ids)
        pending_.erase(id);
    // Moves the timer on if the earliest reminder was removed, or disarms it if none is left.
    arm();
}

void SystemReminderCenter::arm() {
    if (timer_ < 0) return;
    itimerspec spec{};
    if (!pending_.empty()) {
        Instant first = Instant::max();
        for (const auto& [id, reminder] : pending_)
            first = std::min(first, reminder.fireDate);
        // At least 1, because zero would disarm the timer instead of firing it. For 1500 ms the
        // fields become 1 second and 500000000 nanoseconds.
        const std::int64_t ms = std::max<std::int64_t>(first.time_since_epoch().count(), 1);
        spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        spec.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    }
    // An absolute time already past fires at once; a zero value disarms.
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

// Decides by the clock what is due, not by why the timer woke, so an early wake-up shows nothing
// and only sets the timer again. The read is still needed to clear the descriptor, which would
// otherwise keep signalling.
void SystemReminderCenter::timerFired() {
    std::uint64_t expirations = 0;
    // ECANCELED: the system clock was set; the due times are looked at again.
    while (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    const Instant now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::vector<Reminder> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.fireDate <= now) {
            // Moved out first, since erase destroys the map's entry.
            due.push_back(std::move(it->second));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // pending_ is keyed by id, so reminders that fall due together are put in order of time here.
    std::sort(due.begin(), due.end(),
              [](const Reminder& a, const Reminder& b) { return a.fireDate < b.fireDate; });
    for (const Reminder& reminder : due)
        show(reminder);
    // The timer is set without an interval and fires once, so the reminders still waiting need it
    // armed again.
    arm();
}

void SystemReminderCenter::show(const Reminder& reminder) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The service reads these arguments by position and D-Bus type, which is why the numbers are
    // given as uint and int. The "default" action is the one actionInvoked looks for.
    call << QStringLiteral("quivane") << uint(0) << QString() << qt(reminder.title) << qt(reminder.body)
         << QStringList{QStringLiteral("default"), QString()} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The reminder is captured by copy because the caller's list is gone when the reply arrives.
    // After an error it isn't entered in shown_.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, reminder] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) shown_[reply.value()] = reminder;
        // Deferred, as the watcher is still emitting the signal being handled.
        watcher->deleteLater();
    });
}

// Whatever the reason for closing, the reminder no longer counts as delivered.
void SystemReminderCenter::notificationClosed(uint id, uint) {
    shown_.erase(id);
}

void SystemReminderCenter::actionInvoked(uint id, const QString& action) {
    const auto it = shown_.find(id);
    // Ignores numbers that show didn't record and actions other than the default one. The entry
    // stays in shown_ until the service reports it closed.
    if (it == shown_.end() || action != QStringLiteral("default")) return;
    if (activated) activated(it->second.path, it->second.offset);
}

} // namespace quivane
