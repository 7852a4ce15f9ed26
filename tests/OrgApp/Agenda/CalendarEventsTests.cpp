#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Agenda/CalendarEvents.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

Instant utcAt(int y, int m, int d, int h, int mi = 0) {
    return *CalendarContext::utc().instant(y, m, d, h, mi);
}
std::u16string seconds(Instant t) {
    return u16(std::to_string(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count()));
}

class Calendars : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-calendars-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "work");
        std::ofstream(root / "work" / "displayname") << "Work\n";
        std::ofstream(root / "work" / "color") << "#3366ff\n";
        // Weekly on Mondays from 2 March 2026, 09:00-10:00 UTC, with an alarm
        // and a property of another program.
        std::ofstream(root / "work" / "weekly.ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
               "BEGIN:VEVENT\r\nUID:u1@x\r\nDTSTAMP:20260101T000000Z\r\n"
               "DTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\n"
               "RRULE:FREQ=WEEKLY\r\nEXDATE:20260316T090000Z\r\n"
               "SUMMARY:Standup\r\nX-OTHER:kept\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\n"
               "TRIGGER:-PT10M\r\nEND:VALARM\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n";
        fs::create_directories(root / "home");
        std::ofstream(root / "home" / "day.ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
               "BEGIN:VEVENT\r\nUID:d1\r\nDTSTAMP:20260101T000000Z\r\n"
               "DTSTART;VALUE=DATE:20260304\r\nDTEND;VALUE=DATE:20260305\r\n"
               "SUMMARY:Holiday\r\nLOCATION:\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    void TearDown() override {
        ::chmod(root.c_str(), 0700);
        fs::remove_all(root);
    }
    std::string contents(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root;
    CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
};

TEST_F(Calendars, ReadsCalendarsAndExpandsOccurrences) {
    CalendarEvents store(root, berlin);
    ASSERT_TRUE(store.isAuthorized());
    std::vector<CalendarEvents::Calendar> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[1].id, u"work");
    EXPECT_EQ(calendars[1].title, u"Work");
    EXPECT_EQ(calendars[1].color, RGBA::fromHex(u"#3366ff"));
    EXPECT_EQ(calendars[0].title, u"home"); // no displayname: the folder's name

    // Three weeks from 2 March: the 16th is excluded.
    std::vector<AgendaEvent> events = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 23, 0), {u"Work"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, u"u1@x@" + seconds(utcAt(2026, 3, 2, 9)));
    EXPECT_EQ(events[1].start, utcAt(2026, 3, 9, 9));
    EXPECT_EQ(events[1].end, utcAt(2026, 3, 9, 10));
    EXPECT_EQ(events[1].calendarTitle, u"Work");
    EXPECT_EQ(events[1].color, RGBA::fromHex(u"#3366ff"));

    std::vector<AgendaEvent> all = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 9, 0), {});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].title, u"Holiday");
    EXPECT_TRUE(all[1].isAllDay);
    EXPECT_EQ(all[1].start, *berlin.instant(2026, 3, 4));
    EXPECT_EQ(all[1].location, std::nullopt);
    EXPECT_EQ(store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 9, 0), {u"nothing"}),
              std::vector<AgendaEvent>{});
    EXPECT_TRUE(store.isRepeating(events[0]));
    EXPECT_FALSE(store.isRepeating(all[1]));
}

TEST_F(Calendars, DraftsForEntries) {
    const std::int64_t day = Days::absolute(2026, 3, 4);
    EventDraft draft = EventDraft::entry(u"Call", day, 930, std::nullopt, berlin);
    EXPECT_EQ(draft.start, *berlin.instant(2026, 3, 4, 9, 30));
    EXPECT_EQ(draft.end, *berlin.instant(2026, 3, 4, 10, 30));
    EXPECT_FALSE(draft.isAllDay);
    for (std::int64_t end : {900, 1400}) {
        draft = EventDraft::entry(u"Call", day, 1400, end, berlin);
        EXPECT_EQ(draft.end, *berlin.instant(2026, 3, 4, 15, 0));
    }
    draft = EventDraft::entry(u"Call", day, std::nullopt, std::nullopt, berlin);
    EXPECT_TRUE(draft.isAllDay);
    EXPECT_EQ(draft.start, *berlin.instant(2026, 3, 4));
    EXPECT_EQ(draft.end, draft.start);
    EXPECT_EQ(EventDraft::from(AgendaEvent{}).location, u"");
}

