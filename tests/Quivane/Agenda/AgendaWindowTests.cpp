#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include "OrgApp/Support/Scheduler.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Theme/ThemeColor.h"
#include "tests/Quivane/Agenda/AgendaTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

class Window : public AgendaFixture {
  protected:
    AgendaWindow& open() {
        make();
        AgendaView* v = view.get();
        v->jump = [this](const std::u16string& id, bool) { jumped.push_back(u8(id)); };
        window = std::make_unique<AgendaWindow>(std::move(view));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        timers->advance(150);
        QApplication::processEvents();
        return *window;
    }
    void TearDown() override {
        window.reset();
        AgendaFixture::TearDown();
    }
    // Where an item of the list is, in the window's coordinates.
    QPoint at(const std::u16string& identity) {
        AgendaList* list = window->list();
        const std::optional<int> row = window->lines().find(identity);
        EXPECT_TRUE(row);
        const QRect rect = list->visualRect(window->lines().index(row.value_or(0)));
        return list->viewport()->mapTo(window.get(), rect.center());
    }
    QRect rectOf(const std::u16string& identity) {
        const std::optional<int> row = window->lines().find(identity);
        return window->list()->visualRect(window->lines().index(row.value_or(0)));
    }
    void click(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(window->windowHandle(), button, {}, point);
        QApplication::processEvents();
    }

    std::unique_ptr<AgendaWindow> window;
    std::vector<std::string> jumped;
};

TEST_F(Window, RowsAfterTheRefreshAndTheirClicks) {
    AgendaWindow& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("13 Mar \u2013 22 Mar 2024"));
    EXPECT_EQ(w.size(), QSize(760, 720));
    QStringList shown;
    for (const AgendaDisplayItem& item : w.lines().items())
        shown << w.lines()
                     .data(w.lines().index(int(&item - w.lines().items().data())), Qt::DisplayRole)
                     .toString();
    EXPECT_EQ(shown.mid(1, 3), (QStringList{"Overdue 1", "Pay rent", ""}));
    // The grid and the now line stand among the timed rows.
    const auto place = [&](const char* text) { return shown.indexOf(QString::fromUtf8(text)); };
    EXPECT_LT(place("Call Bob"), place("10:00"));
    EXPECT_LT(place("10:00"), place("Now"));
    EXPECT_LT(place("Now"), place("Write report"));

    click(at(u"738958:0"));
    EXPECT_EQ(u8(*w.view().selection()), "738958:0");
    EXPECT_TRUE(w.list()->hasFocus());
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, at(u"738958:1"));
    QApplication::processEvents();
    EXPECT_EQ(jumped, std::vector<std::string>{"738958:1"});
    EXPECT_EQ(u8(*w.view().selection()), "738958:1");

    // The overdue header folds the section away.
    const std::u16string overdueRow = w.lines().items()[2].identityText();
    click(at(u"738958:overdue"));
    EXPECT_FALSE(w.view().overdueShown());
    EXPECT_FALSE(w.lines().find(overdueRow));
    click(at(u"738958:overdue"));
    EXPECT_TRUE(w.lines().find(overdueRow));
}

// What the list shows of its items, one text per item.
std::vector<std::string> described(const std::vector<AgendaDisplayItem>& items) {
    std::vector<std::string> out;
    for (const AgendaDisplayItem& i : items)
        out.push_back(std::to_string(int(i.kind)) + "|" + u8(i.identityText()) + "|" + u8(i.text) + "|" +
                      std::to_string(i.day) + "|" + std::to_string(i.value) + "|" +
                      std::to_string(i.section) + "|" +
                      (i.row ? u8(i.lineID()) + "|" + u8(i.row->title) : std::string()));
    return out;
}

