/*
 * Checks the agenda sidebar as a model and as a widget: the views it offers, when it recomputes,
 * how results become groups of rows, and where a click leads. Model tests use make(), which keeps
 * the sidebar in the fixture, or build one on a held executor; widget tests hand fresh() to an
 * AgendaSidebarView. Input arrives as files in the notes folder followed by workspace->refresh(),
 * or as a raised edit version on the focused session. Outcomes are read from groups(), sections(),
 * refreshes() and the jump request in the shared commands.
 */
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "OrgApp/Support/Scheduler.h"
#include "OrgCore/Agenda/Days.h"
#include "Quivane/Agenda/AgendaSidebarView.h"
#include "tests/Quivane/Agenda/AgendaTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

struct Sidebar : AgendaFixture {
    // The base class creates the root folder, so the path can only be formed after its SetUp().
    // The file itself is not written here.
    void SetUp() override {
        AgendaFixture::SetUp();
        views = root / "views.toml";
    }
    // The sidebar was built on the fixture's workspace and has to go before the base class
    // destroys that.
    void TearDown() override {
        sidebar.reset();
        AgendaFixture::TearDown();
    }
    void writeViews(bool header) {
        std::ofstream(views, std::ios::binary)
            << "[[view]]\nname = \"Next\"\ntype = \"todo\"\nkeywords = \"NEXT\"\n"
            << (header ? "header = \"Next actions\"\n" : "");
    }
    // Hands ownership to the caller. The views file is set before appear(), which is when its
    // views join the built-in ones. The clock reads the fixture's time at each call rather than a
    // copy taken here.
    std::unique_ptr<AgendaSidebar> fresh() {
        AgendaSidebar::Clock c;
        c.now = [this] { return now; };
        c.calendar = berlin;
        auto s = std::make_unique<AgendaSidebar>(*workspace, session, commands, store,
                                                 std::make_shared<InlineExecutor>(), c);
        s->viewsFile = views;
        return s;
    }
    // The reference stays valid until the next make() or the teardown, since the fixture holds a
    // single sidebar.
    AgendaSidebar& make() {
        sidebar = fresh();
        return *sidebar;
    }
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> out;
        for (const AgendaViewDefinition& v : sidebar->views())
            out.push_back(v.name);
        return out;
    }
    fs::path views;
    std::unique_ptr<AgendaSidebar> sidebar;
};

TEST_F(Sidebar, ViewsMenuChoiceAndSectionHeaders) {
    writeViews(true);
    write("n.org", "#+TODO: TODO NEXT | DONE\n* NEXT Call the plumber\n* TODO Buy seeds\n");
    workspace->refresh();
    AgendaSidebar& s = make();
    // Before appear() only the three built-in views are known; afterwards the file's view follows
    // them.
    EXPECT_EQ(s.view().name, u"Agenda");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Agenda", u"TODO List", u"Stuck Projects"}));
    s.appear();
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Agenda", u"TODO List", u"Stuck Projects", u"Next"}));

    s.setViewName(u"Next");
    EXPECT_EQ(store.string("sidebarAgendaView"), u"Next");
    EXPECT_EQ(s.agenda().mode(), AgendaMode::todo(u"NEXT"));
    // A list view gives a single group with the id "list". Of the two entries in n.org only the
    // one with the NEXT keyword matches.
    std::vector<AgendaSidebar::Group> groups = s.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, u"list");
    EXPECT_EQ(groups[0].header, u"Next actions");
    ASSERT_EQ(groups[0].rows.size(), 1u);
    EXPECT_EQ(groups[0].rows[0].title, u"Call the plumber");

    s.setViewName(u"TODO List");
    EXPECT_EQ(s.groups().at(0).header, u"TODO items: all");
    // A name no view has any more computes the first built-in view.
    s.setViewName(u"Gone");
    EXPECT_EQ(s.view().name, u"Agenda");
    EXPECT_EQ(s.agenda().mode(), AgendaMode::agenda());
    // Without a header of its own the view shows its mode's title.
    writeViews(false);
    // Both versions of the file can be written within the same tick of the file system's clock.
    // Moving the time on by two seconds makes the second one plainly newer.
    std::filesystem::last_write_time(views,
                                     std::filesystem::last_write_time(views) + std::chrono::seconds(2));
    s.setViewName(u"Next");
    EXPECT_EQ(s.groups().at(0).header, u"TODO items: NEXT");
}

