/*
 * Pins down what the agenda shows for a day. Small Org texts go through the generators (deadlines,
 * scheduled, blocks, timestamps, sexps, progress), and Agenda::list then assembles, sorts and
 * grids their lines. The first half checks hand-written texts against exact strings and counts.
 * The second half generates texts and compares ways of reaching one result: scan index against
 * literal reading, one thread against several, fresh lines against those kept in an Agenda::Memo.
 * Days are plain day numbers, so dates are moved with + and -. Calls take both the day shown and
 * the day taken as today, and many results depend on the two differing.
 */
#include <functional>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using Kind = AgendaItem::Kind;

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) { return Days::absolute(y, m, d); }

// Each call makes a new source, even for a text already used. They all share the path /n/work.org,
// so sources made here are alike by path, and the memo tests rely on their still being told apart.
AgendaSource source(std::u16string text) {
    return AgendaSource(u"/n/work.org", testing::fixtureText(text), OrgSettings::defaults());
}

// Today is Friday 15 March 2024.
const std::int64_t today = day(2024, 3, 15);

// Five deadlines cover the rules. On 15 March Ahead is 5 days off and warns, and Late and Weekly
// are overdue. Short is also 5 days off, but its -3d cookie holds it back until 17 March, and Done
// is finished. That leaves three lines.
TEST(AgendaDeadlines, WarningsOverdueAndRepeats) {
    const auto s = source(u"* TODO Ahead\nDEADLINE: <2024-03-20 Wed>\n* TODO Short\nDEADLINE: <2024-03-20 Wed -3d>\n"
                          u"* TODO Late\nDEADLINE: <2024-03-12 Tue 10:30>\n* DONE Done\nDEADLINE: <2024-03-12 Tue>\n"
                          u"* TODO Weekly\nDEADLINE: <2024-03-11 Mon +1w>\n");
    const AgendaOptions o;
    auto items = Agenda::deadlines(s, today, today, o);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, Kind::upcomingDeadline);
    EXPECT_EQ(items[0].extra, u"In   5 d.: ");
    // Urgency is the priority less the days left, so one scale runs through the due date: 5 days
    // ahead gives priority - 5, and 3 days overdue gives priority + 3.
    EXPECT_EQ(items[0].urgency, items[0].priority - 5);
    EXPECT_EQ(items[0].timeOfDay, std::nullopt);
    EXPECT_EQ(items[1].text, u"TODO Late");
    EXPECT_EQ(items[1].extra, u" 3 d. ago: ");
    EXPECT_EQ(items[1].urgency, items[1].priority + 3);
    // The stamp of Late has 10:30, but a time counts only on the deadline's own day. An overdue
    // line is untimed, so it does not land at 10:30 in today's schedule.
    EXPECT_EQ(items[1].timeOfDay, std::nullopt);
    EXPECT_EQ(items[2].text, u"TODO Weekly");

    // On the deadline day: "Deadline:  " with the time; the done one shows too.
    items = Agenda::deadlines(s, day(2024, 3, 12), today, o);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].extra, u"Deadline:  ");
    EXPECT_EQ(items[0].timeOfDay, 1030);
    EXPECT_EQ(items[1].text, u"DONE Done");
    AgendaOptions skipDone;
    skipDone.skipDeadlineIfDone = true;
    EXPECT_EQ(Agenda::deadlines(s, day(2024, 3, 12), today, skipDone).size(), 1u);

    // Warning cookies, the option at 0 and below.
    items = Agenda::deadlines(s, day(2024, 3, 17), day(2024, 3, 17), o);
    ASSERT_EQ(items.size(), 4u); // Ahead, Short, Late, Weekly
    AgendaOptions none;
    // Zero days of warning removes Ahead, 5 days off. Short stays out by its own cookie, so Late
    // and Weekly remain.
    none.deadlineWarningDays = 0;
    items = Agenda::deadlines(s, today, today, none);
    EXPECT_EQ(items.size(), 2u); // only the overdue ones
    // A negative value sets the warning for stamps with a cookie too. At -7, Short shows 5 days
    // ahead in spite of its -3d, and the count goes from 3 under the default to 4.
    none.deadlineWarningDays = -7;
    EXPECT_EQ(Agenda::deadlines(s, today, today, none).size(), 4u);

    // Future repeats of a weekly deadline, with their planning day.
    items = Agenda::deadlines(s, day(2024, 3, 25), today, o);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].planningDay, day(2024, 3, 25));
    EXPECT_EQ(items[0].tsDate, day(2024, 3, 11));
    // Overdue lines belong to today alone. 13 March is past and has no deadline of its own, so it
    // stays empty although Late and Weekly were already overdue then.
    EXPECT_TRUE(Agenda::deadlines(s, day(2024, 3, 13), today, o).empty());

    // 10000 days overdue still shows; 10001 does not.
    const auto old = source(u"* A\nDEADLINE: <2024-03-15 Fri>\n");
    EXPECT_EQ(Agenda::deadlines(old, today + 10000, today + 10000, o).size(), 1u);
    EXPECT_TRUE(Agenda::deadlines(old, today + 10001, today + 10001, o).empty());
}

