/*
 * Drives an agenda view through a fixture whose clock and timers move only when a test moves them,
 * and checks its settings, refreshes, lines and selection. Settings and document edits feed a
 * refresh key; a changed key starts a 150 ms wait, and the refresh after it rebuilds the agenda
 * from which the lines are read. Line ids are positions: day number and index for day rows, the
 * same with an "o" before the index for overdue rows, and "list:" with an index for undated lists.
 * Selection is stored as such an id, so several tests check what happens to it when lines go away.
 */
#include <QSignalSpy>

#include "OrgCore/Agenda/Days.h"
#include "tests/Quivane/Agenda/AgendaTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

TEST_F(AgendaFixture, AnEmptyStoreReadsTheDefaults) {
    AgendaView& v = make();
    EXPECT_EQ(v.span(), 10);
    EXPECT_EQ(v.startOffset(), 0);
    EXPECT_EQ(u8(v.startOnWeekdayText()), "1");
    EXPECT_FALSE(v.includeSubfolders());
    EXPECT_FALSE(v.showAllDates());
    EXPECT_FALSE(v.calendarEventsOn());
    EXPECT_FALSE(v.remindersOn());
    EXPECT_TRUE(v.useTimeGrid());
    EXPECT_TRUE(v.showCurrentTime());
    EXPECT_TRUE(v.overdueShown());
    EXPECT_TRUE(v.remindersEnabled());
    EXPECT_EQ(u8(v.prefixAgenda()), " %i %-12:c%?-12t% s");
    EXPECT_EQ(u8(v.prefixTodo()), " %i %-12:c");
    EXPECT_EQ(u8(v.prefixTags()), " %i %-12:c");
    const AgendaView::RefreshKey key = v.refreshKey();
    // This slot of the key joins two flags in one text. The first follows agendaUseTimeGrid, as
    // the burst test shows when it turns to "false true".
    EXPECT_EQ(u8(key.settings[6]), "true true");
    EXPECT_TRUE(key.calendars.empty());
    EXPECT_EQ(u8(v.viewName()), "Agenda");

    // The whole text must be digits with at most one plus sign in front. Trailing letters, a
    // doubled or lone plus, a minus and an empty text give no weekday, which differs from "0", a
    // valid value.
    const std::pair<const char16_t*, std::optional<int>> weekdays[] = {{u"+3", 3},
                                                                       {u"3", 3},
                                                                       {u"0", 0},
                                                                       {u"Mon", std::nullopt},
                                                                       {u"", std::nullopt},
                                                                       {u"3x", std::nullopt},
                                                                       {u"++3", std::nullopt},
                                                                       {u"+", std::nullopt},
                                                                       {u"-1", std::nullopt}};
    for (const auto& [text, expected] : weekdays)
        EXPECT_EQ(AgendaView::weekday(text), expected) << u8(text);
}

TEST_F(AgendaFixture, ABurstOfChangesRefreshesOnce150msAfterTheLast) {
    AgendaView& v = make();
    // Opening refreshes at once, and nothing more follows.
    v.appear();
    EXPECT_EQ(v.refreshes(), 1);
    timers->advance(1000);
    EXPECT_EQ(v.refreshes(), 1);
    // Three settings changes 50 ms apart: one refresh, 150 ms after the third.
    store.set("agendaSpan", std::int64_t(7));
    timers->advance(50);
    store.set("agendaUseTimeGrid", false);
    // The key reads the store at once, while the refresh that will use the new value is still
    // waiting.
    EXPECT_EQ(u8(v.refreshKey().settings[6]), "false true");
    timers->advance(50);
    store.set("agendaSpan", std::int64_t(5));
    // The changes fall at 0, 50 and 100 ms, so this stops at 249 and the next step reaches 250,
    // which is 100 + 150. Had the wait not been restarted by each change, a refresh would already
    // have run at 150.
    timers->advance(149);
    EXPECT_EQ(v.refreshes(), 1);
    timers->advance(1);
    EXPECT_EQ(v.refreshes(), 2);
    // The refresh works with the values current when it runs: the span is 5, and the 7 set in
    // between was never used.
    EXPECT_EQ(v.agenda().span(), 5);
    // A value set back to what the running key holds starts nothing new.
    store.set("agendaSpan", std::int64_t(5));
    timers->advance(1000);
    EXPECT_EQ(v.refreshes(), 2);
    // An edit of the focused document refreshes too.
    session.focused()->setEditVersion(session.focused()->editVersion() + 1);
    timers->advance(150);
    EXPECT_EQ(v.refreshes(), 3);
}

