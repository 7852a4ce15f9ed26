/*
 * Checks how agenda items and calendar events become display rows, and how rows are gathered into
 * one group per day. AgendaRow::fromItem and fromEvent make single rows. AgendaRows::groups builds
 * on such rows: it merges events in by time, sets overdue rows apart and turns grid and
 * current-time items into marks. Days are plain day numbers, and a time of day is hours times 100
 * plus minutes, so 9:30 is 930. The big-day and big-week tests compare with a result worked out
 * line by line, since their rows are made on several threads.
 */
#include <algorithm>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Agenda/AgendaRows.h"

using namespace quivane;
using Kind = AgendaItem::Kind;
using Status = AgendaRow::Status;

namespace {

// A fixed day instead of the clock's, so that results do not change from run to run. The other
// days are offsets from it.
constexpr std::int64_t today = 739324;

// The time is given twice, as a number for ordering and as the text it was written as, and a
// caller must keep the two in step: 900 goes with "9:00".
AgendaItem item(Kind kind, std::u16string text, std::optional<std::int64_t> planningDay = std::nullopt,
                std::optional<std::int64_t> timeOfDay = std::nullopt, std::u16string time = {}) {
    AgendaItem i;
    i.kind = kind;
    i.text = text;
    i.planningDay = planningDay;
    i.timeOfDay = timeOfDay;
    i.time = std::move(time);
    i.category = u"work";
    return i;
}

Instant at(const CalendarContext& c, std::int64_t day, std::int64_t hour, std::int64_t minute = 0) {
    Days::Date d = Days::date(day);
    // The calendar gives an optional, read here without a check, so callers must pass a time that
    // exists on that day in that zone.
    return *c.instant(d.year, d.month, d.day, hour, minute);
}

// Each event gets the same title, "Meeting", so tests tell events apart by id, by place or by
// their flags.
AgendaEvent event(std::u16string id, Instant start, Instant end, bool reminder = false, bool allDay = false) {
    AgendaEvent e;
    e.id = std::move(id);
    e.title = u"Meeting";
    e.calendarTitle = u"Work";
    e.start = start;
    e.end = end;
    e.isReminder = reminder;
    e.isAllDay = allDay;
    return e;
}

// A row with nothing but an id and a start, enough for the tests of ordering, numbering and the
// now line.
AgendaRow timedRow(std::u16string id, std::optional<std::int64_t> start) {
    AgendaRow r;
    r.id = std::move(id);
    r.start = start;
    return r;
}

} // namespace

