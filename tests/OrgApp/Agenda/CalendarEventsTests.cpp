#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libical/ical.h>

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
    // 02:30 does not exist on the day clocks jump from 02:00 to 03:00: the
    // next time that does is 03:00, and the hour runs from there.
    const std::int64_t spring = Days::absolute(2024, 3, 31);
    struct Gap {
        std::optional<std::int64_t> start, end;
        Instant from, to;
    };
    for (const Gap& g : std::vector<Gap>{{230, std::nullopt, utcAt(2024, 3, 31, 1), utcAt(2024, 3, 31, 2)},
                                         {130, 215, utcAt(2024, 3, 31, 0, 30), utcAt(2024, 3, 31, 1)},
                                         {215, 245, utcAt(2024, 3, 31, 1), utcAt(2024, 3, 31, 2)}}) {
        draft = EventDraft::entry(u"Call", spring, g.start, g.end, berlin);
        EXPECT_EQ(draft.start, g.from) << *g.start;
        EXPECT_EQ(draft.end, g.to) << *g.start;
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

// A weekly series at 09:00 Berlin time with its zone, an alarm and a
// property of another program, and an override moving the third week's
// meeting to 11:00: made through libical as another calendar program would.
std::string berlinSeries() {
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Europe/Berlin");
    auto at = [&](const char* text) {
        icaltimetype t = icaltime_from_string(text);
        return icaltime_set_timezone(&t, zone);
    };
    auto zoned = [&](icalproperty* p) {
        icalproperty_add_parameter(p, icalparameter_new_tzid("Europe/Berlin"));
        return p;
    };
    icalcomponent* calendar = icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                                  icalproperty_new_prodid("-//test//EN"), nullptr);
    icalcomponent* definition = icalcomponent_new_clone(icaltimezone_get_component(zone));
    icalproperty_set_tzid(icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY), "Europe/Berlin");
    icalcomponent_add_component(calendar, definition);
    icalcomponent* master = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(master, "s1@x");
    icalcomponent_add_property(master, zoned(icalproperty_new_dtstart(at("20260302T090000"))));
    icalcomponent_add_property(master, zoned(icalproperty_new_dtend(at("20260302T100000"))));
    icalcomponent_add_property(master, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=WEEKLY")));
    icalcomponent_set_summary(master, "Planning");
    icalproperty* other = icalproperty_new_x("kept");
    icalproperty_set_x_name(other, "X-OTHER");
    icalcomponent_add_property(master, other);
    icalcomponent_add_component(
        master,
        icalcomponent_vanew(ICAL_VALARM_COMPONENT, icalproperty_new_action(ICAL_ACTION_DISPLAY),
                            icalproperty_new_description("Soon"),
                            icalproperty_new_trigger(icaltriggertype_from_string("-PT10M")), nullptr));
    icalcomponent* late = icalcomponent_new_clone(master);
    icalcomponent_add_property(late, zoned(icalproperty_new_recurrenceid(at("20260316T090000"))));
    icalcomponent_set_summary(late, "Late planning");
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY}) {
        icalproperty* p = icalcomponent_get_first_property(late, kind);
        icalcomponent_remove_property(late, p);
        icalproperty_free(p);
    }
    icalcomponent_add_property(late, zoned(icalproperty_new_dtstart(at("20260316T110000"))));
    icalcomponent_add_property(late, zoned(icalproperty_new_dtend(at("20260316T120000"))));
    icalcomponent_add_component(calendar, master);
    icalcomponent_add_component(calendar, late);
    std::string text = icalcomponent_as_ical_string(calendar);
    icalcomponent_free(calendar);
    return text;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(Calendars, MovesOneOccurrenceToAnotherCalendar) {
    std::ofstream(root / "work" / "series.ics", std::ios::binary) << berlinSeries();
    // The user's zone is not the series': its stamps are read in their own.
    CalendarEvents store(root, CalendarContext::utc());
    const Instant from = utcAt(2026, 3, 2, 0), to = utcAt(2026, 3, 24, 0);
    auto planning = [&](const std::u16string& calendar) {
        std::vector<AgendaEvent> out;
        for (AgendaEvent& e : store.events(from, to, {calendar}))
            if (e.title.find(u"lanning") != std::u16string::npos) out.push_back(std::move(e));
        return out;
    };
    std::vector<AgendaEvent> series = planning(u"work");
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[1].start, utcAt(2026, 3, 9, 8)); // 09:00 in Berlin
    EXPECT_EQ(series[2].title, u"Late planning");

    // An occurrence the rule makes: it leaves the series for an event of its own.
    EventDraft draft = EventDraft::from(series[1]);
    draft.calendarID = u"home";
    const std::u16string id = store.save(draft, series[1]);
    std::vector<AgendaEvent> home = planning(u"home");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].id, id);
    EXPECT_EQ(home[0].start, utcAt(2026, 3, 9, 8));
    EXPECT_EQ(home[0].end, utcAt(2026, 3, 9, 9));
    EXPECT_EQ(home[0].calendarID, u"home");
    EXPECT_FALSE(id.starts_with(u"s1@x@"));
    EXPECT_TRUE(id.ends_with(u"@" + seconds(utcAt(2026, 3, 9, 8))));
    EXPECT_FALSE(store.isRepeating(home[0]));
    std::vector<AgendaEvent> left = planning(u"work");
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].id, series[0].id);
    EXPECT_EQ(left[1].id, series[2].id);
    EXPECT_EQ(left[2].id, series[3].id);
    EXPECT_TRUE(store.isRepeating(left[2]));

    // An override: it is dropped from the series' file, and its date skipped.
    draft = EventDraft::from(series[2]);
    draft.calendarID = u"home";
    draft.title = u"Late planning, at home";
    store.save(draft, series[2]);
    home = planning(u"home");
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[1].title, u"Late planning, at home");
    EXPECT_EQ(home[1].start, utcAt(2026, 3, 16, 10));
    left = planning(u"work");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].id, series[3].id);

    const std::string work = contents(root / "work" / "series.ics");
    EXPECT_EQ(count(work, "BEGIN:VEVENT"), 1u);
    EXPECT_EQ(count(work, "RECURRENCE-ID"), 0u);
    EXPECT_NE(work.find("EXDATE;TZID=Europe/Berlin:20260309T090000"), std::string::npos);
    EXPECT_NE(work.find("EXDATE;TZID=Europe/Berlin:20260316T090000"), std::string::npos);
    // The moved events kept their alarms and the other program's property.
    for (const fs::path& file : fs::directory_iterator(root / "home")) {
        if (file.filename() == "day.ics") continue;
        const std::string moved = contents(file);
        EXPECT_EQ(count(moved, "BEGIN:VALARM"), 1u) << file;
        EXPECT_EQ(count(moved, "X-OTHER:kept"), 1u) << file;
        EXPECT_EQ(count(moved, "RRULE:FREQ=WEEKLY"), 0u) << file;
    }
}