// On 15 March Waiting is 3 days past, Delayed has passed its two days of delay (12 + 2 = 14 March)
// and the habit Run is due. Later, dated 16 March, is not shown before its day.
TEST(AgendaScheduled, PastDelaysHabits) {
    const auto s = source(u"* TODO Waiting\nSCHEDULED: <2024-03-12 Tue 09:00>\n* TODO Later\nSCHEDULED: <2024-03-16 Sat>\n"
                          u"* TODO Delayed\nSCHEDULED: <2024-03-12 Tue -2d>\n"
                          u"* TODO Run\nSCHEDULED: <2024-03-14 Thu .+1d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n");
    const AgendaOptions o;
    auto items = Agenda::scheduled(s, today, today, o);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, Kind::pastScheduled);
    EXPECT_EQ(items[0].extra, u"Sched. 3x: ");
    // A scheduled line starts from 99 plus its priority and gains one for each day it waits, here
    // 3. Habits leave this formula and take their urgency from the habit's own record.
    EXPECT_EQ(items[0].urgency, 99 + 3 + items[0].priority);
    EXPECT_EQ(items[0].timeOfDay, std::nullopt);
    EXPECT_EQ(items[1].text, u"TODO Delayed");
    EXPECT_EQ(items[2].extra, u"");
    ASSERT_TRUE(items[2].habit);
    EXPECT_EQ(items[2].urgency, items[2].habit->urgency(today));

    items = Agenda::scheduled(s, day(2024, 3, 12), today, o);
    ASSERT_EQ(items.size(), 1u); // the delayed one waits two days
    EXPECT_EQ(items[0].extra, u"Scheduled: ");
    EXPECT_EQ(items[0].timeOfDay, 900);
    EXPECT_EQ(items[0].urgency, 99 + items[0].priority);
    // Two rules empty 14 March. Past scheduled lines are carried to today and not to the days
    // between, and the habit dated that day is shown only for today by default.
    EXPECT_TRUE(Agenda::scheduled(s, day(2024, 3, 14), today, o).empty());
    items = Agenda::scheduled(s, day(2024, 3, 16), today, o);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::scheduled);
    AgendaOptions habits;
    habits.habitsOnlyForToday = false;
    // Without the limit to today, the habit's .+1d repeater puts it on 16 March beside Later, so
    // the count goes from 1 to 2.
    EXPECT_EQ(Agenda::scheduled(s, day(2024, 3, 16), today, habits).size(), 2u);

    // 18 March is the second weekly repeat of 4 March. It lies after today, yet the line is of
    // kind pastScheduled, because the stamp's base date is past. As with deadlines, planningDay
    // holds the repeat and tsDate the base.
    const auto weekly = source(u"* TODO W\nSCHEDULED: <2024-03-04 Mon +1w>\n* DONE D\nSCHEDULED: <2024-03-18 Mon>\n");
    items = Agenda::scheduled(weekly, day(2024, 3, 18), today, o);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, Kind::pastScheduled);
    EXPECT_EQ(items[0].planningDay, day(2024, 3, 18));
    EXPECT_EQ(items[0].tsDate, day(2024, 3, 4));
}

TEST(AgendaBlocksStampsSexps, Generators) {
    const auto s = source(u"* Trip :travel:\n<2024-03-04 Mon 10:00>--<2024-03-06 Wed 12:30>\n"
                          u"* Class\nMeet <2024-03-04 Mon 14:00> and <2024-03-04 Mon +1w>\n"
                          u"* Odd\n<2024-03-04 Mon +1w -2d>\n<2024-03-20 Wed>--<2024-03-18 Mon>\n"
                          u"* Diary\n%%(diary-float t 1 1) 10:00 Monthly review :work:\n%%(quote \"A; B\")\n"
                          u"<%%(diary-float t 1 1)>\n");
    const AgendaOptions o;
    std::u16string extras;
    // The loop starts a day before the block and ends a day after it, so the joined string also
    // proves that 3 and 7 March give no line.
    for (int d = 3; d <= 7; ++d)
        for (const auto& i : Agenda::blocks(s, day(2024, 3, d), o)) extras += i.extra + u"|";
    EXPECT_EQ(extras, u"(1/3): |(2/3): |(3/3): |");
    // A block's times belong to its ends: the first day has the start time, the last day the end
    // time, and a day in between has none.
    EXPECT_EQ(Agenda::blocks(s, day(2024, 3, 4), o)[0].timeOfDay, 1000);
    EXPECT_EQ(Agenda::blocks(s, day(2024, 3, 5), o)[0].timeOfDay, std::nullopt);
    EXPECT_EQ(Agenda::blocks(s, day(2024, 3, 6), o)[0].timeOfDay, 1230);

    auto items = Agenda::timestamps(s, day(2024, 3, 4), today, o);
    ASSERT_EQ(items.size(), 4u); // two in Class, the repeat's base date, the odd repeater on its date
    EXPECT_EQ(items[0].timeOfDay, 1400);
    EXPECT_EQ(items[0].text, u"Class");
    // On 11 March just the plain +1w stamp of Class repeats. The stamp of Odd, with a warning
    // cookie behind its repeater, is not shown on its repeats.
    items = Agenda::timestamps(s, day(2024, 3, 11), today, o);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"Class");
    EXPECT_EQ(Agenda::timestamps(s, day(2024, 3, 25), today, o).size(), 1u);
    // A repeater runs forward only: 26 February is one week before the base date and gets nothing.
    EXPECT_TRUE(Agenda::timestamps(s, day(2024, 2, 26), today, o).empty());

    // 4 March 2024 is the first Monday of the month.
    items = Agenda::sexps(s, day(2024, 3, 4), o);
    // The diary-float line gives one entry, and the quoted string gives two, being split at the
    // semicolon. The expression inside angle brackets adds nothing here, although 4 March fits it
    // as well.
    ASSERT_EQ(items.size(), 2u + 0u + 1u);
    EXPECT_EQ(items[0].text, u"Monthly review");
    EXPECT_EQ(items[0].timeOfDay, 1000);
    EXPECT_EQ(items[0].priority, 0);
    // A line made from a diary expression has no heading behind it, so code that goes from a line
    // to its heading must allow for an empty offset.
    EXPECT_FALSE(items[0].headingOffset);
    EXPECT_EQ(items[1].text, u"A");
    EXPECT_EQ(items[2].text, u"B");
    EXPECT_EQ(Agenda::sexps(s, day(2024, 3, 5), o).size(), 2u); // the quoted string holds every day
}

TEST(AgendaProgress, LogLines) {
    const auto s = source(u"* DONE Task :work:\nCLOSED: [2024-03-15 Fri 10:00]\n:LOGBOOK:\n"
                          u"- State \"DONE\"       from \"TODO\"       [2024-03-15 Fri 10:00] \\\n  finally\n"
                          u"CLOCK: [2024-03-15 Fri 09:00]--[2024-03-15 Fri 10:30] =>  1:30\n"
                          u"CLOCK: [2024-03-15 Fri 07:00]--[2024-03-15 Fri 07:30] =>  0:30\n:END:\n");
    AgendaOptions o;
    // By default closing and clock lines are logged, and state changes are not. After the Closed
    // line the clocks come in the order of the text, not of time: 09:00 is ahead of 07:00.
    auto items = Agenda::progress(s, today, o);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].extra, u"Closed:    ");
    EXPECT_EQ(items[1].extra, u"Clocked:   (1:30)");
    EXPECT_EQ(items[1].timeOfDay, 900);
    EXPECT_EQ(items[2].urgency, 100000);
    EXPECT_EQ(items[2].priority, 100000);
    // Adding "state" lets the state change in, between Closed and the clocks as in the text. The
    // backslash at the end of its log line continues the note, so "finally" becomes part of the
    // entry's text.
    o.logItems.insert(u"state");
    items = Agenda::progress(s, today, o);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].extra, u"State:     (DONE)");
    EXPECT_EQ(items[1].text, u"DONE Task - finally");
    EXPECT_TRUE(Agenda::progress(s, today + 1, o).empty());
}