TEST(AgendaRow, ItemLabelsTimesAndStatus) {
    struct Case {
        const char* name;
        AgendaItem item;
        std::int64_t day;
        std::u16string gutter;
        Status status;
        // Cases that leave these out expect a row without a start and an end.
        std::optional<std::int64_t> start, end;
    };
    // Planned for yesterday, so on today's list it is "1d ago". On another day the label is just
    // "Habit", while the status stays overdue.
    AgendaItem habit = item(Kind::scheduled, u"TODO Walk", today - 1);
    habit.habit = Habit{};
    // Being done beats being late for the status, but the label still counts the days: "3d late"
    // with status done.
    AgendaItem done = item(Kind::deadline, u"DONE Report", today - 3);
    done.isDone = true;
    // The late deadline has a time but no start: its label counts days, and it takes no place
    // among the timed rows. 20 days ahead shows as 2 whole weeks. A deadline for today has status
    // dueSoon, with or without a time. In "23:00-+1:15" the plus puts the end on the next day, so
    // the end is 115 + 2400 = 2515, which keeps it greater than the start, while the label shows
    // 01:15.
    Case cases[] = {
        {"late deadline, timed",
         item(Kind::deadline, u"TODO Pay", today - 3, 900, u"9:00"),
         today,
         u"3d late",
         Status::overdue,
         {},
         {}},
        {"deadline ahead", item(Kind::upcomingDeadline, u"TODO Pay", today + 20), today, u"Due in 2w",
         Status::dueSoon},
        {"deadline on its day", item(Kind::deadline, u"TODO Pay", today + 20), today + 20, u"Due",
         Status::normal},
        {"deadline today, timed", item(Kind::deadline, u"TODO Pay", today, 900, u"9:00"), today, u"09:00",
         Status::dueSoon, 900},
        {"deadline today", item(Kind::deadline, u"TODO Pay", today), today, u"Due today", Status::dueSoon},
        {"scheduled ten days back", item(Kind::pastScheduled, u"TODO Call", today - 10), today, u"10d ago",
         Status::overdue},
        {"scheduled on its day", item(Kind::scheduled, u"TODO Call", today + 2), today + 2, u"Scheduled",
         Status::normal},
        {"range", item(Kind::scheduled, u"TODO Talk", today, 1000, u"10:00-11:30"), today,
         u"10:00\u201311:30", Status::normal, 1000, 1130},
        {"past midnight", item(Kind::timestamp, u"Night", today, 2300, u"23:00-+1:15"), today,
         u"23:00\u201301:15", Status::normal, 2300, 2515},
        {"habit late", habit, today, u"1d ago", Status::overdue},
        {"habit elsewhere", habit, today + 1, u"Habit", Status::overdue},
        {"done late", done, today, u"3d late", Status::done},
        {"block day",
         [] {
             auto i = item(Kind::block, u"Trip", today);
             // The day count of a longer block comes in the extra text, with brackets and a
             // trailing space. The label takes out "2/5".
             i.extra = u"(2/5) ";
             return i;
         }(),
         today, u"Day 2/5", Status::normal},
        {"block", item(Kind::block, u"Trip", today), today, u"All day", Status::normal},
        {"todo", item(Kind::todo, u"TODO Buy"), today, u"", Status::normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AgendaRow> row = AgendaRow::fromItem(c.item, c.day, today);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->gutter, c.gutter);
        EXPECT_EQ(row->status, c.status);
        EXPECT_EQ(row->start, c.start);
        EXPECT_EQ(row->end, c.end);
        EXPECT_EQ(row->item, c.item);
        EXPECT_FALSE(row->event);
    }
    // Grid and current-time items give no row of their own. The groups keep them as marks between
    // the rows.
    EXPECT_FALSE(AgendaRow::fromItem(item(Kind::timeGrid, u""), today, today));
    EXPECT_FALSE(AgendaRow::fromItem(item(Kind::currentTime, u""), today, today));
}

TEST(AgendaRow, IdentityDetailAndFields) {
    AgendaItem buy = item(Kind::todo, u"TODO [#A] Buy milk [1/3]");
    buy.todo = u"TODO";
    std::optional<AgendaRow> row = AgendaRow::fromItem(buy, today, today);
    // The id joins its fields with the unit separator U+001F, which ordinary text is unlikely to
    // hold. An item without a file has an empty path, and missing numbers stand as -1. The last
    // field is the full text, not the shortened title.
    EXPECT_EQ(row->id, u"\u001f-1\u001f-1\u001ftodo\u001fTODO [#A] Buy milk [1/3]");
    // The keyword, the priority and the progress count are taken out of the title, and the latter
    // two come back as fields of their own.
    EXPECT_EQ(row->title, u"Buy milk");
    EXPECT_EQ(row->priority, u"A");
    EXPECT_EQ(row->progress, u"1/3");
    EXPECT_FALSE(row->icon);

    AgendaItem clock = item(Kind::clock, u"Write");
    // The detail is what stands in the first pair of brackets, trimmed of blanks and tabs. The
    // second pair is ignored.
    clock.extra = u"Clocked: ( \t0:45 ) later (x)";
    EXPECT_EQ(AgendaRow::fromItem(clock, today, today)->detail, u"0:45");
    // Brackets with nothing but blanks give no detail at all rather than an empty one.
    clock.extra = u"Clocked: (   )";
    EXPECT_EQ(AgendaRow::fromItem(clock, today, today)->detail, std::nullopt);
    AgendaItem located = item(Kind::upcomingDeadline, u"X");
    located.path = SharedText(u"/a.org");
    // Together with the path this fills the first two fields of the id, so equal text under two
    // headings gives two ids.
    located.headingOffset = 12;
    EXPECT_EQ(AgendaRow::fromItem(located, today, today)->id,
              u"/a.org\u001f12\u001f-1\u001fupcoming-deadline\u001fX");
}

