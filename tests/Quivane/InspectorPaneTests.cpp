/*
 * Exercises the side pane that totals clocked time by heading and shows the file's column view.
 * Inspector opens a file in a running program, shows the pane and pins its clock, so the sums do
 * not depend on the day of the run. Other tests call summarize, bounds and total directly, with no
 * window. The refreshes count is compared before and after a change to tell whether the pane
 * recomputed, and how often. Settings and edits reach the pane through the event loop, which is
 * why settle or until stands between a change and its check.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QAbstractButton>
#include <QStackedWidget>
#include <QTableView>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/InspectorPane.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
using Span = InspectorPane::Span;

// Monday 14 December 2026, 12:00 UTC.
Instant noon() {
    return Instant(std::chrono::milliseconds(1797249600000));
}

// Plans has 30 + 45 = 75 minutes and the untitled heading 10. Old's finished clock begins on
// Sunday, the day before noon()'s Monday, and its second clock has no end, so that one adds to no
// total.
const std::string clocks = "* Plans\n"
                           ":LOGBOOK:\n"
                           "CLOCK: [2026-12-14 Mon 09:00]--[2026-12-14 Mon 09:30] =>  0:30\n"
                           "CLOCK: [2026-12-14 Mon 10:00]--[2026-12-14 Mon 10:45] =>  0:45\n"
                           ":END:\n"
                           "* \n"
                           "CLOCK: [2026-12-14 Mon 11:00]--[2026-12-14 Mon 11:10] =>  0:10\n"
                           "* COMMENT Old\n"
                           "CLOCK: [2026-12-13 Sun 23:30]--[2026-12-14 Mon 00:30] =>  1:00\n"
                           "CLOCK: [2026-12-14 Mon 11:30]\n";

// What the clock tab lists, one "heading minutes" text a row.
QStringList clockRows(const InspectorPane& pane) {
    QStringList out;
    const QAbstractItemModel* model = pane.clockTable()->model();
    // The Total line is a row of the model too, so expected lists end with it.
    for (int r = 0; r < model->rowCount(); ++r) {
        out << model->index(r, 0).data().toString() + QLatin1Char(' ') + model->index(r, 1).data().toString();
    }
    return out;
}

QString shownPage(const QStackedWidget* pages) {
    return pages->currentWidget()->objectName();
}

// Holds the program and a pane pointer borrowed from its window. The file is written and opened
// before the pane is shown, and the constructor waits for a first refresh so that tests start from
// a filled pane.
struct Inspector {
    Program p;
    InspectorPane* pane = nullptr;

    explicit Inspector(const std::string& name = "notes/clock.org", const std::string& text = clocks) {
        p.write(name, text);
        p.open(name);
        // The command toggles, so this shows the pane only because it starts hidden.
        p.window->perform(u"app.toggle-inspector");
        pane = p.window->inspector();
        // The function itself is handed over, not its result, and UTC keeps day limits independent
        // of the machine's time zone.
        pane->setClock(noon, CalendarContext::utc());
        until([this] { return pane->isVisible() && pane->refreshes() > 0; });
    }
    // Runs a few turns of the event loop without a condition. It suits checks that nothing
    // happened or that a count is exact, where until would have nothing to wait for.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

TEST(InspectorPane, TheClockTabSumsEachHeadingForTheSpan) {
    Inspector s;
    ASSERT_TRUE(s.pane->isVisible());
    EXPECT_EQ(s.pane->width(), 340);
    EXPECT_TRUE(s.p.app->settings().boolean("inspectorShown").value_or(false));
    QTest::mouseClick(s.pane->findChild<QAbstractButton*>("clockTab"), Qt::LeftButton);
    s.settle();
    EXPECT_EQ(s.p.app->settings().string("inspectorTab"), u"Clock");
    EXPECT_EQ(s.pane->span(), Span::week);
    // Also the expected list for the week: noon() is a Monday, so the week so far is that one day.
    // Old's clock runs half an hour into Monday but is left out whole, because it began on Sunday.
    const QStringList today = {"Plans 1:15", "(untitled) 0:10", "Total 1:25"};
    EXPECT_EQ(clockRows(*s.pane), today);
    QTest::mouseClick(s.pane->findChild<QAbstractButton*>("span Today"), Qt::LeftButton);
    s.settle();
    EXPECT_EQ(s.p.app->settings().string("inspectorClockSpan"), u"Today");
    EXPECT_EQ(clockRows(*s.pane), today);
    QTest::mouseClick(s.pane->findChild<QAbstractButton*>("span All"), Qt::LeftButton);
    s.settle();
    // Without bounds Old's hour joins in, and 1:25 becomes 2:25. The COMMENT mark is not part of
    // the heading shown.
    EXPECT_EQ(clockRows(*s.pane), (QStringList{"Plans 1:15", "(untitled) 0:10", "Old 1:00", "Total 2:25"}));

    // A click on a row shows its heading.
    const QModelIndex old = s.pane->clockTable()->model()->index(2, 0);
    QTest::mouseClick(s.pane->clockTable()->viewport(), Qt::LeftButton, {},
                      s.pane->clockTable()->visualRect(old).center());
    // The caret is compared in UTF-16 units, so the offset is looked up in the converted text.
    const std::int64_t start = static_cast<std::int64_t>(utf8ToUtf16(clocks).find(u"* COMMENT Old"));
    EXPECT_TRUE(until([&] { return s.p.caret() == start; }));
    // The caret's heading is semibold.
    EXPECT_TRUE(until([&] {
        return s.pane->clockTable()->model()->index(2, 0).data(Qt::FontRole).value<QFont>().weight() ==
               QFont::DemiBold;
    }));

    // A stored span that names none reads as this week.
    s.p.app->settings().set("inspectorClockSpan", std::u16string(u"Fortnight"));
    s.settle();
    EXPECT_EQ(s.pane->span(), Span::week);
    EXPECT_TRUE(s.pane->findChild<QAbstractButton*>("span This Week")->isChecked());
    EXPECT_EQ(clockRows(*s.pane), today);

    // Hiding it again.
    s.p.window->perform(u"app.toggle-inspector");
    EXPECT_FALSE(s.pane->isVisible());
}

TEST(InspectorPane, TheColumnsTabShowsTheFileOrTheSubtreeAtTheCaret) {
    Inspector s("notes/plan.org", "#+COLUMNS: %ITEM %EFFORT\n* Top\n** Middle\n*** Plan\n:PROPERTIES:\n"
                                  ":EFFORT: 0:30\n:END:\n* Other\n");
    ASSERT_TRUE(s.pane->columns());
    // This pointer is read again after each change of scope, so the pane has to refill the same
    // model rather than put a new one in its place.
    const QAbstractItemModel* model = s.pane->columnsTable()->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(2, 0).data().toString(), "*** Plan");
    EXPECT_EQ(model->index(2, 1).data().toString(), "0:30");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "EFFORT");

    // Subtree scope follows the caret's heading; a move within it recomputes nothing.
    s.p.clickAt(static_cast<std::int64_t>(std::string("#+COLUMNS: %ITEM %EFFORT\n* Top\n** Mid").size()));
    QTest::mouseClick(s.pane->findChild<QAbstractButton*>("subtreeScope"), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return model->rowCount() == 2; }));
    const int refreshes = s.pane->refreshes();
    s.p.key(Qt::Key_Right);
    s.settle();
    EXPECT_EQ(s.pane->refreshes(), refreshes);
    // Leaves Middle's line downwards for a heading without children, whose subtree is a single
    // row.
    s.p.keys("C-e <down> <down>");
    EXPECT_TRUE(until([&] { return model->rowCount() == 1; }));
    // False means the whole file, so all four headings return.
    s.p.app->settings().set("inspectorColumnsScope", false);
    EXPECT_TRUE(until([&] { return model->rowCount() == 4; }));
}

TEST(InspectorPane, ChangesInOneTurnAreComputedOnce) {
    Inspector s;
    const int before = s.pane->refreshes();
    SettingsStore& settings = s.p.app->settings();
    settings.set("inspectorClockSpan", std::u16string(u"Today"));
    settings.set("inspectorClockSpan", std::u16string(u"All"));
    settings.set("inspectorColumnsScope", true);
    s.settle();
    // The three settings were written without returning to the event loop. A refresh for each of
    // them would give before + 3.
    EXPECT_EQ(s.pane->refreshes(), before + 1);
    // Each edit recomputes.
    s.p.type("x");
    EXPECT_TRUE(until([&] { return s.pane->refreshes() == before + 2; }));
}

// The pane keeps the rows of sections an edit left alone; after typing,
// new headings and deleted ones it shows what a fresh capture shows.
TEST(InspectorPane, EditsShowWhatAFreshSummaryShows) {
    for (const std::string nl : {"\n", "\r\n"}) {
        // Efforts and clock times are summed up the tree, so an edit under Draft also changes the
        // row of its parent Plans. Rows kept from before the edit must not hide that.
        std::string text = "#+COLUMNS: %ITEM %EFFORT{:} %CLOCKSUM\n* Plans\n** Draft\n:PROPERTIES:\n"
                           ":EFFORT: 0:30\n:END:\n"
                           "CLOCK: [2026-12-14 Mon 09:00]--[2026-12-14 Mon 09:30] =>  0:30\n* Later\n";
        // Runs only for the CR LF round. Inserting at the line feed pushes it one place on, so the
        // search resumes two further: in "a\nb" the feed at 1 moves to 2 and the next search
        // starts at 3. A step of one would find the same feed forever.
        for (std::size_t at = 0; nl.size() == 2 && (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.insert(at, "\r");
        Inspector s("notes/edited.org", text);
        // Summarizes the document as it is now from nothing, with the pane's span and the same
        // fixed clock, so a difference can only come from what the pane carried over. The step's
        // name goes into each failure message.
        const auto expectFresh = [&](const char* step) {
            const std::optional<DocumentState> document = s.p.window->controller()->document().document();
            ASSERT_TRUE(document) << step;
            const InspectorPane::Summary fresh = InspectorPane::summarize(
                *document, std::nullopt, false, s.pane->span(), noon(), CalendarContext::utc());
            ASSERT_TRUE(s.pane->columns() && fresh.columns) << step;
            EXPECT_EQ(*s.pane->columns(), *fresh.columns) << step;
            EXPECT_EQ(s.pane->clocked(), fresh.clocked) << step;
        };
        const auto typed = [&](const std::string& keys, const char* step) {
            const int before = s.pane->refreshes();
            s.p.type(keys);
            // Waits for any higher count instead of an exact one, as several typed keys may share
            // a refresh.
            ASSERT_TRUE(until([&] { return s.pane->refreshes() > before; })) << step;
            expectFresh(step);
        };
        expectFresh("opened");
        // Five is the length of "Draft", so the caret lands at the end of the title and the next
        // key makes it "Drafts".
        s.p.clickAt(static_cast<std::int64_t>(text.find("Draft") + 5));
        typed("s", "typing in a heading");
        s.p.keys("C-e");
        s.p.key(Qt::Key_Return);
        typed("** New", "a heading inserted");
        // Plans, Drafts, New and Later.
        EXPECT_EQ(s.pane->columns()->rows.size(), 4u);
        s.p.key(Qt::Key_Return);
        typed("CLOCK: [2026-12-14 Mon 11:00]--[2026-12-14 Mon 11:20] =>  0:20", "a clock line added");
        const int before = s.pane->refreshes();
        // As in Emacs, the first C-k empties the line and the second removes its line break. This
        // takes out the clock line, then goes up and does the same to the New heading, leaving
        // three rows.
        s.p.keys("C-a C-k C-k C-p C-a C-k C-k");
        ASSERT_TRUE(until([&] { return s.pane->refreshes() > before; }));
        // The first refresh may cover only some of these kills, so the rest is given time before
        // comparing.
        s.settle();
        expectFresh("both lines deleted");
        EXPECT_EQ(s.pane->columns()->rows.size(), 3u);
        // Switched off, it keeps nothing; switched on, it captures afresh.
        s.p.window->perform(u"app.toggle-inspector");
        EXPECT_FALSE(s.pane->columns());
        // Read while the pane is hidden, so a higher count afterwards comes from showing it again.
        const int hidden = s.pane->refreshes();
        s.p.window->perform(u"app.toggle-inspector");
        ASSERT_TRUE(until([&] { return s.pane->refreshes() > hidden; }));
        expectFresh("shown again");
    }
}

TEST(InspectorPane, AFileThatIsNotOrgShowsBothEmptyStates) {
    // In an Org file this heading and clock line would fill both tabs, so the empty result comes
    // from the kind of file and not from its text.
    Inspector s("notes/notes.md",
                "* Plans\nCLOCK: [2026-12-14 Mon 09:00]--[2026-12-14 Mon 09:30] =>  0:30\n");
    EXPECT_FALSE(s.pane->columns());
    EXPECT_TRUE(s.pane->clocked().empty());
    // A page of a stacked widget has the stack as its parent, so the table leads to the widget
    // that says which page is in front.
    EXPECT_EQ(shownPage(qobject_cast<QStackedWidget*>(s.pane->columnsTable()->parentWidget())), "noEntries");
    EXPECT_EQ(shownPage(qobject_cast<QStackedWidget*>(s.pane->clockTable()->parentWidget())),
              "noClockedTime");
}

TEST(InspectorPane, ClockHeadingsAreReadWithTheBuiltInSettings) {
    const std::string text = "* WAIT Call\nCLOCK: [2026-12-14 Mon 09:00]--[2026-12-14 Mon 09:30] =>  0:30\n"
                             "* TODO Write\nCLOCK: [2026-12-14 Mon 10:00]--[2026-12-14 Mon 10:15] =>  0:15\n";
    const std::optional<OrgSettings> user = OrgSettings::defaults().withTodoKeywords(u"TODO WAIT | DONE");
    ASSERT_TRUE(user);
    // The user's own keywords don't reach the clock list, whichever
    // settings the file was opened with.
    for (const OrgSettings& defaults : {OrgSettings::defaults(), *user}) {
        const DocumentState document(std::vector<std::uint8_t>(text.begin(), text.end()), defaults);
        const InspectorPane::Summary summary = InspectorPane::summarize(
            document, std::nullopt, false, Span::all, noon(), CalendarContext::utc());
        ASSERT_EQ(summary.clocked.size(), 2u);
        EXPECT_EQ(summary.clocked[0].heading, u"WAIT Call");
        EXPECT_EQ(summary.clocked[1].heading, u"Write");
        EXPECT_EQ(summary.clocked[1].minutes, 15);
    }
}

// Settings that only change how lists, inheritance or deadlines are read
// leave every heading as the built-in settings read it.
TEST(InspectorPane, SettingsThatLeaveHeadingsAloneReadClocksTheSame) {
    // Lines such as "a. first" and "A. item" are list items only when alphabetical bullets are
    // allowed, while "* a. Letters" is a heading either way. Sub has no clock, so two headings are
    // expected.
    const std::string text = "* TODO Plans\na. first\nb. second\n"
                             "CLOCK: [2026-12-14 Mon 09:00]--[2026-12-14 Mon 09:30] =>  0:30\n"
                             "  c) third\n** [#A] Sub :x:\n* a. Letters\nA. item\n"
                             "CLOCK: [2026-12-14 Mon 10:00]--[2026-12-14 Mon 10:15] =>  0:15\n";
    OrgSettings lists = OrgSettings::defaults();
    // Flipped rather than set, so it differs from the built-in value whichever that is.
    lists.listAllowAlphabetical = !lists.listAllowAlphabetical;
    OrgSettings inheriting = OrgSettings::defaults();
    inheriting.propertyInheritance = SemanticSettings::PropertyInheritance::all();
    inheriting.tagInheritance = SemanticSettings::TagInheritance::none();
    inheriting.deadlineWarningDays = 3;
    const std::u16string text16 = utf8ToUtf16(text);
    // Taken straight from the clock report with built-in settings and no bounds, so the
    // expectation does not pass through summarize.
    const std::vector<ClockReport::HeadingTotal> expected = ClockReport::byHeading(
        ClockReport::entries(text16, OrgSettings::defaults()), std::nullopt, std::nullopt);
    // Keeps the comparisons below from passing on two empty lists.
    ASSERT_EQ(expected.size(), 2u);
    for (const OrgSettings& defaults : {lists, inheriting}) {
        const DocumentState document(std::vector<std::uint8_t>(text.begin(), text.end()), defaults);
        EXPECT_EQ(
            InspectorPane::summarize(document, std::nullopt, false, Span::all, noon(), CalendarContext::utc())
                .clocked,
            expected);
    }
}

TEST(InspectorPane, SpanBoundsAndTotals) {
    const CalendarContext utc = CalendarContext::utc();
    // Sunday 20 December 2026 counts from Monday the 14th.
    const Instant sunday = noon() + std::chrono::days(6);
    // A week runs from Monday up to the day of the given instant, so on a Monday both bounds are
    // the same day.
    EXPECT_EQ(InspectorPane::bounds(Span::week, sunday, utc),
              (InspectorPane::Bounds{u"2026-12-14", u"2026-12-20"}));
    EXPECT_EQ(InspectorPane::bounds(Span::week, noon(), utc),
              (InspectorPane::Bounds{u"2026-12-14", u"2026-12-14"}));
    EXPECT_EQ(InspectorPane::bounds(Span::today, noon(), utc),
              (InspectorPane::Bounds{u"2026-12-14", u"2026-12-14"}));
    EXPECT_EQ(InspectorPane::bounds(Span::all, noon(), utc), InspectorPane::Bounds{});
    // In Auckland noon UTC is already the next day.
    const std::optional<CalendarContext> auckland = CalendarContext::inZone(u"Pacific/Auckland");
    ASSERT_TRUE(auckland);
    // Auckland is 13 hours ahead of UTC in December, so noon there is 01:00 on the 15th.
    EXPECT_EQ(InspectorPane::bounds(Span::today, noon(), *auckland).to, u"2026-12-15");

    // The first two rows add up to the maximum less 5, which leaves no room for the 20 of the
    // third.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 10;
    // The row that would overflow the sum is left out.
    EXPECT_EQ(InspectorPane::total({{0, u"a", 5}, {1, u"b", big}, {2, u"c", 20}}), big + 5);
}

} // namespace
} // namespace quivane