TEST(AgendaEntry, FormattingAndTags) {
    const auto s = source(u"#+FILETAGS: :proj:\n* TODO   [#A] Call Bob 10:00 :urgent:\n:PROPERTIES:\n:EFFORT: 1:30\n"
                          u":APPT_WARNTIME: 5\n:END:\n<2024-03-15 Fri>\n");
    const auto items = Agenda::timestamps(s, today, today, AgendaOptions());
    ASSERT_EQ(items.size(), 1u);
    const auto& i = items[0];
    // The time leaves the text; the blank before it stays.
    EXPECT_EQ(i.text, u"TODO [#A] Call Bob ");
    EXPECT_EQ(i.timeOfDay, 1000);
    // Two blanks stand before the tags: the one left where the time was cut out, and the one that
    // separates the tags. The double colon sets the file's tag apart from the heading's own.
    EXPECT_TRUE(i.line.ends_with(u" TODO [#A] Call Bob  :proj::urgent:"));
    EXPECT_TRUE(i.line.starts_with(u"  work:       10:00"));
    EXPECT_EQ(i.tags, (std::vector<std::u16string>{u"proj", u"urgent"}));
    EXPECT_EQ(i.priority, 2000);
    EXPECT_EQ(i.warntime, 5);
    EXPECT_EQ(i.effortMinutes, 90.0);
    EXPECT_EQ(i.doneKeyword, u"DONE");
    EXPECT_EQ(i.todoRank, -2);
    EXPECT_EQ(i.alpha, u"[#a] call bob ");
    EXPECT_EQ(i.prefixDetail, std::nullopt);
    // A day of effort counts 24 hours: 1440 + 120 = 1560 minutes. Text that is no duration gives
    // no value rather than zero.
    EXPECT_EQ(Agenda::effortMinutes(u"1d 2h"), 1560.0);
    EXPECT_EQ(Agenda::effortMinutes(u"soon"), std::nullopt);
}

TEST(AgendaList, AssemblyGridAndHeaders) {
    // The week number is added on Mondays. The weekday fills 11 columns and the day number is set
    // right in two more, so the dates line up under one another.
    EXPECT_EQ(Agenda::header(day(2024, 1, 15)), u"Monday     15 January 2024 W03");
    EXPECT_EQ(Agenda::header(day(2024, 1, 2)), u"Tuesday     2 January 2024");
    EXPECT_EQ(Agenda::header(day(2024, 1, 3)), u"Wednesday   3 January 2024");

    const std::vector<AgendaSource> none{source(u"* Untimed\n<2024-03-15 Fri>\n")};
    AgendaOptions o;
    auto days = Agenda::list(none, today, 1, today, {9, 5}, o);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_TRUE(days[0].isToday);
    EXPECT_EQ(days[0].items.size(), 1u); // require-timed: no grid without a timed entry
    EXPECT_EQ(days[0].items[0].tsDate, today);

    const std::vector<AgendaSource> timed{source(u"* Meet\n<2024-03-15 Fri 09:30>\n* Talk\n<2024-03-15 Fri 10:00>\n")};
    days = Agenda::list(timed, today, 1, today, {9, 5}, o);
    // Two entries, seven grid lines from 08:00 to 20:00 and the line for the current time. In time
    // order that is 08:00, 09:05, Meet at 09:30, and so on.
    ASSERT_EQ(days[0].items.size(), 2u + 7u + 1u);
    EXPECT_EQ(days[0].items[0].text, o.gridLine);        // 08:00
    EXPECT_EQ(days[0].items[1].kind, Kind::currentTime); // 09:05
    EXPECT_EQ(days[0].items[1].timeOfDay, 905);
    EXPECT_EQ(days[0].items[2].text, u"Meet");
    // remove-match drops a grid line whose time an entry already has. Talk at 10:00 displaces the
    // 10:00 line, leaving six, while Meet at 09:30 matches none.
    o.gridWhen.insert(u"remove-match");
    EXPECT_EQ(Agenda::list(timed, today, 1, today, {9, 5}, o)[0].items.size(), 2u + 6u + 1u);

    o = AgendaOptions();
    // An empty strategy means no sorting, which is not the same as leaving the strategy unset. The
    // rows then show the order of assembly: both entries, the current time, then the grid with
    // 20:00 in front.
    o.sortingStrategy[u"agenda"] = {};
    days = Agenda::list(timed, today, 1, today, {9, 5}, o);
    EXPECT_EQ(days[0].items[0].text, u"Meet");
    EXPECT_EQ(days[0].items[2].kind, Kind::currentTime);
    EXPECT_EQ(days[0].items[3].time.substr(0, 6), u"20:00 ");

    o = AgendaOptions();
    // With "weekly" alone a day gets the grid with or without timed entries. The first day, 12
    // March, has nothing but the seven lines, and no current time since it is not today.
    o.gridWhen = {u"weekly"};
    days = Agenda::list(none, today - 3, 10, today, {9, 5}, o);
    ASSERT_EQ(days.size(), 10u);
    EXPECT_EQ(days[0].items.size(), 7u);
    // With "today" alone the grid is put on today and not on the day three days before. Index 3 is
    // today, as the list starts at today - 3: one entry, seven grid lines and the current time.
    o.gridWhen = {u"today"};
    days = Agenda::list(none, today - 3, 10, today, {9, 5}, o);
    EXPECT_EQ(days[0].items.size(), 0u);
    EXPECT_EQ(days[3].items.size(), 1u + 7u + 1u);
    // A span of zero days is a valid request and gives an empty list.
    EXPECT_TRUE(Agenda::list(none, today, 0, today, {9, 5}, o).empty());
}