TEST(AgendaRow, EventsAndReminders) {
    const CalendarContext utc = CalendarContext::utc();
    // Runs from 22:00 to 02:00 and so touches two days. The first day shows the start and has no
    // end, since the end is not on that day, and the second shows "Until 02:00".
    AgendaEvent night = event(u"n", at(utc, today, 22), at(utc, today + 1, 2));
    EXPECT_EQ(AgendaRow::fromEvent(night, today, utc).gutter, u"22:00");
    EXPECT_EQ(AgendaRow::fromEvent(night, today, utc).end, std::nullopt);
    EXPECT_EQ(AgendaRow::fromEvent(night, today + 1, utc).gutter, u"Until 02:00");
    EXPECT_EQ(AgendaRow::fromEvent(night, today, utc).id, u"event\u001fn");

    // An event that ends exactly at midnight does not reach into the next day: its first and last
    // day are both today, and the label can show the full range.
    AgendaEvent toMidnight = event(u"m", at(utc, today, 22), at(utc, today + 1, 0));
    EXPECT_EQ(toMidnight.days(utc), std::make_pair(today, today));
    EXPECT_EQ(AgendaRow::fromEvent(toMidnight, today, utc).gutter, u"22:00\u201300:00");

    // On a day that is neither the first nor the last, the event fills the whole day and shows no
    // time.
    AgendaEvent long3 = event(u"l", at(utc, today, 9), at(utc, today + 2, 9, 30));
    EXPECT_EQ(AgendaRow::fromEvent(long3, today + 1, utc).gutter, u"All day");
    EXPECT_EQ(AgendaRow::fromEvent(long3, today + 2, utc).gutter, u"Until 09:30");

    // A reminder marks a moment, so its start and end are the same. Unlike an event it can be
    // late, and then it gets its own day as planning day.
    AgendaEvent late = event(u"r", at(utc, today - 2, 9), at(utc, today - 2, 9), true);
    AgendaRow lateRow = AgendaRow::fromEvent(late, today, utc);
    EXPECT_EQ(lateRow.gutter, u"2d late");
    EXPECT_EQ(lateRow.status, Status::overdue);
    EXPECT_EQ(lateRow.planningDay, today - 2);
    // Events and reminders have different prefixes, so the same calendar id in both still gives
    // two row ids.
    EXPECT_EQ(lateRow.id, u"reminder\u001fr");
    AgendaRow due =
        AgendaRow::fromEvent(event(u"r", at(utc, today, 9, 5), at(utc, today, 9, 5), true), today, utc);
    EXPECT_EQ(due.gutter, u"09:05");
    EXPECT_EQ(due.start, 905);
    EXPECT_EQ(due.end, std::nullopt);
    // An all-day reminder has no time to show, so the label is a word and not "00:00".
    EXPECT_EQ(AgendaRow::fromEvent(event(u"r", at(utc, today, 0), at(utc, today, 0), true, true), today, utc)
                  .gutter,
              u"Reminder");
}

