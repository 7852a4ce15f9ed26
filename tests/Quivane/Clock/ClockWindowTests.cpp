#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Clock/ClockMenu.h"
#include "Quivane/Clock/ClockReportWindow.h"
#include "Quivane/Clock/ClockStatusItem.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
using namespace std::chrono_literals;

const std::u16string sep = u"|--------------+-----------------------------------------------+-------|\n";
const std::u16string planReport =
    u"#+title: Time Report\n\n"
    u"| Date         | Code                                          | Hours |\n" +
    sep + u"| 2024-03-04   | Plan                                          |  1:30 |\n" + sep +
    u"| 2024-W10     | WEEK TOTAL                                    |  1:30 |\n\n";

// Clicks an entry of a popped-up menu as a person would.
void choose(QMenu& menu, const QString& title) {
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(until([&] { return menu.isVisible(); }));
    for (QAction* action : menu.actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == title) {
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
            QApplication::processEvents();
            return;
        }
    }
    FAIL() << title.toStdString();
}

QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions())
        out << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("---")
                                                        : a->text().section(QLatin1Char('\t'), 0, 0));
    return out;
}

struct ReportProgram : Program {
    ClockReportWindow* report = nullptr;
    ReportProgram() {
        write("clocked/a.org",
              "* Plan\n:LOGBOOK:\nCLOCK: [2024-03-04 Mon 09:00]--[2024-03-04 Mon 10:30] =>  1:30\n:END:\n");
        for (const char* name : {"b", "c", "d", "e"})
            write(std::string("clocked/") + name + ".org", "* Nothing clocked\n");
        write("clocked/a.org_archive",
              "* Old\nCLOCK: [2024-03-01 Fri 09:00]--[2024-03-01 Fri 10:00] =>  1:00\n");
        show();
        app->open({(root / "clocked").string()});
        until([this] { return app->workspace()->files().size() >= 6; });
        app->commands().run(u"app.clock.report");
        until([this] {
            report = QApplication::activeWindow()
                         ? qobject_cast<ClockReportWindow*>(QApplication::activeWindow())
                         : nullptr;
            if (!report)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* r = qobject_cast<ClockReportWindow*>(w); r && r->isVisible()) report = r;
            return report != nullptr;
        });
    }
};

TEST(ClockReportWindow, ListsTheOrgFilesChoosesTheClockedOnesAndSumsThem) {
    ReportProgram p;
    ASSERT_TRUE(p.report);
    EXPECT_EQ(p.report->windowTitle(), QStringLiteral("Clock Report"));
    // 860 by 560, narrowed only as far as the screen it opens on needs (the
    // test's screen is 800 pixels wide): the window opens wholly on it.
    const QRect screen = p.report->screen()->availableGeometry();
    EXPECT_EQ(p.report->height(), 560);
    EXPECT_LE(p.report->width(), 860);
    EXPECT_GE(p.report->width(), std::min(860, screen.width() - 10));
    EXPECT_TRUE(screen.contains(p.report->geometry()));
    EXPECT_EQ(rows(p.report->files()),
              (QStringList{QStringLiteral("a.org"), QStringLiteral("b.org"), QStringLiteral("c.org"),
                           QStringLiteral("d.org"), QStringLiteral("e.org")}));
    EXPECT_EQ(p.report->selected(), std::set<std::u16string>{p.path("clocked/a.org")});
    EXPECT_EQ(p.report->report(), planReport);
    EXPECT_EQ(p.report->text()->toPlainText().toStdU16String(), planReport);
    shoot(*p.report, "clock-report");

    // Copy puts the report on the clipboard as it stands.
    QTest::mouseClick(p.report->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), planReport);

    // A range that ends before the clock leaves the title and the header.
    QTest::mouseClick(p.report->limit(), Qt::LeftButton);
    EXPECT_TRUE(p.report->start()->isEnabled());
    p.report->end()->setFocus();
    p.report->end()->setDate(QDate(2024, 3, 3));
    p.report->start()->setDate(QDate(2024, 2, 26));
    ASSERT_TRUE(until([&] { return p.report->report().find(u"Plan") == std::u16string::npos; }));
    EXPECT_EQ(p.report->report(), u"#+title: Time Report\n\n| Date         | Code                            "
                                  u"              | Hours |\n" +
                                      sep + u"\n");
    p.report->end()->setDate(QDate(2024, 3, 4));
    ASSERT_TRUE(until([&] { return p.report->report() == planReport; }));

    // Taking a.org out of the choice (Ctrl-click) shows the placeholder.
    QListWidget* list = p.report->files();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(until([&] { return p.report->report().empty(); }));
    EXPECT_EQ(p.report->text()->toPlainText(), QStringLiteral("Choose files with clocked time."));
}