TEST(AgendaList, WithoutAClockTheDaysAreTheClocksOnesLessTheNowLine) {
    const std::vector<AgendaSource> sources{
        source(u"* Meet\n<2024-03-15 Fri 09:30>\n* Talk\n<2024-03-15 Fri 10:00>\n"
               u"* TODO Late\nDEADLINE: <2024-03-10 Sun>\n* Untimed\n<2024-03-16 Sat>\n"),
        source(u"* Lunch\n<2024-03-15 Fri 12:00-13:00>\n* TODO Soon\nSCHEDULED: <2024-03-15 Fri>\n")};
    struct Case {
        std::vector<std::u16string> strategy; // none: the default
        std::set<std::u16string> gridWhen;
    };
    // An empty member leaves that option at its default, so these cases cannot ask for an empty
    // strategy. The one without a time key, by state and category, matters because the current
    // time cannot rely on time order to find its place there.
    const Case cases[] = {
        {{}, {}},
        {{u"time-up"}, {}},
        {{u"todo-state-up", u"category-keep"}, {}},
        {{}, {u"weekly"}},
        {{}, {u"today", u"remove-match"}},
    };
    for (const Case& c : cases) {
        AgendaOptions o;
        if (!c.strategy.empty()) o.sortingStrategy[u"agenda"] = c.strategy;
        if (!c.gridWhen.empty()) o.gridWhen = c.gridWhen;
        const auto without = Agenda::list(sources, today - 1, 3, today, Agenda::noClock, o);
        ASSERT_EQ(without.size(), 3u);
        // Without a clock no line for the current time is made, but showsNow still marks the day
        // it would go on. The list starts at today - 1, so today is at index 1.
        EXPECT_TRUE(without[1].showsNow);
        EXPECT_FALSE(without[0].showsNow);
        // The clocks try the edges: the first and the last minute of the day, 11:59 just before
        // Lunch, and 09:30, which ties with Meet.
        for (const Agenda::Clock clock : {Agenda::Clock{0, 0}, Agenda::Clock{9, 30}, Agenda::Clock{11, 59},
                                          Agenda::Clock{23, 59}}) {
            SCOPED_TRACE(clock.hour * 100 + clock.minute);
            auto with = Agenda::list(sources, today - 1, 3, today, clock, o);
            std::size_t lines = 0;
            for (auto& d : with)
                lines += std::erase_if(d.items, [](const AgendaItem& i) { return i.kind == Kind::currentTime; });
            // Just one line in the three days may be of this kind. Once it is erased the days must
            // be equal, so adding the clock may neither move another row nor change a field.
            EXPECT_EQ(lines, 1u);
            EXPECT_EQ(with, without);
        }
    }
    AgendaOptions off;
    off.showCurrentTimeInGrid = false;
    EXPECT_FALSE(Agenda::list(sources, today, 1, today, Agenda::noClock, off)[0].showsNow);
}

TEST(AgendaList, BlockedMarking) {
    AgendaItem checkbox, hierarchy;
    checkbox.blockedByCheckboxes = true;
    hierarchy.blockedByHierarchy = true;
    hierarchy.text = u"h";
    AgendaOptions o;
    o.enforceTodoDependencies = o.enforceTodoCheckboxDependencies = true;
    // With invisible, one of the two blocked entries is left out and the other stays and is
    // marked. With dim, below, both stay.
    o.dimBlockedTasks = AgendaOptions::DimBlocked::invisible;
    auto out = Agenda::markBlocked({checkbox, hierarchy}, o);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isBlocked);
    o.dimBlockedTasks = AgendaOptions::DimBlocked::dim;
    out = Agenda::markBlocked({checkbox, hierarchy}, o);
    EXPECT_TRUE(out[1].isBlocked);
    o.dimBlockedTasks = AgendaOptions::DimBlocked::off;
    // Enforcing dependencies is not enough for a mark: with dimming off, an entry blocked by
    // hierarchy comes back unmarked.
    EXPECT_FALSE(Agenda::markBlocked({hierarchy}, o)[0].isBlocked);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

std::u16string number(std::uint64_t n) { return u16(std::to_string(n)); }