TEST_F(AgendaFixture, CalendarAccessIsAskedBeforeReminderAccessAndOnlyForDatedViews) {
    AgendaView& v = make();
    std::vector<std::string> asked;
    // Access is refused on purpose. The reminder question still follows the calendar one, so one
    // refusal does not end the sequence, and the agenda is left without calendar events.
    v.requestAccess = [&](bool reminders) {
        asked.push_back(reminders ? "reminders" : "calendar");
        return false;
    };
    store.set("calendarEvents", true);
    store.set("agendaReminders", true);
    EXPECT_EQ(v.refreshKey().calendars.size(), 3u);
    v.refresh();
    EXPECT_EQ(asked, (std::vector<std::string>{"calendar", "reminders"}));
    EXPECT_EQ(v.agenda().calendarEvents(), nullptr);
    asked.clear();
    v.agenda().setMode(AgendaMode::todo());
    v.refresh();
    EXPECT_TRUE(asked.empty());
}

TEST_F(AgendaFixture, CrossingMidnightRaisesTheTickOnce) {
    // The clock is set before the view is shown, so that the view first reads 23:59:30 and lies
    // half a minute before the change of day.
    now = *berlin.instant(2024, 3, 13, 23, 59) + std::chrono::seconds(30);
    AgendaView& v = shown();
    ASSERT_EQ(v.agenda().today(), Days::absolute(2024, 3, 13));
    QSignalSpy minutes(&v, &AgendaView::nowChanged);
    // The clock moves before the timers, because a timer callback reads the clock when it fires
    // and would otherwise see the old time.
    const auto pass = [&](int seconds) {
        now += std::chrono::seconds(seconds);
        timers->advance(seconds * 1000);
    };
    pass(30); // 00:00:00
    EXPECT_EQ(minutes.count(), 1);
    EXPECT_EQ(v.tick(), 1);
    EXPECT_EQ(v.now(), now);
    // One second is more than the 150 ms wait, so the refresh has run and the agenda stands on 14
    // March.
    pass(1); // the refresh onto the new day
    EXPECT_EQ(v.agenda().today(), Days::absolute(2024, 3, 14));
    pass(59);
    pass(60);
    // Minute signals came at 00:00, 00:01 and 00:02, while the tick rose only at the first: it
    // counts changes of day, not minutes.
    EXPECT_EQ(minutes.count(), 3);
    EXPECT_EQ(v.tick(), 1);
}

// A view of days looks a line up and steps in its day groups rather than in
// a copy of all its lines: what it finds is what the lines list, overdue
// rows hidden or shown, and ids the lines never write find nothing.
TEST_F(AgendaFixture, LinesFoundByIdAreTheListedLines) {
    write("a.org", std::string(threeEntries) + "* TODO Plan trip\n  SCHEDULED: <2024-03-14 Thu 08:00>\n"
                                               "* TODO Book hotel\n  SCHEDULED: <2024-03-14 Thu>\n"
                                               "* TODO Old bill\n  DEADLINE: <2024-03-08 Fri>\n"
                                               "* TODO Water plants\n  SCHEDULED: <2024-03-15 Fri 18:00>\n");
    AgendaView& v = shown();
    for (const bool overdue : {true, false}) {
        v.setOverdueShown(overdue);
        const std::vector<AgendaView::Line> lines = v.lines();
        // The file holds two overdue entries, Pay rent and Old bill, and five that fall on days of
        // the span. Folding the overdue section therefore takes seven lines down to five.
        ASSERT_EQ(lines.size(), overdue ? 7u : 5u);
        // With no selection the first step lands on the first line, so the loop below meets every
        // line once and in order.
        v.setSelection(std::nullopt);
        for (const AgendaView::Line& l : lines) {
            EXPECT_EQ(v.line(l.id), l) << u8(l.id);
            v.step(1);
            EXPECT_EQ(v.selection(), l.id);
        }
        v.step(1);
        EXPECT_EQ(v.selection(), lines.back().id);
        // From the last line, at index size - 1, three steps back lead to size - 4: index 3 of
        // seven lines, index 1 of five.
        v.step(-3);
        EXPECT_EQ(v.selection(), lines[lines.size() - 4].id);
    }
    // The loop ended with overdue rows hidden, so even "o0" finds nothing here. The lookup has to
    // parse strictly: a leading zero as in "01", or trailing text as in "1x", would otherwise
    // reach a real row under an id that no line carries.
    for (const char16_t* id : {u"738958:o0", u"738958:01", u"738958:2", u"738958:", u"738958:o", u"738958",
                               u"738959:-1", u"738957:0", u"0738958:0", u"738958:1x", u"", u":0"})
        EXPECT_FALSE(v.line(id)) << u8(id);
    v.setOverdueShown(true);
    EXPECT_TRUE(v.line(u"738958:o1"));
    EXPECT_FALSE(v.line(u"738958:o2"));
}