TEST(AgendaRows, MergeGridAndOverdue) {
    const CalendarContext utc = CalendarContext::utc();
    AgendaDay day;
    day.day = today;
    day.header = u"Today";
    // A grid line for 10:00. Its place in the item list matters, as the mark stays before the row
    // that follows it there.
    AgendaItem grid = item(Kind::timeGrid, u"", std::nullopt, 1000);
    // In the items' order: a timed row, the grid line, an untimed row, a late one, and the item
    // that asks for the now line.
    day.items = {item(Kind::scheduled, u"X", today, 930, u"9:30"), grid, item(Kind::scheduled, u"A", today),
                 item(Kind::deadline, u"Late", today - 2), item(Kind::currentTime, u"")};
    // One event for each way in: a timed one to merge among the rows, a late reminder for the
    // overdue list, and an all-day one that goes to the top.
    std::vector<AgendaEvent> events = {event(u"e", at(utc, today, 11), at(utc, today, 12)),
                                       event(u"r", at(utc, today - 2, 8), at(utc, today - 2, 8), true),
                                       event(u"a", at(utc, today, 0), at(utc, today + 1, 0), false, true)};
    auto groups = AgendaRows::groups({day}, events, today, false, utc);
    ASSERT_EQ(groups.size(), 1u);
    const AgendaDayGroup& g = groups[0];
    std::vector<std::u16string> titles;
    for (const AgendaRow& r : g.rows)
        titles.push_back(r.title);
    // The all-day event comes first, then X at 9:30, then the 11:00 event, which goes before A
    // because A has no time.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Meeting", u"X", u"Meeting", u"A"}));
    EXPECT_TRUE(g.rows[0].event && g.rows[0].event->isAllDay);
    ASSERT_EQ(g.overdue.size(), 2u); // the late item and the late reminder share planning day
    EXPECT_EQ(g.overdue[0].title, u"Late");
    EXPECT_TRUE(g.overdue[1].isEvent());
    // The grid mark stood before A, the second item row; the 11:00 event went in between.
    EXPECT_EQ(g.grid, (std::vector<AgendaDayGroup::GridLine>{{3, 1000}}));
    EXPECT_TRUE(g.showsNow);

    // The predicate drops A and the grid and now items, but their grid mark and now flag stay.
    auto filtered = AgendaRows::groups({day}, {}, today, false, utc, [](const AgendaItem& i) {
        return i.kind != Kind::timeGrid && i.kind != Kind::currentTime && i.text != u"A";
    });
    // Just X is left, and no events were passed. The mark's number counts the rows before it, so 1
    // now means after the last row.
    EXPECT_EQ(filtered[0].grid, (std::vector<AgendaDayGroup::GridLine>{{1, 1000}}));
    EXPECT_TRUE(filtered[0].showsNow);

    // Made with the days' owner, the same rows point into its items instead
    // of holding copies, and keep it alive while any of them is held.
    auto owner = std::make_shared<const std::vector<AgendaDay>>(std::vector<AgendaDay>{day});
    // Watches the days without keeping them alive, so the test can see when the last row lets go.
    const std::weak_ptr<const std::vector<AgendaDay>> watched = owner;
    auto shared = AgendaRows::groups(*owner, events, today, false, utc, {}, owner);
    // Equality goes by content, so rows that point into the days equal rows that hold copies.
    EXPECT_EQ(shared, groups);
    // Comparing addresses is what proves that nothing was copied. X is at index 1 because the
    // all-day event comes before it.
    EXPECT_EQ(&*shared[0].rows[1].item, &(*owner)[0].items[0]);    // X
    EXPECT_EQ(&*shared[0].overdue[0].item, &(*owner)[0].items[3]); // Late
    // From here on the rows alone keep the days alive. Were they plain pointers, the items would
    // be gone now.
    owner.reset();
    EXPECT_FALSE(watched.expired());
    shared.clear();
    EXPECT_TRUE(watched.expired());
}