// A view of blocks reads each block's rows in place: the days of its agenda
// blocks, overdue rows first, then the rows of its lists.
TEST_F(Sidebar, BlockViewSectionsReadEveryBlocksRows) {
    std::ofstream(views, std::ios::binary) << "[[view]]\nname = \"Both\"\n"
                                              "[[view.block]]\ntype = \"agenda\"\nspan = 2\n"
                                              "[[view.block]]\ntype = \"todo\"\nheader = \"All open\"\n";
    write("a.org", std::string(threeEntries) + "* TODO Plan trip\n  SCHEDULED: <2024-03-14 Thu>\n");
    workspace->refresh();
    AgendaSidebar& s = make();
    s.appear();
    s.setViewName(u"Both");
    const std::vector<AgendaSidebar::Group> groups = s.groups();
    std::vector<std::string> read;
    // Flattens each group to its id, a today mark and its titles, so one comparison covers ids,
    // order and rows together.
    for (const AgendaSidebar::Group& g : groups) {
        std::string line = u8(g.id) + (g.isToday ? " today:" : ":");
        for (const AgendaRow& row : g.rows)
            line += " " + u8(row.title);
        read.push_back(line);
    }
    // A day's group is named by block number and absolute day, a list block by its number alone,
    // as in "b1".
    const std::string today = std::to_string(Days::absolute(2024, 3, 13));
    const std::string tomorrow = std::to_string(Days::absolute(2024, 3, 14));
    // The span of 2 gives 13 and 14 March. Pay rent, due on 10 March, leads today as overdue,
    // followed by the 09:00 and 11:00 rows. The list block keeps the order of the file, so there
    // Pay rent comes third.
    EXPECT_EQ(read, (std::vector<std::string>{"b0:" + today + " today: Pay rent Call Bob Write report",
                                              "b0:" + tomorrow + ": Plan trip",
                                              "b1: Call Bob Write report Pay rent Plan trip"}));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].header, u"All open");
    // The groups read the sections the sidebar holds until its next publication.
    EXPECT_EQ(&groups[2].rows[0], &s.sections()->groups[2].rows[0]);
}

TEST_F(Sidebar, EditsWhileComputingStartOneRefreshOnceItEnds) {
    // This executor keeps its jobs until runNext() is called, which holds the first refresh open
    // while the edits arrive.
    auto held = std::make_shared<ManualExecutor>();
    AgendaSidebar::Clock c;
    c.now = [this] { return now; };
    c.calendar = berlin;
    AgendaSidebar s(*workspace, session, commands, store, held, c);
    s.viewsFile = views;
    s.appear();
    EXPECT_EQ(s.refreshes(), 1);
    // Each raise of the edit version stands for one edit in the focused session.
    for (int i = 0; i < 3; ++i)
        session.focused()->setEditVersion(session.focused()->editVersion() + 1);
    // Edits made during a computation are noted but start nothing yet, so the count stays at 1.
    EXPECT_EQ(s.refreshes(), 1);
    while (held->runNext()) {
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(s.refreshes(), 2); // the three edits, read once
    while (held->runNext()) {
    }
    QCoreApplication::processEvents();
    // A count of 3 here would mean that edits already read had caused yet another refresh.
    EXPECT_EQ(s.refreshes(), 2);
    EXPECT_FALSE(s.agenda().isComputing());
}

TEST_F(Sidebar, RefreshesAtOnceOnceAKeyChangesAndNotForTheSameView) {
    AgendaSidebar& s = make();
    s.appear();
    // Later counts are compared with this one, so the test doesn't depend on how many refreshes
    // appearing takes.
    const std::int64_t first = s.refreshes();
    EXPECT_GE(first, 1);
    s.setViewName(u"Agenda"); // the view already shown
    // Neither the view nor any other input differs from what was last computed, so announcing a
    // change has no effect.
    s.inputsChanged();
    EXPECT_EQ(s.refreshes(), first);
    session.focused()->setEditVersion(session.focused()->editVersion() + 1);
    EXPECT_EQ(s.refreshes(), first + 1);
    // The hour is one of the inputs, so a new hour causes a refresh even with no edit.
    s.setHour(1);
    EXPECT_EQ(s.refreshes(), first + 2);
    // Once hidden, the sidebar no longer answers edits, and the count stays at first + 2.
    s.disappear();
    session.focused()->setEditVersion(session.focused()->editVersion() + 1);
    EXPECT_EQ(s.refreshes(), first + 2);
}

TEST_F(Sidebar, ARefreshThatFindsTheSameResultsKeepsTheSectionsShown) {
    write("n.org", "* TODO Buy seeds\n  SCHEDULED: <2026-12-19 Sat>\n");
    workspace->refresh();
    AgendaSidebar& s = make();
    s.appear();
    QCoreApplication::processEvents();
    // Kept to compare the pointer later: equality then means the same sections object stayed in
    // place, not that an equal one was built.
    const auto shown = s.sections();
    ASSERT_TRUE(shown);
    QSignalSpy changes(&s, &AgendaSidebar::changed);
    const std::int64_t before = s.refreshes();
    session.focused()->setEditVersion(session.focused()->editVersion() + 1);
    QCoreApplication::processEvents();
    // The count shows that the refresh really ran, so the missing signal below comes from equal
    // results and not from skipped work.
    EXPECT_EQ(s.refreshes(), before + 1);
    // Nothing the sidebar shows changed, so it has nothing to redraw.
    EXPECT_EQ(s.sections(), shown);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(Sidebar, DayHeadersLoseTheirExtraWhiteSpace) {
    // Trims both ends and turns each run of spaces, tabs or line ends into one space.
    EXPECT_EQ(AgendaSidebar::collapsed(u"  Wednesday\t 13 March "), u"Wednesday 13 March");
    EXPECT_EQ(AgendaSidebar::collapsed(u"Today\n\n\u00B7 Wednesday"), u"Today \u00B7 Wednesday");
    AgendaSidebar& s = make();
    s.appear();
    const std::vector<AgendaSidebar::Group> groups = s.groups();
    ASSERT_FALSE(groups.empty());
    // Today lists the overdue deadline first, then its own rows.
    const auto today = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.isToday; });
    ASSERT_NE(today, groups.end());
    // The three rows are the deadline of 10 March and the two entries scheduled for today.
    ASSERT_EQ(today->rows.size(), 3u);
    EXPECT_EQ(today->rows[0].title, u"Pay rent");
    EXPECT_EQ(today->header.find(u"  "), std::u16string::npos);
}

