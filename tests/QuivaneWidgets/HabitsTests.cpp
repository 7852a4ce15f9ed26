/*
 * Checks the habits widget from snapshot to view. HabitProvider turns a snapshot and an instant
 * into timeline entries, and HabitsView turns one entry into header, rows and day cells for a
 * given size and colour scheme. Apart from the New York timeline, the tests use a UTC calendar and
 * fixed instants, so day numbers and texts come out the same on any machine. Days are whole day
 * counts, so "before today" is plain subtraction.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Days.h"
#include "QuivaneWidgets/HabitsWidget.h"
#include "WidgetTesting.h"

namespace quivane {
namespace {

using testing::at;
using Family = WidgetFamily;

const CalendarContext utc = CalendarContext::utc();

// One habit done on the given days before today, with the sample's shape.
HabitSnapshot::Entry habit(const char16_t* title, std::int64_t today, std::vector<std::int64_t> before) {
    Habit h;
    h.scheduled = today;
    h.scheduledRepeat = 1;
    // Days are stored newest first: with today 100, {1, 2} gives 99 and 98.
    for (auto d : before)
        h.doneDates.push_back(today - d);
    h.repeatType = u".+";
    return {title, u"/notes/a.org", 120, h};
}

TEST(HabitTimeline, NowThenSevenMidnightsAcrossClockChanges) {
    // New York moves its clocks forward on 8 March 2026. The midnight that starts the 8th is still
    // at UTC-5, so it falls at 05:00Z; the midnights after it are at UTC-4 and fall at 04:00Z.
    // Adding 24 hours each time would drift by an hour from entry 2 on.
    const auto york = testing::zone(u"America/New_York");
    const auto entries = HabitProvider::timeline(nullptr, at("2026-03-07T20:30:00Z"), york);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(ISODate::format(entries[0].date), "2026-03-07T20:30:00Z");
    EXPECT_EQ(ISODate::format(entries[1].date), "2026-03-08T05:00:00Z");
    for (std::size_t i = 2; i < 8; ++i) {
        const DateComponents c = york.components(entries[i].date);
        // Entry 1 is midnight on the 8th, so entry i falls on day 7 + i: entry 2 on the 9th, entry
        // 7 on the 14th.
        EXPECT_EQ(std::make_tuple(c.day, c.hour, c.minute), std::make_tuple(std::int64_t(7 + i), 0, 0));
        EXPECT_EQ(ISODate::format(entries[i].date).substr(10), "T04:00:00Z");
        EXPECT_FALSE(entries[i].snapshot);
    }
}

TEST(HabitTimeline, SampleHabitsAndTheFileFormat) {
    const Instant now = at("2026-03-02T10:00:00Z");
    const std::int64_t d = Days::absolute(now, utc);
    const HabitSnapshot s = sampleHabits(now, utc);
    ASSERT_EQ(s.habits.size(), 4u);
    const Habit& week = s.habits[3].habit;
    EXPECT_EQ(s.habits[3].title, u"Review the week");
    // A weekly habit with its past days seven apart, the last six days ago, and due again today.
    EXPECT_EQ(week.doneDates, (std::vector<std::int64_t>{d - 20, d - 13, d - 6}));
    EXPECT_EQ(std::make_tuple(week.scheduled, week.scheduledRepeat, week.repeatType),
              std::make_tuple(d, 7, u".+"));
    EXPECT_FALSE(week.deadlineDay);
    // An id is path, colon, offset. Sample habits have an empty path and offset 0, which leaves
    // ":0", so ids can't tell them apart.
    for (const auto& h : s.habits)
        EXPECT_EQ(h.id(), u":0");
    EXPECT_TRUE(s.colors.empty());

    testing::WidgetsFolder folder("habits-read");
    folder.write("habits.json",
                 R"({"colors":{"habit-clear":{"dark":"#00008b","light":"#0000ff"}},"habits":[{"habit":)"
                 R"({"doneDates":[738947,738948],"repeatType":".+","scheduled":738949,"scheduledRepeat":1},)"
                 R"("offset":120,"path":"/notes/a.org","title":"Run"}]})");
    const auto read = HabitProvider::read(folder.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->habits[0].id(), u"/notes/a.org:120");
    EXPECT_EQ(read->habits[0].habit.doneDates, (std::vector<std::int64_t>{738947, 738948}));
    EXPECT_EQ(read->colors.at(u"habit-clear").dark, u"#00008b");
    // A preview shows the file's habits, not the sample.
    EXPECT_EQ(HabitProvider::snapshot(read, true, now, utc).snapshot, read);
    // Each of these must make the whole read fail: the first lacks colors, the second has a string
    // as offset and no habit object, and the third has a repeat of 0 days.
    for (const char* bad :
         {R"({"habits":[]})", R"({"colors":{},"habits":[{"title":"Run","path":"/a","offset":"1"}]})",
          R"({"colors":{},"habits":[{"habit":{"doneDates":[],"repeatType":".+","scheduled":1,)"
          R"("scheduledRepeat":0},"offset":1,"path":"/a","title":"Run"}]})"}) {
        folder.write("habits.json", bad);
        EXPECT_FALSE(HabitProvider::read(folder.path)) << bad;
    }
}

TEST(HabitsWidget, HeaderRowsAndStripsBySize) {
    const Instant now = at("2026-03-02T10:00:00Z");
    const HabitEntry sample = HabitProvider::placeholder(now, utc);
    const WidgetView small = HabitsView::make(sample, Family::small, ColorScheme::light, utc);
    EXPECT_EQ(small.header->leading.text, u"Habits");
    EXPECT_EQ(small.header->trailing[0].text, u"0/4 today");
    ASSERT_EQ(small.items.size(), 3u);
    EXPECT_EQ(small.items[2].habit.title.text, u"Water plants");
    const HabitRowView& stretch = small.items[0].habit;
    // The small strip is the six days before today and then today, so an undone today already
    // limits the count to 6 of 7.
    EXPECT_EQ(stretch.label, u"Done 5 of 7 days");
    ASSERT_EQ(stretch.cells.size(), 7u);
    EXPECT_TRUE(stretch.cells.back().border) << "today, not done";
    EXPECT_EQ(std::make_tuple(stretch.cellWidth, stretch.cellHeight), std::make_tuple(12.0, 8.0));
    EXPECT_EQ(small.items[0].url, u"quivane://agenda") << "sample habits have no heading to open";

    const WidgetView medium = HabitsView::make(sample, Family::medium, ColorScheme::light, utc);
    ASSERT_EQ(medium.items.size(), 4u);
    EXPECT_EQ(medium.items[0].habit.label, u"Done 11 of 28 days");
    // The medium strip is 21 days back, today at index 21 and six days ahead: 21 + 1 + 6 = 28.
    EXPECT_EQ(medium.items[0].habit.cells.size(), 28u);
    EXPECT_EQ(medium.items[0].habit.cells[21].day, Days::absolute(now, utc)) << "today, then six days after";

    // Twelve habits, the last one done today: limits 3, 4 and 9, all counted.
    const std::int64_t today = Days::absolute(now, utc);
    // The entry below shares this object instead of copying it, so days added to it later show up
    // in the next view made from the same entry.
    auto many = std::make_shared<HabitSnapshot>();
    for (int i = 0; i < 12; ++i)
        many->habits.push_back(habit(u"h", today, {1, 2}));
    // The twelfth habit is past every row limit, so "1/12 today" can only come from counting all
    // habits and not just the rows shown.
    many->habits.back().habit.doneDates.push_back(today);
    const HabitEntry entry{now, many};
    EXPECT_EQ(HabitsView::make(entry, Family::large, ColorScheme::light, utc).items.size(), 9u);
    const WidgetView counted = HabitsView::make(entry, Family::small, ColorScheme::light, utc);
    EXPECT_EQ(counted.header->trailing[0].text, u"1/12 today");
    EXPECT_EQ(counted.items[0].url, u"quivane://entry?path=/notes/a.org&offset=120");
    EXPECT_EQ(counted.url, u"quivane://agenda");
    many->habits[0].habit.doneDates.push_back(today);
    // Once today is done its cell carries a dot in place of the border that marks an open today.
    const CellView last =
        HabitsView::make(entry, Family::small, ColorScheme::light, utc).items[0].habit.cells.back();
    EXPECT_TRUE(last.dot);
    EXPECT_FALSE(last.border);
}

TEST(HabitsWidget, CellColoursAndMessages) {
    // Each pair is light, then dark. "yellow" is no hex colour, so the alert face has an entry
    // that can't be used and must take its fallback.
    const std::map<std::u16string, AgendaSnapshot::Hex> colors = {{u"habit-ready", {u"#00aa00", u"#33ff33"}},
                                                                  {u"habit-alert", {u"yellow", u"yellow"}}};
    // The hex must parse, since the result is dereferenced; its own alpha is then overwritten.
    const auto expect = [](const char16_t* hex, double alpha) {
        RGBA c = *WidgetColors::parse(hex);
        c.alpha = alpha;
        return c;
    };
    EXPECT_EQ(HabitsView::cellColor(Habit::Face::ready, colors, ColorScheme::light), expect(u"#00aa00", 0.8));
    // The future face shares the habit-ready colour and differs by opacity alone: 0.3 against 0.8.
    EXPECT_EQ(HabitsView::cellColor(Habit::Face::readyFuture, colors, ColorScheme::dark),
              expect(u"#33ff33", 0.3));
    EXPECT_EQ(HabitsView::cellColor(Habit::Face::alert, colors, ColorScheme::light),
              WidgetColors::withOpacity(
                  WidgetColors::system(WidgetColors::System::primary, ColorScheme::light), 0.85));
    // With no entry in the map, overdue falls back to the system red of the scheme.
    EXPECT_EQ(
        HabitsView::cellColor(Habit::Face::overdue, {}, ColorScheme::dark),
        WidgetColors::withOpacity(WidgetColors::system(WidgetColors::System::red, ColorScheme::dark), 0.8));

    const Instant now = at("2026-03-02T10:00:00Z");
    // No snapshot and a snapshot without habits are different states: the first asks to open the
    // program, the second tells how to make a habit.
    auto v = HabitsView::make({now, nullptr}, Family::medium, ColorScheme::light, utc);
    EXPECT_EQ(v.message->text, u"Open quivane to show your habits here.");
    auto empty = std::make_shared<HabitSnapshot>();
    empty->colors = colors;
    v = HabitsView::make({now, empty}, Family::medium, ColorScheme::light, utc);
    EXPECT_EQ(v.message->text, u"No habits in the agenda. Give an entry STYLE: habit.");
    EXPECT_EQ(v.url, u"quivane://agenda");
}

} // namespace
} // namespace quivane