// The items of a view of days are made on the agenda's worker with its day
// groups and taken as they are; once the window's inputs have changed since
// (the minute of the now line, the overdue section folded) they are made
// here. Either way they are the items the view's current state makes.
TEST_F(Window, ItemsMadeWithTheDayGroupsAreTheViewsItems) {
    AgendaWindow& w = open();
    ASSERT_TRUE(w.view().agenda().preparedDays());
    EXPECT_EQ(described(w.lines().items()), described(*AgendaLines::build(w.view())));
    const std::vector<AgendaDisplayItem>* taken = &w.lines().items();
    w.lines().rebuild();
    EXPECT_EQ(&w.lines().items(), taken);

    // Past the next timed row: the now line moves below it.
    now += std::chrono::minutes(50);
    timers->advance(50 * 60'000);
    QApplication::processEvents();
    EXPECT_EQ(described(w.lines().items()), described(*AgendaLines::build(w.view())));
    w.view().setOverdueShown(false);
    QApplication::processEvents();
    EXPECT_EQ(described(w.lines().items()), described(*AgendaLines::build(w.view())));
}

// The rows point into the day groups the agenda made: the list keeps those
// groups while it shows them, even once the agenda has made others (here on
// the main thread, for the other setting of the dates shown), and the
// items built apart keep theirs.
TEST_F(Window, RowsOutliveTheGroupsTheAgendaReplaces) {
    AgendaWindow& w = open();
    const std::shared_ptr<const std::vector<AgendaDisplayItem>> built = AgendaLines::build(w.view());
    const std::vector<std::string> shown = described(w.lines().items());
    const std::vector<std::string> apart = described(*built);
    ASSERT_TRUE(w.lines().find(u"738958:1"));
    w.view().agenda().groups(!w.view().showAllDates(), w.view().filter());
    w.view().agenda().groups(w.view().showAllDates(), w.view().filter());
    EXPECT_EQ(described(w.lines().items()), shown);
    EXPECT_EQ(described(*built), apart);
    for (int row = 0; row < w.lines().rowCount(); ++row)
        w.lines().index(row).data(Qt::DisplayRole);
}

// The window closed and opened again, after another program changed a
// file: the rows kept from before are not painted while the refresh its
// showing started reads the files, and the first rows painted are the
// file's new ones.
TEST_F(Window, OpenedAgainAfterAFileChangedPaintsOnlyTheNewRows) {
    auto workers = std::make_shared<ManualExecutor>();
    view = std::make_unique<AgendaView>(*workspace, session, commands, store, workers, clock());
    window = std::make_unique<AgendaWindow>(std::move(view));
    AgendaWindow& w = *window;
    const auto shows = [&](const std::string& title) {
        const std::vector<AgendaDisplayItem>& items = w.lines().items();
        return std::any_of(items.begin(), items.end(),
                           [&](const AgendaDisplayItem& item) { return item.row && u8(item.row->title) == title; });
    };
    const auto painted = [&] {
        const int before = w.list()->delegate().painted();
        w.list()->viewport()->grab();
        return w.list()->delegate().painted() - before;
    };
    const auto settle = [&] {
        while (workers->runNext())
            QApplication::processEvents();
        QApplication::processEvents();
    };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    settle();
    ASSERT_TRUE(shows("Call Bob"));
    EXPECT_GT(painted(), 0);

    w.hide();
    QApplication::processEvents();
    write("a.org", std::string(threeEntries) + "* TODO Water the plants\n  SCHEDULED: <2024-03-13 Wed>\n");
    w.show();
    QApplication::processEvents();
    ASSERT_TRUE(w.view().agenda().isComputing());
    EXPECT_TRUE(w.list()->rowsHeld());
    EXPECT_EQ(painted(), 0);
    settle();
    EXPECT_FALSE(w.list()->rowsHeld());
    EXPECT_GT(painted(), 0);
    EXPECT_TRUE(shows("Water the plants"));

    // Nothing changed: the rows stand and show once the files are looked at.
    w.hide();
    QApplication::processEvents();
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(painted(), 0);
    settle();
    EXPECT_GT(painted(), 0);
    EXPECT_TRUE(shows("Water the plants"));
}

// A week of thousands of rows has its days made side by side: every item
// still names the place of its own day's header, in the order of the days.
TEST_F(Window, ManyRowsKeepTheirDaysAndSections) {
    std::string many;
    for (int i = 0; i < 2400; ++i)
        many += "* TODO Entry " + std::to_string(i) + "\n  SCHEDULED: <2024-03-" +
                std::to_string(13 + i % 7) + ">\n";
    // The file the workspace lists, written again with the many entries.
    write("a.org", threeEntries + many);
    AgendaWindow& w = open();
    const std::vector<AgendaDisplayItem>& items = w.lines().items();
    ASSERT_GT(items.size(), 2400u);
    int header = -1;
    std::int64_t day = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == AgendaDisplayItem::Kind::dayHeader) {
            header = int(i);
            EXPECT_GT(items[i].day, day);
            day = items[i].day;
        }
        EXPECT_EQ(items[i].section, header) << i;
        if (items[i].row) {
            EXPECT_EQ(items[i].day, day) << i;
        }
    }
    EXPECT_EQ(described(items), described(*AgendaLines::build(w.view())));
}

TEST_F(Window, TheNowLineIsPaintedBetweenTheTimedRows) {
    AgendaWindow& w = open();
    const QImage image = w.list()->viewport()->grab().toImage();
    const QColor accent = ThemeColor::toQColor(*ThemeSpec::defaults().color(u"agenda-today", false));
    const QRect nine = rectOf(u"738958:0");
    const QRect eleven = rectOf(u"738958:1");
    ASSERT_LT(nine.bottom(), eleven.top());
    // A long run of the accent colour is the now line's rule.
    std::optional<int> lineY;
    for (int y = 0; y < image.height() && !lineY; ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            run = std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                              std::abs(c.blue() - accent.blue()) <
                          40
                      ? run + 1
                      : 0;
            if (run > 300) lineY = y;
        }
    }
    ASSERT_TRUE(lineY);
    EXPECT_GT(*lineY, nine.bottom());
    EXPECT_LT(*lineY, eleven.top());
    const QRect grid = rectOf(u"grid1000");
    EXPECT_GT(*lineY, grid.bottom());
}