TEST_F(Sidebar, AClickJumpsToTheHeadingElseTheMarker) {
    AgendaSidebar& s = make();
    AgendaRow row;
    AgendaItem item;
    // The row holds its own item, so each change to the local one is assigned again before the
    // next click.
    row.item = item;
    EXPECT_FALSE(s.click(row)); // no file
    item.path = SharedText(u"/notes/a.org");
    row.item = item;
    EXPECT_FALSE(s.click(row)); // no offset
    item.markerOffset = 57;
    row.item = item;
    EXPECT_TRUE(s.click(row));
    EXPECT_EQ(commands.jumpRequest()->offset, 57);
    // With both offsets set the heading wins: the jump goes to 120 although the marker is still at
    // 57.
    item.headingOffset = 120;
    row.item = item;
    EXPECT_TRUE(s.click(row));
    EXPECT_EQ(commands.jumpRequest()->path, u"/notes/a.org");
    EXPECT_EQ(commands.jumpRequest()->offset, 120);
}

TEST_F(Sidebar, TheListTheMenuAndAClickInTheWidget) {
    writeViews(true);
    int opened = 0;
    // The view takes over the sidebar, and as a local it is gone before TearDown() destroys the
    // workspace. The counter is declared first because the callback refers to it.
    auto owner = std::make_unique<AgendaSidebarView>(
        fresh(), [] { return true; }, [](bool) {}, [&opened] { ++opened; });
    AgendaSidebarView* view = owner.get();
    view->resize(260, 600);
    view->show();
    EXPECT_EQ(view->viewMenu()->text(), QStringLiteral("Agenda"));
    EXPECT_EQ(view->viewMenu()->toolTip(),
              QStringLiteral("The agenda view shown here; add views in views.toml"));
    // Emitted by hand so that the menu brings its entries up to date without opening a popup that
    // would wait for input.
    Q_EMIT view->viewMenu()->menu()->aboutToShow();
    QStringList entries;
    for (QAction* a : view->viewMenu()->menu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries,
              (QStringList{"Agenda", "TODO List", "Stuck Projects", "Next", "-", "Open Agenda Window"}));
    view->viewMenu()->menu()->actions().last()->trigger();
    EXPECT_EQ(opened, 1);

    // Today's rows are there; a click on one opens its heading.
    QListWidget* list = view->list();
    int callBob = -1;
    for (int i = 0; i < list->count(); ++i) {
        // Headings are plain items without a widget, so only rows are searched, by the text of
        // their labels.
        if (QWidget* w = list->itemWidget(list->item(i))) {
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("Call Bob")) callBob = i;
        }
    }
    ASSERT_GE(callBob, 0);
    const QRect at = list->visualItemRect(list->item(callBob));
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    ASSERT_TRUE(commands.jumpRequest());
    // Call Bob is the first heading in a.org, hence offset 0.
    EXPECT_EQ(commands.jumpRequest()->offset, 0);

    // An agenda with nothing in it says so, and only that.
    write("a.org", "* Notes\n");
    workspace->refresh();
    view->model().inputsChanged();
    view->model().refresh();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Nothing scheduled"));
}