TEST_F(Calendars, SavesNewEventsAndSingleOccurrences) {
    CalendarEvents store(root, berlin, u"work");
    const std::int64_t day = Days::absolute(2026, 3, 4);
    const std::u16string id = store.save(EventDraft::entry(u"Call", day, 930, 1000, berlin), std::nullopt);
    std::vector<AgendaEvent> mine =
        store.events(*berlin.instant(2026, 3, 4), *berlin.instant(2026, 3, 5), {u"work"});
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, id);
    EXPECT_EQ(mine[0].title, u"Call");
    EXPECT_EQ(mine[0].end, *berlin.instant(2026, 3, 4, 10));

    // Moving the second Monday's standup changes that occurrence only and keeps its alarm.
    AgendaEvent second = store.events(utcAt(2026, 3, 9, 0), utcAt(2026, 3, 10, 0), {u"work"})[0];
    EventDraft moved = EventDraft::from(second);
    moved.start += std::chrono::hours(2);
    moved.end += std::chrono::hours(2);
    moved.title = u"Late standup";
    const std::u16string movedID = store.save(moved, second);
    EXPECT_EQ(movedID, u"u1@x@" + seconds(utcAt(2026, 3, 9, 11)));
    std::vector<AgendaEvent> weeks = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 24, 0), {u"work"});
    ASSERT_EQ(weeks.size(), 4u);
    EXPECT_EQ(weeks[0].title, u"Standup");
    EXPECT_EQ(weeks[1].title, u"Call");
    EXPECT_EQ(weeks[2].title, u"Late standup");
    EXPECT_EQ(weeks[2].start, utcAt(2026, 3, 9, 11));
    EXPECT_EQ(weeks[3].start, utcAt(2026, 3, 23, 9));
    const std::string file = contents(root / "work" / "weekly.ics");
    size_t alarms = 0;
    for (size_t at = file.find("BEGIN:VALARM"); at != std::string::npos;
         at = file.find("BEGIN:VALARM", at + 1))
        ++alarms;
    EXPECT_EQ(alarms, 2u); // the master's and the occurrence's
    EXPECT_NE(file.find("RECURRENCE-ID:20260309T090000Z"), std::string::npos);
    EXPECT_NE(file.find("X-OTHER:kept"), std::string::npos);

    // The id no longer matches once the occurrence moved.
    EXPECT_THROW(
        {
            try {
                store.save(moved, second);
            } catch (const CalendarEvents::SaveError& e) {
                EXPECT_STREQ(e.what(), "The event is no longer in Calendar.");
                throw;
            }
        },
        CalendarEvents::SaveError);
}

TEST_F(Calendars, RefusalsNameTheirReason) {
    auto message = [](const CalendarEvents& store, const EventDraft& draft) {
        try {
            store.save(draft, std::nullopt);
        } catch (const CalendarEvents::SaveError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EventDraft draft = EventDraft::entry(u"X", Days::absolute(2026, 3, 4), 930, std::nullopt, berlin);
    EXPECT_EQ(message(CalendarEvents(root / "missing", berlin), draft),
              "quivane may not change your calendars.");
    draft.calendarID = u"gone";
    EXPECT_EQ(message(CalendarEvents(root, berlin), draft), "Choose a calendar.");
    draft.calendarID = u"../work";
    EXPECT_EQ(message(CalendarEvents(root, berlin), draft), "Choose a calendar.");
    EXPECT_EQ(CalendarEvents(root / "missing", berlin).events(utcAt(2026, 1, 1, 0), utcAt(2027, 1, 1, 0), {}),
              std::vector<AgendaEvent>{});
    // Without a stored choice, the first writable calendar by name.
    draft.calendarID.clear();
    const std::u16string id = CalendarEvents(root, berlin).save(draft, std::nullopt);
    EXPECT_EQ(CalendarEvents(root, berlin).events(draft.start, draft.end, {u"home"}).back().id, id);
}

} // namespace
} // namespace quivane
