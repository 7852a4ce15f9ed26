#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Reminders/SystemReminderCenter.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "Quivane/Window/WindowDuties.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

// The window's reminders reach a notification service on the session bus
// (run under a bus of its own; skipped without one).

namespace quivane {
namespace {

namespace fs = std::filesystem;

// org.freedesktop.Notifications on a connection of its own: records Notify.
class NotificationService : public QDBusVirtualObject {
  public:
    QStringList summaries;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify")) return false;
        summaries << message.arguments().value(3).toString();
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(summaries.size()))));
        return true;
    }
};

TEST(WindowRemindersBus, AnEntryDueInTwelveMinutesIsNotifiedOnce) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    testing::app();
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
    ASSERT_TRUE(bus.isConnected());
    NotificationService service;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &service));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(SystemReminderCenter::isAvailable());

    char name[] = "/tmp/quivane-reminders-bus-XXXXXX";
    const fs::path root = mkdtemp(name);
    fs::create_directories(root / "notes");
    // Due within the default lead of twelve minutes, whatever the second of
    // the minute is now: the stamp has whole minutes, and a fire time past
    // fires at once (one a few seconds ahead would outwait the test).
    const auto due = std::chrono::system_clock::now() + std::chrono::minutes(11) + std::chrono::seconds(30);
    const std::time_t t = std::chrono::system_clock::to_time_t(due);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %a %H:%M", std::localtime(&t));
    std::ofstream(root / "notes/a.org") << "* TODO Call the plumber\n  SCHEDULED: <" << stamp << ">\n";
    auto workspace = std::make_unique<WorkspaceModel>(
        root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
    workspace->addRoot((root / "notes").string());
    SettingsStore settings;
    auto timers = std::make_shared<testing::ManualClock>();
    WindowDuties::Sources sources;
    sources.workspace = workspace.get();
    sources.settings = &settings;
    sources.scheduler = std::make_shared<ReminderScheduler>(std::make_shared<SystemReminderCenter>());
    sources.executor = std::make_shared<InlineExecutor>();
    sources.timers = timers;
    sources.folder = root / "Widgets";
    WindowDuties duties(sources);
    duties.start();
    timers->advance(2000);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && service.summaries.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(service.summaries.size(), 1);
    EXPECT_TRUE(service.summaries.value(0).contains(QStringLiteral("Call the plumber")))
        << service.summaries.value(0).toStdString();
    duties.stop();
    workspace.reset();
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