TEST(ClockReportWindow, SavesTheReportAndSaysWhenItCannot) {
    ReportProgram p;
    ASSERT_TRUE(p.report);
    ASSERT_TRUE(until([&] { return !p.report->report().empty(); }));
    QString proposed;
    const fs::path saved = p.root / "out" / "time-report.org";
    fs::create_directories(saved.parent_path());
    p.report->chooseSaveFile = [&](const QString& name) -> std::optional<QString> {
        proposed = name;
        return QString::fromStdString(saved.string());
    };
    QTest::mouseClick(p.report->saveButton(), Qt::LeftButton);
    EXPECT_EQ(proposed, QStringLiteral("time-report.org"));
    std::ifstream in(saved, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(utf8ToUtf16(bytes.str()), planReport);
    EXPECT_TRUE(p.report->problem()->isHidden());

    p.report->chooseSaveFile = [&](const QString&) -> std::optional<QString> {
        return QString::fromStdString((p.root / "missing" / "time-report.org").string());
    };
    QTest::mouseClick(p.report->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(p.report->problem()->isHidden());
    EXPECT_TRUE(p.report->problem()->text().startsWith(QStringLiteral("Can't save time-report.org: ")))
        << p.report->problem()->text().toStdString();
    EXPECT_EQ(p.report->report(), planReport);
}

ClockModel::Running running(std::chrono::minutes ago) {
    return {u"/w/a.org", u"s", u"Write report",
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) - ago};
}

TEST(ClockStatusItem, ShowsWhileAClockRunsAndItsMenuRunsTheCommands) {
    testing::app();
    std::vector<std::string> calls;
    ClockStatusItem item([&](const std::u16string& id) { calls.push_back("run " + utf16ToUtf8(id)); },
                         [&](const std::u16string& path, std::int64_t offset) {
                             calls.push_back("jump " + utf16ToUtf8(path) + ":" + std::to_string(offset));
                         },
                         [&] { calls.push_back("activate"); }, true);
    item.update({});
    EXPECT_EQ(item.item(), nullptr);
    EXPECT_EQ(item.timer(), nullptr);

    ClockMenuState state;
    state.running = running(67min);
    state.history = {{u"/w/a.org", u"Write report", 0, {}}};
    item.update(state);
    ASSERT_NE(item.item(), nullptr);
    ASSERT_NE(item.timer(), nullptr);
    EXPECT_EQ(item.timer()->interval(), 30000);
    EXPECT_EQ(item.item()->toolTip(), QStringLiteral("\u23F1 1:07"));
    EXPECT_FALSE(item.item()->icon().isNull());
    ASSERT_NE(item.menu(), nullptr);
    EXPECT_EQ(titles(*item.menu()), (QStringList{"Write report", "---", "Clock Out", "Cancel Clock",
                                                 "Go to Clocked Entry", "Clock In to Recent Entry…",
                                                 "Clock Report", "---", "Recent Entries", "Write report"}));
    QMenu* menu = item.menu();
    item.update(state);
    EXPECT_EQ(item.menu(), menu); // an equal state keeps the menu
    EXPECT_EQ(item.model().builds(), 1);

    choose(*item.menu(), QStringLiteral("Clock Out"));
    EXPECT_EQ(calls, (std::vector<std::string>{"activate", "run app.clock.out"}));

    // Kept in the tray: today's rows open their entries.
    state.always = true;
    AgendaSnapshot::Row row;
    row.title = u"Call Ann";
    row.path = u"/w/b.org";
    row.offset = 42;
    state.today = {row};
    item.update(state);
    calls.clear();
    choose(*item.menu(), QStringLiteral("Call Ann"));
    EXPECT_EQ(calls, (std::vector<std::string>{"activate", "jump /w/b.org:42"}));

    state.running.reset();
    item.update(state);
    ASSERT_NE(item.item(), nullptr);
    EXPECT_EQ(item.item()->toolTip(), QStringLiteral("quivane"));
    state.always = false;
    item.update(state);
    EXPECT_EQ(item.item(), nullptr);
    EXPECT_EQ(item.timer(), nullptr);
}

TEST(ClockStatusItem, WithoutATrayThereIsNoItem) {
    testing::app();
    ClockStatusItem item({}, {}, {}, false);
    ClockMenuState state;
    state.running = running(1min);
    item.update(state);
    EXPECT_EQ(item.item(), nullptr);
    EXPECT_EQ(item.timer(), nullptr);
}

TEST(ClockMenu, TheOrgMenusClockCommandsThenTheRecentTasks) {
    Program p;
    ClockModel& clock = p.app->clock();
    QMenu menu;
    std::vector<std::u16string> ran;
    new ClockMenu(&menu, p.app->commands(), &clock, [&](const std::u16string& id) { ran.push_back(id); });
    EXPECT_EQ(titles(menu),
              (QStringList{"Clock In", "Clock In to Recent Entry…", "Clock In to Last Entry", "Clock Out",
                           "Cancel Clock", "Go to Clocked Entry", "Go to Recent Clocked Entry…",
                           "Mark as Default Clock Task", "Resolve Open Clocks…", "Clock Report"}));
    choose(menu, QStringLiteral("Clock Report"));
    EXPECT_EQ(ran, std::vector<std::u16string>{u"app.clock.report"});
}

} // namespace
} // namespace quivane
