/*
 * Tests reminders at two levels: the scheduler against centres held in memory, and the D-Bus
 * centre against a fake notification service on the session bus. FakeCenter answers each callback
 * at once, so a reconcile has finished by the time it returns, while SlowCenter holds back the
 * permission answer to make two runs overlap. The D-Bus test has to keep processing Qt events,
 * because showing a reminder and hearing of clicks both happen through the event loop.
 */
#include <chrono>
#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Reminders/SystemReminderCenter.h"

namespace quivane {
namespace {

// Created on first use and never deleted. QCoreApplication keeps referring to argc and argv, so
// these are static and outlive the call.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "reminder-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// The event time is an offset in seconds from a fixed instant, so results don't depend on when the
// test runs. Both times in the reminder are the same.
Reminder reminder(std::u16string id, std::int64_t eventSeconds = 0) {
    const Instant t{std::chrono::seconds(1714640400 + eventSeconds)};
    return Reminder{std::move(id), t, t, u"Title", u"Body", u"/w/a.org", 3, std::nullopt};
}

// A centre that records the calls the scheduler makes.
struct FakeCenter : ReminderCenter {
    bool authorized = true;
    std::vector<std::u16string> pending, delivered;
    std::vector<std::vector<std::u16string>> removals;
    std::vector<std::u16string> adds;
    // Counts every call except add, which is recorded in adds instead.
    int calls = 0;
    void authorize(std::function<void(bool)> done) override {
        ++calls;
        done(authorized);
    }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override {
        ++calls;
        done(pending);
    }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override {
        ++calls;
        done(delivered);
    }
    void add(const Reminder& r, std::function<void(bool)> done) override {
        adds.push_back(r.id);
        pending.push_back(r.id);
        done(false); // a failed add still counts as scheduled
    }
    void remove(const std::vector<std::u16string>& ids) override {
        ++calls;
        removals.push_back(ids);
        // Keeps pending in step with the removals, so a later reconcile sees what a real centre
        // would still be holding. Delivered entries are left alone.
        std::erase_if(pending, [&](const std::u16string& id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        });
    }
};

TEST(ReminderScheduler, ReconcilingTouchesOnlyItsOwnWaitingRequestsAndAddsWhatIsMissingOnce) {
    auto center = std::make_shared<FakeCenter>();
    // The scheduler owns only the IDs that begin with "quivane." including the dot. The last
    // three, two of them close lookalikes, belong to others and must survive both reconcile and
    // clear.
    center->pending = {u"quivane.a", u"quivane.b", u"quivane-effort", u"dulvo.quivane.org-timer", u"other"};
    center->delivered = {u"quivane.d"};
    ReminderScheduler scheduler(center);
    // b is already waiting, d was already delivered and c is wanted twice. That leaves a single
    // add, for c, and a single removal, for a, which waits but is no longer wanted.
    const std::vector<Reminder> wanted = {reminder(u"quivane.b", 60), reminder(u"quivane.c", 120),
                                          reminder(u"quivane.d", 30), reminder(u"quivane.c", 120)};
    bool finished = false;
    scheduler.reconcile(wanted, [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(center->removals, std::vector<std::vector<std::u16string>>{{u"quivane.a"}});
    EXPECT_EQ(center->adds, std::vector<std::u16string>{u"quivane.c"});
    EXPECT_EQ(center->calls, 4); // permission, pending, one removal, delivered
    // The latest event among the wanted reminders: c at 120 seconds, after b at 60 and d at 30.
    EXPECT_EQ(scheduler.scheduledThrough(), wanted[1].eventDate);

    // Once it is no longer waiting (fired and dismissed), it is still not added again.
    std::erase(center->pending, std::u16string(u"quivane.c"));
    scheduler.reconcile(wanted);
    // The centre now knows c neither as waiting nor as delivered, so the scheduler itself must
    // remember having added it.
    EXPECT_EQ(center->adds.size(), 1u);

    scheduler.clear();
    EXPECT_EQ(center->pending,
              (std::vector<std::u16string>{u"quivane-effort", u"dulvo.quivane.org-timer", u"other"}));
    EXPECT_EQ(scheduler.scheduledThrough(), std::nullopt);

    // Without permission a run changes nothing: the unwanted quivane.x is not removed and
    // quivane.y is not added.
    center->authorized = false;
    center->pending.push_back(u"quivane.x");
    scheduler.reconcile({reminder(u"quivane.y")});
    EXPECT_FALSE(scheduler.isAuthorized());
    EXPECT_EQ(center->pending.back(), u"quivane.x");
    EXPECT_EQ(center->adds.size(), 1u);
}

// A centre whose answers come later: a second run waits for the first.
struct SlowCenter : FakeCenter {
    // Answers the test releases by hand, in the order they were asked for.
    std::vector<std::function<void()>> later;
    void authorize(std::function<void(bool)> done) override {
        later.push_back([done] { done(true); });
    }
};

TEST(ReminderScheduler, OverlappingRunsWaitForEachOther) {
    auto center = std::make_shared<SlowCenter>();
    ReminderScheduler scheduler(center);
    scheduler.reconcile({reminder(u"quivane.a")});
    scheduler.reconcile({reminder(u"quivane.a")});
    // Had the second run begun, it would have asked for permission too and there would be two
    // entries.
    ASSERT_EQ(center->later.size(), 1u); // the second has not begun
    center->later[0]();
    // Finishing the first run starts the second, which now asks for permission itself.
    ASSERT_EQ(center->later.size(), 2u);
    center->later[1]();
    // The second run finds the reminder already scheduled, so it is added once although two runs
    // wanted it.
    EXPECT_EQ(center->adds, std::vector<std::u16string>{u"quivane.a"});
}

// org.freedesktop.Notifications on a connection of its own: records Notify.
class FakeServer : public QDBusVirtualObject {
  public:
    QStringList summaries, bodies, apps;
    QVariantMap hints;
    QStringList actions;
    int expire = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves any other method unhandled.
        if (message.member() != QStringLiteral("Notify")) return false;
        // Notify's arguments by position: 0 is the application name, 3 the summary, 4 the body, 5
        // the actions, 6 the hints and 7 the expiry time.
        const QList<QVariant> a = message.arguments();
        apps << a.value(0).toString();
        summaries << a.value(3).toString();
        bodies << a.value(4).toString();
        actions = a.value(5).toStringList();
        // A map comes off the bus still in D-Bus form, so it needs qdbus_cast to become a
        // QVariantMap.
        hints = qdbus_cast<QVariantMap>(a.value(6));
        expire = a.value(7).toInt();
        // The reply is the notification's ID, here the number of summaries so far, so the first is
        // 1. The signals sent later in the test rely on that. The cast matters because the ID must
        // travel as an unsigned 32-bit value.
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(summaries.size()))));
        return true;
    }
};