TEST_F(Sidebar, ATimeRangeShrinksToFitTheGutterWhole) {
    write("b.org", "* Meeting\n  <2024-03-13 Wed 14:00-15:00>\n");
    auto owner = std::make_unique<AgendaSidebarView>(
        fresh(), [] { return true; }, [](bool) {}, [] {});
    AgendaSidebarView* view = owner.get();
    view->resize(260, 600);
    view->show();
    workspace->refresh();
    view->model().inputsChanged();
    view->model().refresh();
    QCoreApplication::processEvents();
    QStringList gutters;
    QListWidget* list = view->list();
    for (int i = 0; i < list->count(); ++i) {
        QWidget* w = list->itemWidget(list->item(i));
        if (!w) continue;
        for (QLabel* l : w->findChildren<QLabel*>()) {
            // A label whose minimum and maximum width agree has a fixed width, which tells the
            // gutter from the labels beside it.
            if (l->minimumWidth() != l->maximumWidth()) continue; // only the gutter is fixed
            gutters << l->text();
            // Measured with the label's own font, so a font made smaller for a long text is taken
            // into account.
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        }
    }
    // The range has to be there in full, not shortened, while single times such as 09:00 keep
    // their place.
    EXPECT_TRUE(gutters.contains(QStringLiteral("14:00\u201315:00"))) << gutters.join(u',').toStdString();
    EXPECT_TRUE(gutters.contains(QStringLiteral("09:00")));
}

// What the list shows, item by item: a heading's text, else the texts of the
// row's line widget and where a click on it leads.
std::vector<std::string> drawnItems(AgendaSidebarView& view, AppCommands& commands) {
    // Lets pending updates reach the list before it is read.
    QCoreApplication::processEvents();
    QListWidget* list = view.list();
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        QString entry = item->text() + QLatin1Char('|') + item->data(Qt::UserRole).toString();
        if (QWidget* w = list->itemWidget(item)) {
            for (QLabel* l : w->findChildren<QLabel*>())
                entry += QLatin1Char('|') + l->text();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            // The offset is part of the text, so two lists that look alike but lead to different
            // places compare as different. -1 means no jump has been requested.
            entry += QStringLiteral("|@%1").arg(commands.jumpRequest() ? commands.jumpRequest()->offset : -1);
        }
        out.push_back(entry.toStdString());
    }
    return out;
}

TEST_F(Sidebar, APublicationChangesOnlyTheLinesThatReadDifferentlyAndEndsAsARebuild) {
    auto owner = std::make_unique<AgendaSidebarView>(
        fresh(), [] { return true; }, [](bool) {}, [] {});
    AgendaSidebarView& view = *owner;
    view.resize(260, 900);
    view.show();
    QListWidget* list = view.list();
    // Returns the first row widget with a label of exactly this text, or null when no row has one.
    const auto widgetOf = [&](const QString& title) -> QWidget* {
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* w = list->itemWidget(list->item(i)))
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (l->text() == title) return w;
        return nullptr;
    };
    const std::string water = "* TODO Water plants\n  SCHEDULED: <2024-03-13 Wed 08:00>\n";
    struct Step {
        const char* what;
        std::string text;
        bool keepsCallBob;
    };
    // The water entry is 56 characters long, so in the first step Call Bob's heading moves from
    // offset 0 to 56. Its widget has to stay the same object while a click on it leads to the new
    // place.
    const Step steps[] = {
        {"a row above the others, which move down the file", water + threeEntries, true},
        {"a title changes",
         water + "* TODO Call Bob\n  SCHEDULED: <2024-03-13 Wed 09:00>\n"
                 "* TODO Write the report\n  SCHEDULED: <2024-03-13 Wed 11:00>\n"
                 "* TODO Pay rent\n  DEADLINE: <2024-03-10 Sun>\n",
         true},
        {"a row and a section go", "* TODO Call Bob\n  SCHEDULED: <2024-03-14 Thu 09:00>\n", false},
        {"nothing is left", "* Notes\n", false},
        {"everything comes back", threeEntries, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QCoreApplication::processEvents();
        // Looked up again at each step, because the step before ended with a rebuild that may have
        // replaced the widgets.
        QWidget* const callBob = widgetOf(QStringLiteral("Call Bob"));
        if (step.keepsCallBob) {
            ASSERT_NE(callBob, nullptr);
        }
        write("a.org", step.text);
        workspace->refresh();
        view.model().inputsChanged();
        view.model().refresh();
        const std::vector<std::string> inPlace = drawnItems(view, commands);
        if (step.keepsCallBob) {
            EXPECT_EQ(widgetOf(QStringLiteral("Call Bob")), callBob);
        }
        // Comes after the pointer check, which is about the update in place. The rebuilt list then
        // serves as the reference for what that update should have left.
        view.rebuild();
        EXPECT_EQ(inPlace, drawnItems(view, commands));
    }
}

} // namespace
} // namespace quivane