// Random small workspaces: the agenda built from the scan's index and
// remembered results equals the one read literally from the texts.
std::u16string randomFile(std::uint64_t seed) {
    // An xorshift generator, so a seed gives the same file at each call in a build and a failing
    // round can be run again. The + 1 makes seed 0 start from 1; from a state of zero the shifts
    // would yield zeros forever.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&](std::uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    // Builds a stamp in March 2024 on day 1 to 9 or 11 to 19: a draw of 1 and then 3 gives
    // 2024-03-14. The weekday is drawn apart from the date and often disagrees with it. One stamp
    // in three has a time, from 10:30 to 18:30. Repeaters and delays go on active stamps only, the
    // zero repeater +0d among them.
    auto date = [&](bool active) {
        static const char16_t* names[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
        std::u16string s = active ? u"<" : u"[";
        s += u"2024-03-" + std::u16string(next(2) ? u"1" : u"0") + std::u16string(1, char16_t(u'1' + next(9))) + u" " +
             names[next(7)];
        if (next(3) == 0) s += u" 1" + std::u16string(1, char16_t(u'0' + next(9))) + u":30";
        static const char16_t* cookies[] = {u"", u" +1w", u" .+2d", u" ++1d", u" -2d", u" +1w -1d", u" +0d"};
        if (active) s += cookies[next(7)];
        return s + (active ? u">" : u"]");
    };
    static const char16_t* keywords[] = {u"", u"TODO ", u"NEXT ", u"DONE "};
    std::u16string text = u"#+TODO: TODO NEXT | DONE\n";
    const auto count = 1 + next(8);
    for (std::uint64_t h = 0; h < count; ++h) {
        // Levels of one to three stars are drawn freely, so a child may skip a level below its
        // parent. The number in the title makes entries of one file distinct.
        text += std::u16string(1 + next(3), u'*') + u" " + keywords[next(4)] + u"Entry " + number(h) +
                (next(3) == 0 ? u" :tag:" : u"") + u"\n";
        if (next(2)) text += (next(2) ? u"SCHEDULED: " : u"DEADLINE: ") + date(true) + u"\n";
        if (next(4) == 0) text += u":PROPERTIES:\n:STYLE: habit\n:END:\n";
        if (next(2)) text += u"Body " + date(true) + u"\n";
        if (next(4) == 0) text += date(true) + u"--" + date(true) + u"\n";
        if (next(5) == 0) text += u"%%(diary-float t 5 " + std::u16string(next(2) ? u"1" : u"-1") + u") Friday\n";
        if (next(5) == 0) text += u"<%%(diary-date 3 " + number(10 + next(10)) + u" t)>\n";
        // CLOSED is written last, after any body text and stamps, so it often stands away from the
        // heading's planning line.
        if (next(4) == 0) text += u"CLOSED: " + date(false) + u"\n";
    }
    return text;
}

TEST(AgendaList, IndexAndMemoMatchTheLiteralAgenda) {
    for (std::uint64_t round = 0; round < 40; ++round) {
        std::vector<AgendaSource> fast, literal;
        // Some rounds have enough files to be built on every core.
        const std::uint64_t files = round % 8 == 3 ? 40 : 3;
        for (std::uint64_t f = 0; f < files; ++f) {
            AgendaSource s(u"/n/f" + number(f) + u".org", randomFile(round * 7 + f), OrgSettings::defaults());
            // push_back copies, so the order matters: the fast list must get its copy while the
            // index and serial are still there. The literal copy then loses both.
            fast.push_back(s);
            s.dayIndex.reset();
            s.serial = 0;
            literal.push_back(s);
        }
        AgendaOptions o;
        o.logMode = round % 2 == 0;
        // One round in five also filters by a skip rule, with the second argument of parse
        // alternating between those rounds. If the rule did not parse, std::get would throw and
        // fail the test.
        if (round % 5 == 0) o.skip = std::get<AgendaSkip>(AgendaSkip::parse(u"regexp \"tag\"", round % 10 == 0));
        // This today hides the file's constant and moves from 8 to 17 March with the round. The 21
        // days listed from 1 March hold all the dates randomFile can draw.
        const auto today = Days::absolute(2024, 3, 8 + std::int64_t(round % 10));
        Agenda::Memo memo;
        const auto expected = Agenda::list(literal, Days::absolute(2024, 3, 1), 21, today, {9, 0}, o);
        // The first call finds the memo empty and fills it, and the next one reads it back. Both
        // must match the literal list, so a fault in storing shows apart from one in building.
        EXPECT_EQ(Agenda::list(fast, Days::absolute(2024, 3, 1), 21, today, {9, 0}, o, &memo), expected) << round;
        EXPECT_EQ(Agenda::list(fast, Days::absolute(2024, 3, 1), 21, today, {9, 0}, o, &memo), expected) << round;
    }
}

// A big file among many has its days built apart, on several cores: its
// lines, and the memo's, are those of each day built alone.
TEST(AgendaList, ABigFilesDaysBuiltApartMatchEachDayBuiltAlone) {
    std::u16string big;
    for (std::uint64_t h = 0; h < 20'000; ++h)
        big += (h % 3 ? u"* TODO Entry " : u"* DONE Entry ") + number(h) + u"\n" +
               (h % 2 ? u"SCHEDULED: " : u"DEADLINE: ") + u"<2024-03-" + number(10 + h % 12) + u">\n";
    std::vector<AgendaSource> sources;
    for (std::uint64_t f = 0; f < 40; ++f)
        sources.emplace_back(u"/n/f" + number(f) + u".org", f == 20 ? big : randomFile(f), OrgSettings::defaults());
    AgendaOptions o;
    o.useTimeGrid = false;
    const auto start = Days::absolute(2024, 3, 8), today = Days::absolute(2024, 3, 12);
    Agenda::Memo memo;
    // Pass 0 builds the days and fills the memo, and pass 1 reads them back. The days they are
    // compared with are built one at a time and without the memo.
    for (int pass = 0; pass < 2; ++pass) {
        const auto days = Agenda::list(sources, start, 10, today, {9, 0}, o, &memo);
        ASSERT_EQ(days.size(), 10u);
        for (std::int64_t i = 0; i < 10; ++i)
            EXPECT_EQ(days[std::size_t(i)], Agenda::list(sources, start + i, 1, today, {9, 0}, o).at(0))
                << "pass " << pass << ", day " << i;
    }
}

// A file of `count` headings of every planned kind around today (15 March
// 2024): overdue and upcoming deadlines, warnings, past and delayed
// scheduled lines, repeaters, habits, diary dates and done entries.
std::u16string plannedFile(std::uint64_t count) {
    std::u16string text = u"#+TODO: TODO NEXT | DONE\n";
    // The kind follows h % 9 and dd runs from 10 to 27 by h % 18, so the two are tied and a kind
    // sees just two values of dd. Late falls on 10 or 19 February, Soon on 11 or 20 March, Done on
    // 15 or 24 March. Changing either modulus changes which lines fall on today.
    for (std::uint64_t h = 0; h < count; ++h) {
        const auto n = number(h);
        const auto dd = number(10 + h % 18);
        switch (h % 9) {
        case 0: text += u"* TODO Late " + n + u"\nDEADLINE: <2024-02-" + dd + u">\n"; break;
        case 1: text += u"* TODO Soon " + n + u" :work:\nDEADLINE: <2024-03-" + dd + u" -3d>\n"; break;
        case 2: text += u"** NEXT [#A] Past " + n + u"\nSCHEDULED: <2024-03-0" + number(1 + h % 9) + u" 10:00>\n"; break;
        case 3: text += u"* TODO Weekly " + n + u"\nDEADLINE: <2024-03-0" + number(1 + h % 7) + u" +1w>\n"; break;
        case 4:
            text += u"* TODO Run " + n + u"\nSCHEDULED: <2024-03-1" + number(h % 5) +
                    u" .+1d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n";
            break;
        case 5:
            text += u"* DONE Done " + n + u"\nCLOSED: [2024-03-15 Fri 09:00] SCHEDULED: <2024-03-" + dd +
                    u"> DEADLINE: <2024-03-" + dd + u">\n";
            break;
        case 6: text += u"* TODO Delay " + n + u"\nSCHEDULED: <2024-03-" + dd + u" --2d>\n"; break;
        // The deadline is a diary expression instead of a date. The third Friday of March 2024 is
        // the 15th, so these entries are due today.
        case 7: text += u"* TODO Third Friday " + n + u"\nDEADLINE: <%%(diary-float t 5 3)>\n"; break;
        default: text += u"* Note " + n + u"\n<2024-03-15 Fri>\n"; break;
        }
    }
    return text;
}

// Today's deadlines and scheduled lines of a big file are made in ranges
// of its headings on several threads: they are the lines one thread makes,
// in the same order, whatever the number of threads and ranges.
TEST(AgendaSourceLines, TodayMadeOnSeveralThreadsIsTodayMadeOnOne) {
    struct Case {
        const char* name;
        std::function<void(AgendaOptions&)> set;
    };
    const Case cases[] = {
        {"defaults", [](AgendaOptions&) {}},
        {"done skipped", [](AgendaOptions& o) { o.skipDeadlineIfDone = o.skipScheduledIfDone = true; }},
        {"warnings forced", [](AgendaOptions& o) { o.deadlineWarningDays = -7; }},
        {"habits every day", [](AgendaOptions& o) { o.habitsOnlyForToday = false; }},
        {"log", [](AgendaOptions& o) { o.logMode = true; }},
    };
    // Zero headings checks that nothing breaks when there is nothing to divide among threads; 700
    // and 6,000 give a small and a large file.
    for (const std::uint64_t headings : {0u, 700u, 6'000u}) {
        const auto indexed = source(plannedFile(headings));
        auto literal = indexed;
        literal.dayIndex.reset();
        for (const auto& c : cases) {
            AgendaOptions o;
            c.set(o);
            // The copy without its day index takes the path that reads the headings, so division
            // among threads is checked for both ways of finding lines. The cast gives both
            // pointers one type, which the braced list needs.
            for (const AgendaSource* s : {&indexed, static_cast<const AgendaSource*>(&literal)}) {
                const auto alone = Agenda::sourceLines(*s, today, today, o);
                if (headings == 6'000) {
                    // Guards the comparison itself: if the generated file stopped yielding lines
                    // for today, equal but nearly empty lists would pass unnoticed.
                    EXPECT_GT(alone.size(), 3'000u) << c.name;
                }
                for (const std::size_t threads : {2u, 8u, 64u})
                    EXPECT_EQ(Agenda::sourceLines(*s, today, today, o, threads), alone)
                        << c.name << ", " << headings << " headings, " << threads << " threads, "
                        << (s == &indexed ? "indexed" : "literal");
            }
        }
    }
}

// A big file among many, its today made on several threads: the days, built
// or remembered, hold the lines each source makes alone, sorted.
TEST(AgendaList, ABigFilesTodayOnSeveralThreadsHoldsTheLinesMadeAlone) {
    std::vector<AgendaSource> sources;
    for (std::uint64_t f = 0; f < 40; ++f)
        sources.emplace_back(u"/n/f" + number(f) + u".org", f == 7 ? plannedFile(20'000) : randomFile(f),
                             OrgSettings::defaults());
    AgendaOptions o;
    // Without the grid a day holds nothing but lines that come from the sources, so it can be
    // compared with the sourceLines results directly.
    o.useTimeGrid = false;
    const auto start = today - 2;
    std::vector<std::vector<AgendaItem>> expected;
    for (std::int64_t d = start; d < start + 5; ++d) {
        std::vector<AgendaItem> lines;
        for (const auto& s : sources)
            for (auto& line : Agenda::sourceLines(s, d, today, o)) lines.push_back(std::move(line));
        // Repeats by hand the steps the list must amount to: lines in the order of the sources,
        // then blocked marking, which may remove some, then the sort. Gathering the sources in
        // another order could change how equal lines fall.
        expected.push_back(AgendaSort::sort(Agenda::markBlocked(std::move(lines), o), u"agenda", o));
    }
    EXPECT_GT(expected[2].size(), 10'000u);
    Agenda::Memo memo;
    // Three runs: no memo, an empty memo that gets filled, and the same memo read back.
    for (Agenda::Memo* m : {static_cast<Agenda::Memo*>(nullptr), &memo, &memo}) {
        const auto days = Agenda::list(sources, start, 5, today, {9, 0}, o, m);
        ASSERT_EQ(days.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(days[i].items, expected[i]) << "day " << i << (m ? ", with the memo" : "");
    }
}

TEST(AgendaList, LinesFromTheScanIndexMatchLinesReadFromTheHeadings) {
    const auto indexed = source(u"#+CATEGORY: desk\n* TODO Call Bob :work:\nSCHEDULED: <2024-03-14 Thu 10:00>\n"
                                u":PROPERTIES:\n:EFFORT: 1:30\n:APPT_WARNTIME: 5\n:END:\n"
                                u"* Garden\n:PROPERTIES:\n:CATEGORY: home\n:EFFORT: 2h\n:END:\n"
                                u"** NEXT Water :plants:\nDEADLINE: <2024-03-16 Sat>\n<2024-03-15 Fri 18:00>\n"
                                u"* Odd effort\n:PROPERTIES:\n:EFFORT: soon\n:APPT_WARNTIME: x\n:END:\n<2024-03-15 Fri>\n");
    auto literal = indexed;
    literal.dayIndex.reset();
    const AgendaOptions o;
    for (std::int64_t d = today - 1; d <= today + 1; ++d) {
        const auto lines = Agenda::sourceLines(indexed, d, today, o);
        EXPECT_EQ(lines, Agenda::sourceLines(literal, d, today, o)) << d;
        if (d == today) {
            // The four lines for today are the deadline of Water, the scheduled Call Bob, the
            // stamp of Water at 18:00 and the stamp of Odd effort. Water has no category of its
            // own and takes "home" from its parent, Garden.
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[1].effortMinutes, 90.0);
            EXPECT_EQ(lines[1].warntime, 5);
            EXPECT_EQ(lines[1].category, u"desk");
            EXPECT_EQ(lines[2].category, u"home");
        }
    }
}

TEST(AgendaList, OneMemoServesViewsOfDifferentOptions) {
    // Some open entries are blocked, so that marking rows has work to do on
    // lines the memo keeps.
    const AgendaSource::BlockingCheck check = [](std::u16string_view, const OrgSettings&, std::int64_t start) {
        return std::pair{start % 3 == 0, start % 2 == 0};
    };
    std::vector<AgendaSource> sources;
    for (std::uint64_t f = 0; f < 40; ++f)
        sources.emplace_back(u"/n/f" + number(f) + u".org", randomFile(500 + f), OrgSettings::defaults(), check);
    // The two option sets differ in what lines are made (log mode, 3 days of warning) and in what
    // is done with them later (blocked entries shown or left out). Lines kept for one must not
    // turn up in a view of the other.
    AgendaOptions plain, logged;
    plain.enforceTodoDependencies = true;
    logged.logMode = true;
    logged.deadlineWarningDays = 3;
    logged.enforceTodoCheckboxDependencies = true;
    logged.enforceTodoDependencies = true;
    logged.dimBlockedTasks = AgendaOptions::DimBlocked::invisible;
    const auto start = Days::absolute(2024, 3, 4);
    Agenda::Memo memo;
    // Each view is built twice through the memo (filling it, then reading
    // it back) after a view of the other options.
    for (const auto* o : {&plain, &logged, &plain, &logged}) {
        const auto expected = Agenda::list(sources, start, 7, today, {9, 0}, *o);
        EXPECT_EQ(Agenda::list(sources, start, 7, today, {9, 0}, *o, &memo), expected) << (o == &logged);
        EXPECT_EQ(Agenda::list(sources, start, 7, today, {9, 0}, *o, &memo), expected) << (o == &logged);
    }
    // A cleared memo must stay usable: the next view fills it again and still matches.
    memo.clear();
    EXPECT_EQ(Agenda::list(sources, start, 7, today, {9, 0}, plain, &memo),
              Agenda::list(sources, start, 7, today, {9, 0}, plain));
}

TEST(AgendaList, AMemoForgetsTheScansAViewNoLongerShows) {
    // An edited document comes back as a new scan of the same file: the
    // lines of the scan it replaces are dropped, those of the file that
    // stayed are kept and read back.
    const std::u16string text = u"* TODO Call Bob\nSCHEDULED: <2024-03-15 Fri>\n";
    const AgendaSource kept = source(text), before = source(text), after = source(text + u"* TODO More\n");
    const AgendaOptions o;
    Agenda::Memo memo;
    // The vector copies the sources, yet the lookups further down use the originals. The memo
    // therefore cannot go by the address of a source, nor by its path or text, which kept and
    // before have in common.
    Agenda::list(std::vector{kept, before}, today, 2, today, {9, 0}, o, &memo);
    const auto expected = Agenda::list(std::vector{kept, after}, today, 2, today, {9, 0}, o);
    EXPECT_EQ(Agenda::list(std::vector{kept, after}, today, 2, today, {9, 0}, o, &memo), expected);
    // Adopting the options of the last view again gives the number its lines are filed under. The
    // lookup returns one pointer for each day asked about, null where no lines are kept.
    const std::uint64_t adopted = memo.adopt(o);
    for (const auto& lines : memo.find(adopted, before, today, 2, today))
        EXPECT_FALSE(lines);
    for (const AgendaSource* s : {&kept, &after})
        for (const auto& lines : memo.find(adopted, *s, today, 2, today))
            EXPECT_TRUE(lines);
}

TEST(AgendaList, AMemoDropsTheLinesOfScansOutsideTheViewEvenWhenTheViewWidens) {
    // A view that adds sources to the ones kept drops nothing; lines kept of
    // a scan no view named (another view's, stored meanwhile) are dropped by
    // the next view, whichever sources it adds.
    AgendaSource a = source(u"* A\n"), b = source(u"* B\n"), c = source(u"* C\n"), d = source(u"* D\n");
    // Serials 64 apart share a part of the memo, as 5 and 69 do here. Dropping b must leave a, its
    // neighbour in that part, untouched.
    a.serial = 5;
    b.serial = 69; // a's part
    c.serial = 6;
    d.serial = 7;
    const AgendaOptions o;
    Agenda::Memo memo;
    const std::uint64_t adopted = memo.adopt(o);
    const auto keep = [&](const AgendaSource& s) {
        // The stored list is empty but its pointer is not null. A day known to have no lines thus
        // differs from a day not yet made, which is what the lookup reports with null.
        memo.store(adopted, s, today, {{today, std::make_shared<const std::vector<AgendaItem>>()}});
    };
    const auto kept = [&](const AgendaSource& s) { return memo.find(adopted, s, today, 1, today).front() != nullptr; };
    memo.keepOnly({&a}, 1);
    keep(a);
    memo.keepOnly({&a, &c}, 1);
    keep(c);
    EXPECT_TRUE(kept(a));
    EXPECT_TRUE(kept(c));
    // Neither b nor d has been named by a view so far. The next view names d but not b, so d is
    // kept and b goes, although that view only adds to the one before it.
    keep(b);
    keep(d);
    memo.keepOnly({&a, &c, &d}, 1);
    EXPECT_TRUE(kept(a));
    EXPECT_FALSE(kept(b));
    EXPECT_TRUE(kept(c));
    EXPECT_TRUE(kept(d));
    memo.keepOnly({&a}, 1);
    EXPECT_TRUE(kept(a));
    EXPECT_FALSE(kept(c));
    EXPECT_FALSE(kept(d));
}

TEST(AgendaList, AMemoFindsEachDayItKeptOfASourceAndToday) {
    // Two sources in one part of the memo (their serials 64 apart) and a
    // third beside them; one source kept under two todays, with a gap in
    // its days. Each lookup is of a run of days from `start`.
    AgendaSource a = source(u"* A\n"), b = source(u"* B\n"), c = source(u"* C\n");
    a.serial = 5;
    b.serial = 69;
    c.serial = 6;
    // The same day can have other lines under another today, since overdue and upcoming entries
    // depend on it. The memo has to keep the two sets apart.
    const std::int64_t later = today + 1;
    const AgendaOptions o;
    Agenda::Memo memo;
    const std::uint64_t adopted = memo.adopt(o);
    // A plain model of what the memo should hold, keyed by source, day shown and day taken as
    // today.
    std::map<std::pair<const AgendaSource*, std::pair<std::int64_t, std::int64_t>>, Agenda::Memo::Lines> kept;
    const auto keep = [&](const AgendaSource& s, std::int64_t on, std::vector<std::int64_t> days) {
        std::vector<std::pair<std::int64_t, Agenda::Memo::Lines>> lines;
        for (const std::int64_t d : days) {
            // Each day gets a list object of its own. All are empty, so the pointers are what
            // tells whether a lookup returned the right day.
            auto made = std::make_shared<const std::vector<AgendaItem>>();
            kept[{&s, {d, on}}] = made;
            lines.emplace_back(d, made);
        }
        memo.store(adopted, s, on, lines);
    };
    keep(a, today, {today - 2, today - 1, today, today + 1, today + 2, today + 4});
    keep(a, later, {today - 1, today, today + 1});
    keep(b, today, {today - 2, today - 1, today, today + 1, today + 2});
    keep(c, later, {today + 3});
    // Lines stored again for a day already kept leave the first ones.
    memo.store(adopted, a, today, {{today, std::make_shared<const std::vector<AgendaItem>>()}});
    struct Case {
        const AgendaSource* source;
        std::int64_t start;
        std::size_t days;
        std::int64_t on;
    };
    // The third case asks for ten days from today - 4: today - 2 to today + 2 and today + 4 are
    // found, and null comes back for the gap at today + 3 and outside the kept days. The fourth
    // asks for b under a today it was never stored with.
    for (const Case& k : {Case{&a, today - 1, 3, today}, Case{&a, today - 1, 3, later}, Case{&a, today - 4, 10, today},
                          Case{&b, today, 2, later}, Case{&b, today + 1, 4, today}, Case{&c, today, 5, later},
                          Case{&c, today, 3, later}}) {
        // Mind the order of the arguments: find takes the first day and the count before today,
        // while store takes today right after the source. Both are day numbers, so the compiler
        // will not catch a swap.
        const auto found = memo.find(adopted, *k.source, k.start, k.days, k.on);
        ASSERT_EQ(found.size(), k.days);
        for (std::size_t i = 0; i < k.days; ++i) {
            const auto it = kept.find({k.source, {k.start + std::int64_t(i), k.on}});
            EXPECT_EQ(found[i], it == kept.end() ? nullptr : it->second)
                << "serial " << k.source->serial << ", day " << k.start + std::int64_t(i) - today << ", today "
                << k.on - today;
        }
    }
}

TEST(AgendaList, AMemoKeepsEveryDayOfAViewOverTwentyThousandFiles) {
    // Ten days of twenty thousand files are more entries than a memo holds
    // when it is not told the view's size; told it, it keeps them all, so
    // that the view shown again makes no file's lines anew.
    std::vector<AgendaSource> sources(20000);
    std::vector<const AgendaSource*> shown;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The lookups go by serial, so these otherwise blank sources need distinct ones.
        sources[i].serial = 1000 + i;
        shown.push_back(&sources[i]);
    }
    const std::size_t days = 10;
    const auto none = std::make_shared<const std::vector<AgendaItem>>();
    std::vector<std::pair<std::int64_t, Agenda::Memo::Lines>> lines;
    for (std::size_t d = 0; d < days; ++d)
        lines.emplace_back(today + std::int64_t(d), none);
    Agenda::Memo memo;
    const std::uint64_t adopted = memo.adopt(AgendaOptions());
    // Must come before the stores. It announces 20,000 sources times 10 days, 200,000 entries, and
    // so makes room for them.
    memo.keepOnly(shown, days);
    for (const AgendaSource& s : sources)
        memo.store(adopted, s, today, lines);
    // Counting first gives one failure with a total, instead of up to 200,000 separate ones.
    std::size_t missing = 0;
    for (const AgendaSource& s : sources)
        for (const auto& found : memo.find(adopted, s, today, days, today))
            missing += found ? 0 : 1;
    EXPECT_EQ(missing, 0u);
}

TEST(AgendaList, DaysHoldTheLinesTheGeneratorsMade) {
    // More lines on a day than the list packs together, with tags,
    // priorities and a diary line among them.
    std::u16string text = u"* Calendar\n%%(diary-float t 5 3) Third Friday :cal:\n";
    for (std::uint64_t h = 0; h < 150; ++h) {
        text += u"* " + std::u16string(h % 3 == 0 ? u"TODO " : u"") + (h % 5 == 0 ? u"[#A] " : u"") + u"Entry " +
                number(h) + (h % 4 == 0 ? u" :work:" : u"") + u"\n";
        text += h % 2 ? u"SCHEDULED: <2024-03-14 Thu>\n" : u"DEADLINE: <2024-03-29 Fri 10:00>\n";
    }
    const std::vector<AgendaSource> sources{source(text), AgendaSource(u"/n/home.org", text, OrgSettings::defaults())};
    AgendaOptions o;
    o.useTimeGrid = false;
    const auto days = Agenda::list(sources, today - 2, 3, today, {9, 0}, o);
    ASSERT_EQ(days.size(), 3u);
    // Today each file gives 75 scheduled lines from 14 March, 75 deadlines 14 days ahead on 29
    // March and the diary line, as the 15th is the third Friday. That is 151, and 302 for the two
    // files.
    EXPECT_GT(days[2].items.size(), 300u);
    for (const auto& d : days) {
        std::vector<AgendaItem> lines;
        for (const auto& s : sources)
            for (auto& line : Agenda::sourceLines(s, d.day, today, o)) lines.push_back(std::move(line));
        EXPECT_EQ(d.items, AgendaSort::sort(Agenda::markBlocked(std::move(lines), o), u"agenda", o)) << d.day;
    }
}

TEST(AgendaList, AWeekOfOneFileIsTheSameBuiltOrRemembered) {
    // One file's lines for a day are put in order where they were built;
    // lines read back from a memo are copied into order. Both must give the
    // same days: with grid lines among the rows, with blocked entries dimmed
    // or left out, and with more lines than a day's sort keeps in place.
    const AgendaSource::BlockingCheck check = [](std::u16string_view, const OrgSettings&, std::int64_t start) {
        return std::pair{start % 3 == 0, start % 2 == 0};
    };
    std::u16string text;
    for (std::uint64_t f = 0; f < 30; ++f) text += randomFile(900 + f);
    // Two entries timed on today, 09:30 and 10:00, make sure the default grid appears, as it needs
    // a timed entry on the day.
    text += u"* TODO Meet\n<2024-03-15 Fri 09:30>\n* Call\nSCHEDULED: <2024-03-15 Fri 10:00>\n";
    const std::vector<AgendaSource> sources{AgendaSource(u"/n/one.org", text, OrgSettings::defaults(), check)};
    struct Case {
        const char* name;
        std::function<void(AgendaOptions&)> set;
    };
    const std::vector<Case> cases{
        {"defaults", [](AgendaOptions&) {}},
        {"grid every day", [](AgendaOptions& o) { o.gridWhen = {u"weekly"}; }},
        {"blocked dimmed",
         [](AgendaOptions& o) { o.enforceTodoDependencies = o.enforceTodoCheckboxDependencies = true; }},
        {"blocked left out",
         [](AgendaOptions& o) {
             o.enforceTodoDependencies = o.enforceTodoCheckboxDependencies = true;
             o.dimBlockedTasks = AgendaOptions::DimBlocked::invisible;
         }},
        {"log and no grid",
         [](AgendaOptions& o) {
             o.logMode = true;
             o.useTimeGrid = false;
         }},
    };
    for (const Case& c : cases) {
        AgendaOptions o;
        c.set(o);
        // A new memo for each case, so that the first call with it has to build and store, and the
        // second reads back what this case kept.
        Agenda::Memo memo;
        const auto built = Agenda::list(sources, today - 3, 7, today, {9, 5}, o);
        const auto remembered = Agenda::list(sources, today - 3, 7, today, {9, 5}, o, &memo);
        EXPECT_EQ(built, remembered) << c.name;
        EXPECT_EQ(Agenda::list(sources, today - 3, 7, today, {9, 5}, o, &memo), built) << c.name;
        std::size_t lines = 0;
        for (const auto& d : built) lines += d.items.size();
        // Keeps the comparison meaningful: a case whose options removed nearly everything would
        // otherwise pass on empty days.
        EXPECT_GT(lines, 50u) << c.name;
    }
}

} // namespace
} // namespace quivane