// A day of thousands of lines, whose rows are made on several threads, has
// them in the lines' order, late ones apart, each grid mark before the row
// it stood before, and every row made once (as many as the lines).
TEST(AgendaRows, ABigDaysRowsKeepTheOrderOfItsLines) {
    const CalendarContext utc = CalendarContext::utc();
    AgendaDay day;
    day.day = today;
    for (int i = 0; i < 20000; ++i) {
        day.items.push_back(item(Kind::scheduled, u"Entry " + utf8ToUtf16(std::to_string(i)),
                                 i % 3 == 0 ? today - 1 - i % 5 : today));
        if (i == 15000) day.items.push_back(item(Kind::timeGrid, u"", std::nullopt, 1200));
    }
    const auto groups = AgendaRows::groups({day}, {}, today, false, utc);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::u16string> rows, overdue, expectedRows, expectedOverdue;
    for (const AgendaRow& r : groups[0].rows)
        rows.push_back(r.title);
    for (const AgendaRow& r : groups[0].overdue)
        overdue.push_back(r.title);
    std::vector<std::pair<std::int64_t, std::u16string>> late;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string title = u"Entry " + utf8ToUtf16(std::to_string(i));
        if (i % 3 == 0)
            late.emplace_back(today - 1 - i % 5, title);
        else
            expectedRows.push_back(title);
    }
    std::stable_sort(late.begin(), late.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [planned, title] : late)
        expectedOverdue.push_back(title);
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(overdue, expectedOverdue);
    // Lines 0 to 15000 held 10000 rows of today.
    EXPECT_EQ(groups[0].grid, (std::vector<AgendaDayGroup::GridLine>{{10000, 1200}}));
}

// The days of a big week, made side by side, come in their order, each
// the group its day makes alone, with days showing nothing left out, and
// the predicate is asked on the caller's thread only.
TEST(AgendaRows, ABigWeeksDaysKeepTheirOrder) {
    const CalendarContext utc = CalendarContext::utc();
    std::vector<AgendaDay> days(12);
    for (std::size_t d = 0; d < days.size(); ++d) {
        // The twelve days run from two days before today to nine after.
        days[d].day = today - 2 + std::int64_t(d);
        // The days at places 3, 7 and 11 stay without items. None of them is today, so no group
        // may come out for them.
        if (d % 4 == 3) continue;
        // The day's place times 1000 goes into each number, so no title repeats across the days
        // and an entry in the wrong group would show. The odd ones are planned one day before the
        // day they stand on.
        for (int i = 0; i < 300; ++i)
            days[d].items.push_back(item(Kind::scheduled, u"Entry " + utf8ToUtf16(std::to_string(d * 1000 + i)),
                                         days[d].day - i % 2));
    }
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    // Writes a plain variable without a lock, which is sound as long as the predicate runs on the
    // calling thread, the very thing being checked.
    const auto keep = [&](const AgendaItem& i) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        return !i.text.view().ends_with(u"7");
    };
    const auto groups = AgendaRows::groups(days, {}, today, false, utc, keep);
    EXPECT_FALSE(elsewhere);
    std::vector<AgendaDayGroup> oneByOne;
    std::vector<std::int64_t> shown, expected;
    for (const AgendaDay& d : days) {
        // Each day is run by itself as the reference, so the joint run must match it in its rows,
        // ids and marks, not just in which days appear.
        const auto alone = AgendaRows::groups({d}, {}, today, false, utc, keep);
        oneByOne.insert(oneByOne.end(), alone.begin(), alone.end());
        // Today would be shown even without items, so the rule for the expected days names it
        // separately.
        if (!d.items.empty() || d.day == today) expected.push_back(d.day);
    }
    EXPECT_EQ(groups, oneByOne);
    for (const AgendaDayGroup& g : groups)
        shown.push_back(g.day);
    EXPECT_EQ(shown, expected);
}