TEST_F(AgendaFixture, LinesOfTheDatedAgendaAndStepping) {
    AgendaView& v = shown();
    const std::int64_t today = Days::absolute(2024, 3, 13);
    // The ids below spell out the day number, so the test stops here if the calendar arithmetic
    // ever gives another one.
    ASSERT_EQ(today, 738958);
    const std::vector<AgendaView::Line> lines = v.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(u8(lines[0].id), "738958:o0");
    EXPECT_EQ(u8(lines[0].row.title), "Pay rent");
    EXPECT_EQ(u8(lines[0].row.gutter), "3d late");
    EXPECT_EQ(u8(lines[1].id), "738958:0");
    EXPECT_EQ(u8(lines[1].row.gutter), "09:00");
    EXPECT_EQ(u8(lines[2].id), "738958:1");
    EXPECT_EQ(u8(lines[2].row.gutter), "11:00");
    // The id says where a row stands, while the key is built from the row's own id with the day in
    // front.
    EXPECT_EQ(u8(*lines[1].key), "738958:" + u8(lines[1].row.id));
    EXPECT_EQ(u8(v.line(u"738958:1")->row.title), "Write report");
    EXPECT_FALSE(v.line(u"738958:9"));

    // Nothing selected: +1 selects the first line, -1 and 0 the last; steps stop at the ends.
    v.step(1);
    EXPECT_EQ(u8(*v.selection()), "738958:o0");
    v.step(-5);
    EXPECT_EQ(u8(*v.selection()), "738958:o0");
    v.step(10);
    EXPECT_EQ(u8(*v.selection()), "738958:1");
    // A selection that names no listed line is treated like none at all, so stepping back takes
    // the last line instead of failing.
    v.setSelection(u"gone");
    v.step(-1);
    EXPECT_EQ(u8(*v.selection()), "738958:1");
    v.setSelection(std::nullopt);
    v.step(0);
    EXPECT_EQ(u8(*v.selection()), "738958:1");

    // Folding keeps a day row's selection and the ordinary ids; an overdue selection goes.
    v.toggleOverdue();
    EXPECT_FALSE(v.overdueShown());
    EXPECT_EQ(u8(*v.selection()), "738958:1");
    EXPECT_EQ(u8(v.lines().front().id), "738958:0");
    // The section is opened again first so that the overdue row exists when it is selected;
    // folding then removes that row and clears the selection with it. Day rows keep their ids
    // throughout because overdue rows are numbered separately.
    v.toggleOverdue();
    v.setSelection(u"738958:o0");
    v.toggleOverdue();
    EXPECT_FALSE(v.selection());
}

TEST_F(AgendaFixture, ListLinesFollowTheFilterAndStepDoesNothingWithoutLines) {
    write("a.org", "* TODO First\n* TODO Second :skip:\n* TODO Third\n");
    AgendaView& v = make();
    v.agenda().setMode(AgendaMode::todo());
    shown();
    AgendaFilter filter;
    filter.tags.push_back(u"-skip");
    v.setFilter(filter);
    const std::vector<AgendaView::Line> lines = v.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(u8(lines[0].id), "list:0");
    // Places are counted after filtering: "Third" is the third entry of the file but gets index 1,
    // because the entry tagged skip is gone. Rows of a list have no day and so no key.
    EXPECT_EQ(u8(lines[1].id), "list:1");
    EXPECT_EQ(u8(lines[1].row.title), "Third");
    EXPECT_FALSE(lines[0].key);

    write("a.org", "");
    workspace->refresh();
    v.agenda().setMode(AgendaMode::agenda());
    timers->advance(150);
    EXPECT_TRUE(v.lines().empty());
    v.setSelection(std::nullopt);
    // With no lines there is nothing to clamp to, so a step in either direction must leave the
    // selection empty.
    v.step(1);
    v.step(-1);
    EXPECT_FALSE(v.selection());
}

TEST_F(AgendaFixture, MatchAndSearchNames) {
    AgendaView& v = make();
    const std::pair<const char16_t*, std::pair<bool, bool>> names[] = {
        {u"Match\u2026", {true, false}},  {u"TODO Match\u2026", {true, false}},
        {u"Search\u2026", {false, true}}, {u"TODO Search\u2026", {false, true}},
        {u"Match...", {false, false}},    {u"Match", {false, false}},
        {u"match\u2026", {false, false}}};
    for (const auto& [name, expected] : names) {
        v.setViewName(name);
        EXPECT_EQ(std::pair(v.isMatch(), v.isSearch()), expected) << u8(name);
    }
}

} // namespace
} // namespace quivane