TEST(SystemReminderCenter, ADueRequestIsShownByTheNotificationService) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    app();
    // A separate named connection makes the fake service a bus client of its own, apart from the
    // centre, within one process.
    QDBusConnection serverBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
    ASSERT_TRUE(serverBus.isConnected());
    FakeServer server;
    // The object is registered before the name, so whoever sees the name can already call it.
    ASSERT_TRUE(serverBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    // Succeeds only if no other process on this bus owns the name, so a running desktop
    // notification service makes the test stop here.
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(SystemReminderCenter::isAvailable());

    SystemReminderCenter center;
    std::u16string jumped;
    center.activated = [&](const std::u16string& path, std::int64_t) { jumped = path; };
    // Due 200 ms ahead, which leaves time to see the request as pending before it is shown.
    const Instant soon =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
        std::chrono::milliseconds(200);
    center.add(Reminder{u"quivane-effort", soon, soon, u"Effort used up",
                        u"Task `Write report' should be finished by now. (1:00)", u"/w/a.org", 65,
                        std::nullopt},
               [](bool) {});
    std::vector<std::u16string> pending;
    center.pendingIDs([&](std::vector<std::u16string> ids) { pending = std::move(ids); });
    EXPECT_EQ(pending, std::vector<std::u16string>{u"quivane-effort"});

    QElapsedTimer waited;
    waited.start();
    std::vector<std::u16string> delivered;
    // Processing events in short slices lets the reminder come due and the service answer. The
    // loop ends on delivery, or after five seconds so that a failure can't hang the test.
    while (waited.elapsed() < 5000 && delivered.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        center.deliveredIDs([&](std::vector<std::u16string> ids) { delivered = std::move(ids); });
    }
    ASSERT_EQ(server.summaries, QStringList{QStringLiteral("Effort used up")});
    EXPECT_EQ(server.apps, QStringList{QStringLiteral("quivane")});
    // In the notification standard, the action key "default" stands for a click on the
    // notification itself, so its label can be empty.
    EXPECT_EQ(server.actions, (QStringList{QStringLiteral("default"), QString()}));
    EXPECT_EQ(server.hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    // An expiry of -1 leaves the display time to the notification service.
    EXPECT_EQ(server.expire, -1);
    EXPECT_EQ(delivered, std::vector<std::u16string>{u"quivane-effort"});
    center.pendingIDs([&](std::vector<std::u16string> ids) { pending = std::move(ids); });
    // Once shown, the request has moved from pending to delivered and is not in both.
    EXPECT_TRUE(pending.empty());

    // A click jumps; a close makes it no longer delivered.
    serverBus.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("ActionInvoked"))
                   << uint(1) << QStringLiteral("default"));
    // Sent after the click on the same connection, so it arrives second. Once the loop below sees
    // delivered empty, the click has been handled too and jumped can be checked.
    serverBus.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("NotificationClosed"))
                   << uint(1) << uint(2));
    waited.restart();
    while (waited.elapsed() < 5000 && !delivered.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        center.deliveredIDs([&](std::vector<std::u16string> ids) { delivered = std::move(ids); });
    }
    EXPECT_EQ(jumped, u"/w/a.org");
    EXPECT_TRUE(delivered.empty());
    serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

} // namespace
} // namespace quivane