TEST(AgendaRows, DaysKeptUniqueIdsAndNames) {
    const CalendarContext utc = CalendarContext::utc();
    AgendaDay empty, todayDay, twice;
    empty.day = today + 1;
    todayDay.day = today;
    twice.day = today + 2;
    // Two items equal in each field get the same id at first, which a list keyed by id could not
    // tell apart.
    twice.items = {item(Kind::timestamp, u"X", today + 2), item(Kind::timestamp, u"X", today + 2)};
    auto groups = AgendaRows::groups({todayDay, empty, twice}, {}, today, false, utc);
    // Today stays although it has no rows, and the empty day after it is dropped.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].isEmpty());
    // The first row keeps the plain id, and the repeat gets "#2" added.
    EXPECT_EQ(groups[1].rows[1].id, groups[1].rows[0].id + u"#2");
    // The flag keeps days without rows as well.
    EXPECT_EQ(AgendaRows::groups({todayDay, empty, twice}, {}, today, true, utc).size(), 3u);

    EXPECT_EQ(groups[0].relativeName(today), u"Today");
    // The argument is the day to look from, while the group's own day stays the same: seen from
    // the day after, it is yesterday. Two days off there is no name.
    EXPECT_EQ(groups[0].relativeName(today + 1), u"Yesterday");
    EXPECT_EQ(groups[0].relativeName(today - 1), u"Tomorrow");
    EXPECT_EQ(groups[0].relativeName(today + 2), std::nullopt);
    const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
    // A group holds a day number, which becomes a moment once a time zone is given: midnight at
    // the start of that day in Berlin.
    EXPECT_EQ(groups[0].date(berlin), at(berlin, today, 0));

    // A late item with done status stays overdue on today.
    AgendaDay withDone;
    withDone.day = today;
    AgendaItem done = item(Kind::deadline, u"DONE Old", today - 1);
    done.isDone = true;
    withDone.items = {done};
    auto g = AgendaRows::groups({withDone}, {}, today, false, utc);
    ASSERT_EQ(g[0].overdue.size(), 1u);
    EXPECT_EQ(g[0].overdue[0].status, Status::done);
}

TEST(AgendaRows, NowLine) {
    using Line = AgendaDayGroup::Line;
    // Filled in by hand, without items, so that the place of the now line depends on nothing but
    // the rows and grid marks given here.
    AgendaDayGroup g;
    g.isToday = true;
    g.showsNow = true;
    g.rows = {timedRow(u"a", 900), timedRow(u"b", 1000), timedRow(u"c", 1100)};
    // 10:15 falls between the rows at 10:00 and 11:00, so the line goes in before the third row.
    EXPECT_EQ(g.lines(1015), (std::vector<Line>{Line::row(0), Line::row(1), Line::now(), Line::row(2)}));
    // The index is the number of rows above the line. A row that starts right now counts as above
    // it, and past the last row the index is the row count.
    EXPECT_EQ(g.nowIndex(1000), 2);
    EXPECT_EQ(g.nowIndex(1200), 3);
    g.rows = {timedRow(u"e", std::nullopt), timedRow(u"a", 900)};
    // A row without a time does not stop the line: it is passed over, and the line goes before the
    // 9:00 row.
    EXPECT_EQ(g.nowIndex(800), 1);

    g.rows = {timedRow(u"u", std::nullopt)};
    // With neither a timed row nor a grid line there is nothing to place the line against, so
    // there is none.
    EXPECT_EQ(g.nowIndex(800), std::nullopt);
    // Each mark is the number of rows before it and its time: two marks before the single row and
    // one after it.
    g.grid = {{0, 800}, {0, 1200}, {1, 1400}};
    // At 8:00 sharp the line comes after the 8:00 mark, as it does after a row of the same time.
    EXPECT_EQ(g.lines(800), (std::vector<Line>{Line::grid(800), Line::now(), Line::grid(1200), Line::row(0),
                                               Line::grid(1400)}));
    g.isToday = false;
    // The line belongs to today alone, even though showsNow is still set.
    EXPECT_EQ(g.nowIndex(800), std::nullopt);
}

