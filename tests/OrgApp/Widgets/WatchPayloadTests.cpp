/*
 * Feeds hand-made agenda day groups to the code that builds the watch's payload and the overdue
 * counts, and compares the results with fixed values. Rows carry an absolute day number and a time
 * written as hours × 100 + minutes, while the payload carries instants. The calendar is UTC, so
 * the expected texts show the same clock times that were put in.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "OrgApp/Widgets/WatchPayload.h"
#include "OrgCore/Time/ISODate.h"

namespace quivane {
namespace {

const CalendarContext utc = CalendarContext::utc();
constexpr std::int64_t march4 = 738949; // 2024-03-04

// Turns a missing instant into text too, so that both cases compare as strings.
std::string iso(const std::optional<Instant>& at) {
    return at ? ISODate::format(*at) : "none";
}

AgendaRow timed(std::u16string id, std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    AgendaRow r;
    r.id = std::move(id);
    r.start = start;
    r.end = end;
    return r;
}

TEST(WatchPayload, TimesLieOnTheDayAsElapsedMinutes) {
    AgendaDayGroup day;
    day.day = march4;
    // 930 is 9 × 60 + 30 = 570 minutes into the day, so 09:30. 2400 is 1440 minutes, which is
    // midnight of the next day, and 0 is the day's own midnight, not a missing time.
    day.rows = {timed(u"a", 930, 1045), timed(u"b", 2400, std::nullopt), timed(u"c", 0, std::nullopt)};
    AgendaRow done = timed(u"d", std::nullopt, std::nullopt);
    done.isDone = true;
    done.status = AgendaRow::Status::done;
    AgendaItem item;
    item.path = SharedText(std::u16string(u"/w/a.org"));
    item.headingOffset = 12;
    item.headingLine = SharedText(std::u16string(u"* TODO Plan"));
    item.doneKeyword = u"DONE";
    done.item = item;
    day.overdue = {done};
    // Same day and same overdue row again; the single overdue row expected below shows that the
    // two groups are not added together.
    AgendaDayGroup second = day;
    second.rows.clear();

    const Instant generated = *ISODate::parse("2024-03-04T08:00:00Z");
    const ClockModel::Running clock{u"/w/a.org", u"s", u"Plan", generated};
    const WatchAgenda p = watchAgenda({day, second}, march4, clock, u"Read", generated, utc);
    EXPECT_EQ(iso(p.day), "2024-03-04T00:00:00Z");
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(iso(p.rows[0].start), "2024-03-04T09:30:00Z");
    EXPECT_EQ(iso(p.rows[0].end), "2024-03-04T10:45:00Z");
    EXPECT_EQ(iso(p.rows[1].start), "2024-03-05T00:00:00Z");
    EXPECT_EQ(iso(p.rows[1].end), "none");
    EXPECT_EQ(iso(p.rows[2].start), "2024-03-04T00:00:00Z");
    // This row has no agenda item, so there is no path to pass on.
    EXPECT_EQ(p.rows[0].path, std::nullopt);
    EXPECT_EQ(p.rows[0].status, u"normal");
    ASSERT_EQ(p.overdue.size(), 1u);
    EXPECT_EQ(p.overdue[0].status, u"done");
    EXPECT_EQ(p.overdue[0].path, u"/w/a.org");
    EXPECT_EQ(p.overdue[0].offset, 12);
    EXPECT_EQ(p.overdue[0].headingLine, u"* TODO Plan");
    EXPECT_EQ(p.overdue[0].doneKeyword, u"DONE");
    // Of the running clock, the title and the start are passed on.
    EXPECT_EQ(p.clock, (WatchAgenda::Clock{u"Plan", generated}));
    EXPECT_EQ(p.lastClocked, u"Read");
    EXPECT_EQ(p.generated, generated);
}

TEST(WatchPayload, WithoutTodaysGroupTheDayIsThatOfGenerated) {
    AgendaDayGroup other;
    other.day = march4 + 1;
    other.rows = {timed(u"a", 930, std::nullopt)};
    // Generated at 17:20, yet the payload's day is cut back to midnight.
    const Instant generated = *ISODate::parse("2024-03-04T17:20:00Z");
    const WatchAgenda p = watchAgenda({other}, march4, std::nullopt, u"Read", generated, utc);
    EXPECT_EQ(iso(p.day), "2024-03-04T00:00:00Z");
    // The group of the next day is not used in place of today's.
    EXPECT_TRUE(p.rows.empty());
    EXPECT_TRUE(p.overdue.empty());
    EXPECT_EQ(p.clock, std::nullopt);
    EXPECT_EQ(p.lastClocked, u"Read");
}

AgendaRow planned(std::u16string path, std::int64_t offset, std::optional<std::int64_t> day) {
    AgendaRow r;
    AgendaItem item;
    item.path = SharedText(path);
    item.headingOffset = offset;
    r.item = item;
    r.planningDay = day;
    return r;
}

TEST(OverdueBadge, CountsDistinctOpenPlannedEntriesDayByDay) {
    const AgendaRow a = planned(u"/w/a.org", 1, march4 - 1), b = planned(u"/w/a.org", 2, march4),
                    c = planned(u"/w/a.org", 3, march4 + 1), d = planned(u"/w/a.org", 4, march4 + 3);
    // From here to `event`, rows that must not count although they are listed today: a habit, a
    // done entry, one without a planned day, and one without an agenda item.
    AgendaRow habit = planned(u"/w/a.org", 5, march4);
    AgendaItem habitItem = *habit.item;
    habitItem.habit = Habit{};
    habit.item = habitItem;
    AgendaRow done = planned(u"/w/a.org", 6, march4);
    done.isDone = true;
    AgendaRow unplanned = planned(u"/w/a.org", 7, std::nullopt);
    AgendaRow event;
    event.planningDay = march4;
    AgendaRow again = planned(u"/w/a.org", 1, march4); // the overdue entry listed today too

    AgendaDayGroup today, tomorrow;
    today.day = march4;
    today.overdue = {a};
    today.rows = {again, b, habit, done, unplanned, event};
    tomorrow.day = march4 + 1;
    tomorrow.rows = {c, d};
    const std::vector<AgendaDayGroup> groups = {today, tomorrow};
    // An entry counts from the day after its planned day. On 4 March that is `a`, counted once
    // although `again` has the same path and offset; on the 5th `b` joins, and on the 6th `c`.
    EXPECT_EQ(OverdueBadge::counts(groups, march4, 3), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(OverdueBadge::counts(groups, march4, 1), (std::vector<std::int64_t>{1}));
    // D is planned for a day whose group is missing: never counted.
    EXPECT_EQ(OverdueBadge::counts(groups, march4, 6), (std::vector<std::int64_t>{1, 2, 3, 3, 3, 3}));
    // Without today's group the first two days count nothing; `c`, planned for the 5th, is late on
    // the 6th.
    EXPECT_EQ(OverdueBadge::counts({tomorrow}, march4, 3), (std::vector<std::int64_t>{0, 0, 1}));
}

} // namespace
} // namespace quivane