TEST_F(Window, ARightClickOffersTheRowsMenu) {
    AgendaWindow& w = open();
    click(at(u"738958:0"), Qt::RightButton);
    QMenu* menu = w.list()->menu;
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Open", "-", "Cycle TODO State", "Set Priority\u2026", "Set Tags\u2026",
                                   "Schedule\u2026", "Set Deadline\u2026", "-", "Add to Calendar\u2026", "-",
                                   "Clock In", "Mark", "Archive"}));
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QRect open = menu->actionGeometry(menu->actions()[0]);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, open.center());
    QApplication::processEvents();
    EXPECT_EQ(jumped, std::vector<std::string>{"738958:0"});
    EXPECT_EQ(u8(*w.view().selection()), "738958:0");
}

TEST_F(Window, QuestionsShowAsAlertsAndAnswerThroughTheirButtons) {
    AgendaWindow& w = open();
    AgendaView& v = w.view();
    std::vector<std::u16string> applied;
    v.setTextPrompt(AgendaView::TextPrompt{u"Bulk action on 2: [$] archive", [&](std::u16string answer) {
                                               applied.push_back(std::move(answer));
                                           }});
    auto* dialog = qobject_cast<QuestionDialog*>(w.question());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->titleText(), QStringLiteral("Bulk action on 2: [$] archive"));
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Dollar, Qt::NoModifier);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(v.textPrompt());
    QApplication::processEvents();
    EXPECT_EQ(applied, std::vector<std::u16string>{u"$"});

    // A command prompt with choices lists the first twelve; Escape cancels it.
    AgendaView::PendingPrompt pending;
    pending.id = QUuid::createUuid();
    pending.prompt.message = u"Priority:";
    for (char16_t c = u'a'; c < u'a' + 13; ++c)
        pending.prompt.choices.push_back(std::u16string(1, c));
    v.setPrompt(pending);
    dialog = qobject_cast<QuestionDialog*>(w.question());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->messageText(), QStringLiteral("a  b  c  d  e  f  g  h  i  j  k  l"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(v.prompt());

    // A fast-selection prompt opens the sheet instead; its keys answer it.
    FastSelection fast;
    fast.items.push_back(FastSelection::option(U'a', u"A"));
    pending.id = QUuid::createUuid();
    pending.prompt.fast = fast;
    std::vector<std::u16string> answered;
    v.answerPrompt = [&] {
        answered.push_back(v.promptText);
        v.setPrompt(std::nullopt);
    };
    v.setPrompt(pending);
    QDialog* sheet = w.question();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("fastSelection"));
    EXPECT_GE(sheet->minimumWidth(), 420);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(answered, std::vector<std::u16string>{u"a"});
}

TEST_F(Window, FooterAndPlaceholderSayWhatIsGoingOn) {
    fs::remove(root / "notes" / "a.org");
    workspace->refresh();
    AgendaWindow& w = open();
    ASSERT_TRUE(w.placeholder());
    EXPECT_TRUE(w.placeholder()->isVisible());
    EXPECT_TRUE(w.footer()->isHidden());
    w.view().setMessage(u"Saved <b>x</b>");
    EXPECT_FALSE(w.footer()->isHidden());
    EXPECT_EQ(w.footer()->text(), QStringLiteral("Saved <b>x</b>"));
    EXPECT_EQ(w.footer()->textFormat(), Qt::PlainText);
}

TEST_F(Window, ColoursFollowTheApplicationPalette) {
    AgendaWindow& w = open();
    const QPalette saved = QApplication::palette();
    const auto background = [&] {
        return w.list()->viewport()->grab().toImage().pixelColor(w.list()->viewport()->width() - 3,
                                                                 w.list()->viewport()->height() - 3);
    };
    QPalette light = saved;
    light.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf6));
    light.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(light);
    QApplication::processEvents();
    EXPECT_EQ(background(), QColor(Qt::white));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(background(), QColor(0x1f, 0x1f, 0x22));
    // The theme's own agenda background wins in both.
    ThemeSpec theme = ThemeSpec::defaults();
    theme.light[u"agenda-background"] = RGBA{1, 0, 0, 1};
    theme.dark[u"agenda-background"] = RGBA{0, 0, 1, 1};
    w.themeHost().setTheme(theme);
    QApplication::processEvents();
    EXPECT_EQ(background(), QColor(0, 0, 255));
    QApplication::setPalette(light);
    QApplication::processEvents();
    EXPECT_EQ(background(), QColor(255, 0, 0));
    QApplication::setPalette(saved);
}

} // namespace
} // namespace quivane