TEST_F(Calendars, AMovedEventNeverReplacesAnotherItemOfTheSameName) {
    std::ofstream(root / "work" / "day.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
           "BEGIN:VEVENT\r\nUID:w1\r\nDTSTAMP:20260101T000000Z\r\n"
           "DTSTART:20260304T120000Z\r\nDTEND:20260304T130000Z\r\nSUMMARY:Lunch\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    CalendarEvents store(root, berlin);
    const AgendaEvent holiday = store.events(utcAt(2026, 3, 3, 0), utcAt(2026, 3, 6, 0), {u"home"}).at(0);
    EventDraft draft = EventDraft::from(holiday);
    draft.calendarID = u"work";
    store.save(draft, holiday);
    std::vector<std::u16string> titles;
    for (const AgendaEvent& e : store.events(utcAt(2026, 3, 3, 0), utcAt(2026, 3, 6, 0), {}))
        titles.push_back(e.title + u" in " + e.calendarID);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Holiday in work", u"Lunch in work"}));
    EXPECT_FALSE(fs::exists(root / "home" / "day.ics"));

    // An event the agenda still shows in its old calendar is found where it is now.
    draft.title = u"Long holiday";
    store.save(draft, holiday);
    titles.clear();
    for (const AgendaEvent& e : store.events(utcAt(2026, 3, 3, 0), utcAt(2026, 3, 6, 0), {}))
        titles.push_back(e.title + u" in " + e.calendarID);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Long holiday in work", u"Lunch in work"}));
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
