#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "OrgApp/Widgets/WidgetAgenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgPresentation/Agenda/AgendaRows.h"

namespace quivane {
namespace {

using Kind = AgendaItem::Kind;

const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
const std::int64_t today = Days::absolute(2026, 3, 2);

AgendaItem item(Kind kind, std::u16string text, std::int64_t offset, std::optional<std::int64_t> planningDay,
                std::optional<std::int64_t> timeOfDay = std::nullopt, std::u16string time = {}) {
    AgendaItem i;
    i.kind = kind;
    i.text = text;
    i.path = SharedText(u"/n/a.org");
    i.headingOffset = offset;
    i.planningDay = planningDay;
    i.timeOfDay = timeOfDay;
    i.time = std::move(time);
    i.category = offset % 2 ? u"home" : u"work";
    i.todo = u"TODO";
    return i;
}

Instant at(std::int64_t day, std::int64_t hour) {
    const Days::Date d = Days::date(day);
    return *berlin.instant(d.year, d.month, d.day, hour, 0);
}

// A week of every kind of row: a day before today, late items and a late
// reminder on today among its timed rows, a repeated line, a done row, a
// grid and a now line, and a coloured event the next day.
std::shared_ptr<AgendaModel::Results> week() {
    auto results = std::make_shared<AgendaModel::Results>();
    AgendaDay before, first, second;
    before.day = today - 1;
    before.items = {item(Kind::scheduled, u"TODO Yesterday", 1, today - 1)};
    first.day = today;
    first.header = u"Monday";
    AgendaItem done = item(Kind::deadline, u"DONE Filed", 5, today - 1);
    done.isDone = true;
    done.todo = u"DONE";
    AgendaItem grid;
    grid.kind = Kind::timeGrid;
    grid.timeOfDay = 1000;
    AgendaItem now;
    now.kind = Kind::currentTime;
    first.items = {item(Kind::pastScheduled, u"TODO Late", 2, today - 4),
                   item(Kind::scheduled, u"TODO Talk", 3, today, 930, u"9:30-10:15"),
                   grid,
                   item(Kind::deadline, u"TODO Pay", 4, today - 9),
                   done,
                   item(Kind::timestamp, u"Twice", 6, today),
                   item(Kind::timestamp, u"Twice", 6, today),
                   now};
    first.items[3].priority = 1;
    second.day = today + 1;
    second.header = u"Tuesday";
    second.items = {item(Kind::scheduled, u"TODO Plan", 7, today + 1, 1400, u"14:00")};
    results->days = {before, first, second};
    AgendaEvent meeting;
    meeting.id = u"m";
    meeting.title = u"Meeting";
    meeting.calendarTitle = u"Team";
    meeting.color = RGBA::fromHex(u"#3366ff");
    meeting.start = at(today + 1, 11);
    meeting.end = at(today + 1, 12);
    AgendaEvent reminder;
    reminder.id = u"r";
    reminder.title = u"Call back";
    reminder.isReminder = true;
    reminder.start = reminder.end = at(today - 2, 9);
    results->events = {meeting, reminder};
    return results;
}

// Whether the week has been freed, on the thread of its own it is freed on,
// within a few seconds.
bool freed(const std::weak_ptr<const AgendaModel::Results>& week) {
    for (int tries = 0; tries < 500 && !week.expired(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return week.expired();
}

// The rows handed to the snapshot a day at a time are those made from all
// the groups at once, and the week is let go by the time they are returned.
TEST(WidgetAgenda, MakesTheRowsOfAllTheGroupsAndLetsTheWeekGo) {
    const ThemeSpec theme = ThemeSpec::defaults();
    const Instant generated = at(today, 8);
    std::shared_ptr<AgendaModel::Results> results = week();
    const std::vector<AgendaDayGroup> groups =
        AgendaRows::groups(results->days, results->events, today, false, berlin);
    const AgendaSnapshot whole =
        AgendaSnapshot::build(groups, today, AgendaSnapshot::dayCount, theme, generated, berlin);
    ASSERT_EQ(whole.days.size(), 2u);
    ASSERT_EQ(whole.days[0].overdue.size(), 4u);
    const AgendaSnapshot::OpenRows open =
        AgendaSnapshot::openRows(groups, today, AgendaSnapshot::dayCount, theme, berlin, 2);
    ASSERT_EQ(open.rows.size(), 2u);
    ASSERT_GT(open.more, 0u);

    for (const bool files : {true, false}) {
        SCOPED_TRACE(files ? "with the files" : "the menu only");
        std::shared_ptr<const AgendaModel::Results> shared = week();
        const std::weak_ptr<const AgendaModel::Results> watched = shared;
        const WidgetAgenda made = WidgetAgenda::make(std::move(shared), today, theme, berlin,
                                                     files ? std::optional(generated) : std::nullopt, 2);
        EXPECT_TRUE(freed(watched));
        EXPECT_EQ(made.today, open.rows);
        EXPECT_EQ(made.moreToday, open.more);
        if (files) {
            ASSERT_TRUE(made.snapshot);
            EXPECT_EQ(*made.snapshot, whole);
        } else {
            EXPECT_FALSE(made.snapshot);
        }
    }
}

// An edit that outdates the pass before the rows are made leaves nothing
// made, and the week goes all the same.
TEST(WidgetAgenda, AnOutdatedMakingMakesNothingAndLetsTheWeekGo) {
    std::atomic<bool> outdated{false};
    std::shared_ptr<const AgendaModel::Results> shared = week();
    const std::weak_ptr<const AgendaModel::Results> watched = shared;
    const Instant generated = at(today, 8);
    const WidgetAgenda whole =
        WidgetAgenda::make(week(), today, ThemeSpec::defaults(), berlin, generated, 2, &outdated);
    EXPECT_FALSE(whole.outdated);
    ASSERT_TRUE(whole.snapshot);
    outdated = true;
    const WidgetAgenda made =
        WidgetAgenda::make(std::move(shared), today, ThemeSpec::defaults(), berlin, generated, 2, &outdated);
    EXPECT_TRUE(freed(watched));
    EXPECT_TRUE(made.outdated);
    EXPECT_FALSE(made.snapshot);
    EXPECT_TRUE(made.today.empty());
}

} // namespace
} // namespace quivane