// Event rows go in among a day's rows: untimed events first, a timed one
// before the first row without a time or starting after it, events of one
// time in their order, and those later than every row at the end.
TEST(AgendaRows, MergeOrders) {
    // An empty event is enough to make a row count as an event, as just its presence is looked at
    // here.
    const auto row = [](std::u16string id, std::optional<std::int64_t> start, bool isEvent = false) {
        AgendaRow r = timedRow(std::move(id), start);
        if (isEvent) r.event = AgendaEvent{};
        return r;
    };
    // The events are partly given out of order, so merging has to sort them. In the case "between
    // and before the untimed", "all" has no time and goes on top, "e" and "f" at 10:00 go before
    // the 11:00 row, and "late" at 15:00 follows it but still stands before the untimed "u" and
    // "v".
    struct Case {
        const char* name;
        std::vector<AgendaRow> rows, events;
        std::vector<std::u16string> order;
    } cases[] = {
        {"no events", {row(u"a", 900), row(u"u", {})}, {}, {u"a", u"u"}},
        {"no rows", {}, {row(u"e", 1000, true), row(u"all", {}, true)}, {u"all", u"e"}},
        {"between and before the untimed",
         {row(u"a", 900), row(u"b", 1100), row(u"u", {}), row(u"v", {})},
         {row(u"late", 1500, true), row(u"e", 1000, true), row(u"all", {}, true), row(u"f", 1000, true)},
         {u"all", u"a", u"e", u"f", u"b", u"late", u"u", u"v"}},
        {"after every row", {row(u"a", 900), row(u"b", 1100)}, {row(u"e", 1200, true)}, {u"a", u"b", u"e"}},
        {"a time the rows share goes after them",
         {row(u"a", 900), row(u"b", 900), row(u"c", 1000)},
         {row(u"e", 900, true)},
         {u"a", u"b", u"e", u"c"}},
        {"before the first",
         {row(u"a", 900)},
         {row(u"e", 800, true), row(u"f", 800, true)},
         {u"e", u"f", u"a"}},
        {"an event row among the rows is passed by its time",
         {row(u"x", 1000, true), row(u"u", {})},
         {row(u"e", 1100, true)},
         {u"x", u"e", u"u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> order;
        for (const AgendaRow& r : AgendaRows::merge(c.rows, c.events))
            order.push_back(r.id);
        EXPECT_EQ(order, c.order);
    }

    std::vector<std::u16string> ids;
    // Each id is counted by itself: the second "b" is "#2" although two repeats or firsts of other
    // ids stand between, and the third "a" is "#3".
    for (const AgendaRow& r : AgendaRows::unique({timedRow(u"a", {}), timedRow(u"b", {}), timedRow(u"a", {}),
                                                  timedRow(u"b", {}), timedRow(u"a", {})}))
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"a", u"b", u"a#2", u"b#2", u"a#3"}));

    // Thousands of rows, counted on several threads, still number each id's
    // repeats in the rows' order.
    std::vector<AgendaRow> many;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 3000; ++i) {
        // Seven ids take turns, so row i is repeat number i / 7 + 1 of its id: row 7 is "e0#2" and
        // row 14 "e0#3". The first seven keep the plain id.
        const std::u16string id = u"e" + utf8ToUtf16(std::to_string(i % 7));
        many.push_back(timedRow(id, {}));
        expected.push_back(i < 7 ? id : id + u"#" + utf8ToUtf16(std::to_string(i / 7 + 1)));
    }
    ids.clear();
    for (const AgendaRow& r : AgendaRows::unique(std::move(many)))
        ids.push_back(r.id);
    EXPECT_EQ(ids, expected);
}

// A row's event is its own: a copy changed leaves the row it came from.
TEST(AgendaRow, EventIsCopiedWithTheRow) {
    AgendaRow a;
    a.event = event(u"e", {}, {});
    AgendaRow b = a;
    EXPECT_EQ(a, b);
    // Writing through one row must not show in the other, so the two may not share a single event
    // after the copy.
    b.event->title = u"Moved";
    EXPECT_EQ(a.event->title, u"Meeting");
    EXPECT_NE(a, b);
    // Assigning over a row that already has an event replaces its content, so the changed title is
    // gone.
    b = a;
    EXPECT_EQ(b.event->title, u"Meeting");
    // Taking the event out of one row leaves the other with its own, and the two no longer compare
    // equal.
    b.event.reset();
    EXPECT_FALSE(b.isEvent());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isEvent());
}
