/*
 * Runs CalendarEvents against real folders of .ics files and checks what it reads, expands, saves,
 * moves and refuses. The fixture builds a fresh root with two calendars, "work" and "home", and
 * each test adds the files it needs before asking a store for events in a range. Saving goes
 * through an EventDraft, made from an entry or from an event read earlier, and the result is
 * checked by reading events again or by searching the file's text. An event's id joins its UID and
 * its start, so moving an occurrence in time changes its id. Later tests cover files that can't be
 * read and the bounds on how many rows an item or the whole store may produce.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libical/ical.h>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced unchecked, so pass a date and time that exist.
Instant utcAt(int y, int m, int d, int h, int mi = 0) {
    return *CalendarContext::utc().instant(y, m, d, h, mi);
}
// The tail of an event id: its start in whole seconds since 1970. For 2 March 2026, 09:00 UTC,
// that is 1772442000, giving the id "u1@x@1772442000".
std::u16string seconds(Instant t) {
    return u16(std::to_string(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count()));
}

class Calendars : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/quivane-calendars-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "work");
        // The folder's name is the calendar's id; these two files give its title and colour. The
        // trailing newline must not end up in the title.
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
        // This calendar has no displayname or color file, which exercises the fallbacks. Its event
        // covers 4 March alone, since an all-day DTEND names the day after the last, and its
        // LOCATION is present but empty.
        fs::create_directories(root / "home");
        std::ofstream(root / "home" / "day.ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
               "BEGIN:VEVENT\r\nUID:d1\r\nDTSTAMP:20260101T000000Z\r\n"
               "DTSTART;VALUE=DATE:20260304\r\nDTEND;VALUE=DATE:20260305\r\n"
               "SUMMARY:Holiday\r\nLOCATION:\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // Owner rights are put back first, because remove_all must be able to list the root and delete
    // from it.
    void TearDown() override {
        ::chmod(root.c_str(), 0700);
        fs::remove_all(root);
    }
    // Returns the raw bytes, line ends included; a file that can't be opened reads as an empty
    // string.
    std::string contents(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root;
    // One hour ahead of UTC for most of the March dates here, and two from 29 March 2026. So 09:00
    // in Berlin on 9 March is 08:00 UTC.
    CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
};

TEST_F(Calendars, ReadsCalendarsAndExpandsOccurrences) {
    CalendarEvents store(root, berlin);
    ASSERT_TRUE(store.isAuthorized());
    // The order is part of the result: "home" comes before "Work", which comparing titles by code
    // point would reverse.
    std::vector<CalendarEvents::Calendar> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[1].id, u"work");
    EXPECT_EQ(calendars[1].title, u"Work");
    EXPECT_EQ(calendars[1].color, RGBA::fromHex(u"#3366ff"));
    EXPECT_EQ(calendars[0].title, u"home"); // no displayname: the folder's name

    // Three weeks from 2 March: the 16th is excluded.
    std::vector<AgendaEvent> events = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 23, 0), {u"Work"});
    // The rule gives 2, 9, 16 and 23 March. EXDATE removes the 16th, and the 23rd starts at 09:00,
    // after the range ends at midnight. The filter here is the title "Work"; other tests pass the
    // id "work".
    ASSERT_EQ(events.size(), 2u);
    // The UID contains an '@' of its own, so the start is what follows the last one.
    EXPECT_EQ(events[0].id, u"u1@x@" + seconds(utcAt(2026, 3, 2, 9)));
    EXPECT_EQ(events[1].start, utcAt(2026, 3, 9, 9));
    EXPECT_EQ(events[1].end, utcAt(2026, 3, 9, 10));
    EXPECT_EQ(events[1].calendarTitle, u"Work");
    EXPECT_EQ(events[1].color, RGBA::fromHex(u"#3366ff"));

    // An empty filter means every calendar, while a name that matches none gives no events rather
    // than all of them.
    std::vector<AgendaEvent> all = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 9, 0), {});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].title, u"Holiday");
    EXPECT_TRUE(all[1].isAllDay);
    // All-day events start at midnight in the store's zone: here 23:00 UTC on 3 March.
    EXPECT_EQ(all[1].start, *berlin.instant(2026, 3, 4));
    // An empty LOCATION counts as no location.
    EXPECT_EQ(all[1].location, std::nullopt);
    EXPECT_EQ(store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 9, 0), {u"nothing"}),
              std::vector<AgendaEvent>{});
    EXPECT_TRUE(store.isRepeating(events[0]));
    EXPECT_FALSE(store.isRepeating(all[1]));
}

// A syncing program may leave anything at a calendar's names: a named pipe
// or a link to a device is passed over at once, and the rest still reads;
// an item passed over is counted in a row of the calendar's.
TEST_F(Calendars, NamedPipesAndDevicesInACalendarArePassedOver) {
    fs::remove(root / "work" / "displayname");
    // Opening a pipe for reading normally blocks until something opens it for writing, and
    // /dev/zero never ends. A plain read of either would hang this test, not fail it.
    ASSERT_EQ(::mkfifo((root / "work" / "displayname").c_str(), 0600), 0);
    fs::remove(root / "work" / "color");
    fs::create_symlink("/dev/zero", root / "work" / "color");
    ASSERT_EQ(::mkfifo((root / "work" / "pipe.ics").c_str(), 0600), 0);
    CalendarEvents store(root, berlin);
    const std::vector<CalendarEvents::Calendar> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2u);
    // An unreadable displayname falls back to the folder's name, as a missing one does.
    EXPECT_EQ(calendars[1].title, u"work");
    fs::create_symlink("/dev/zero", root / "work" / "zero.ics");
    const std::vector<AgendaEvent> events = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 9, 0), {u"work"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].isNotice);
    // The two are pipe.ics and zero.ics. The displayname pipe and the color link are not calendar
    // items and are not counted.
    EXPECT_EQ(events[0].title, u"2 items not shown: not a regular file");
    EXPECT_EQ(events[1].title, u"Standup");
}

TEST_F(Calendars, DraftsForEntries) {
    const std::int64_t day = Days::absolute(2026, 3, 4);
    // Times of day are hours times 100 plus minutes, so 930 is 09:30. Without an end the draft
    // lasts one hour.
    EventDraft draft = EventDraft::entry(u"Call", day, 930, std::nullopt, berlin);
    EXPECT_EQ(draft.start, *berlin.instant(2026, 3, 4, 9, 30));
    EXPECT_EQ(draft.end, *berlin.instant(2026, 3, 4, 10, 30));
    EXPECT_FALSE(draft.isAllDay);
    // An end before the start or equal to it is replaced by the default hour, so both cases run
    // from 14:00 to 15:00.
    for (std::int64_t end : {900, 1400}) {
        draft = EventDraft::entry(u"Call", day, 1400, end, berlin);
        EXPECT_EQ(draft.end, *berlin.instant(2026, 3, 4, 15, 0));
    }
    // 02:30 does not exist on the day clocks jump from 02:00 to 03:00: the
    // next time that does is 03:00, and the hour runs from there.
    const std::int64_t spring = Days::absolute(2024, 3, 31);
    // Start and end are clock times in Berlin; from and to are the instants expected, in UTC.
    struct Gap {
        std::optional<std::int64_t> start, end;
        Instant from, to;
    };
    // The clocks jump at 01:00 UTC. In the second case 02:15 becomes 03:00, leaving half an hour
    // from 01:30. In the third, 02:15 and 02:45 both become 03:00, so the end no longer follows
    // the start and the default hour applies.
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
    // A one-day all-day draft ends where it starts, unlike DTEND in a file, which names the
    // following day.
    EXPECT_EQ(draft.end, draft.start);
    // An event without a location gives a draft with empty text.
    EXPECT_EQ(EventDraft::from(AgendaEvent{}).location, u"");
}

TEST_F(Calendars, SavesNewEventsAndSingleOccurrences) {
    // The third argument is the stored choice of calendar, used because a draft made from an entry
    // is given no calendar here.
    CalendarEvents store(root, berlin, u"work");
    const std::int64_t day = Days::absolute(2026, 3, 4);
    // Passing no original event creates a new one. The id returned must equal the id that reading
    // the file back produces, as checked below.
    const std::u16string id = store.save(EventDraft::entry(u"Call", day, 930, 1000, berlin), std::nullopt);
    std::vector<AgendaEvent> mine =
        store.events(*berlin.instant(2026, 3, 4), *berlin.instant(2026, 3, 5), {u"work"});
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, id);
    EXPECT_EQ(mine[0].title, u"Call");
    EXPECT_EQ(mine[0].end, *berlin.instant(2026, 3, 4, 10));

    // Moving the second Monday's standup changes that occurrence only and keeps its alarm.
    AgendaEvent second = store.events(utcAt(2026, 3, 9, 0), utcAt(2026, 3, 10, 0), {u"work"})[0];
    // The draft starts as a copy of the occurrence, so whatever isn't changed here is saved as it
    // was.
    EventDraft moved = EventDraft::from(second);
    moved.start += std::chrono::hours(2);
    moved.end += std::chrono::hours(2);
    moved.title = u"Late standup";
    const std::u16string movedID = store.save(moved, second);
    // The UID stays that of the series; just the start in the id moves from 09:00 to 11:00.
    EXPECT_EQ(movedID, u"u1@x@" + seconds(utcAt(2026, 3, 9, 11)));
    std::vector<AgendaEvent> weeks = store.events(utcAt(2026, 3, 2, 0), utcAt(2026, 3, 24, 0), {u"work"});
    // Standup on the 2nd, Call on the 4th, the moved standup on the 9th and Standup on the 23rd. A
    // fifth event would mean the 9th still had its 09:00 occurrence, or that the 16th had lost its
    // exclusion.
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
    // RECURRENCE-ID holds the start the rule gives, 09:00, not the new 11:00. This is how the
    // override replaces that one occurrence instead of appearing beside it.
    EXPECT_NE(file.find("RECURRENCE-ID:20260309T090000Z"), std::string::npos);
    EXPECT_NE(file.find("X-OTHER:kept"), std::string::npos);

    // The id no longer matches once the occurrence moved.
    EXPECT_THROW(
        {
            try {
                // The old event's id still ends in the seconds of 09:00, where no occurrence of
                // the series starts any more.
                store.save(moved, second);
            } catch (const CalendarEvents::SaveError& e) {
                EXPECT_STREQ(e.what(), "The event is no longer in Calendar.");
                // Rethrown after its text is checked, since EXPECT_THROW sees just what leaves the
                // block.
                throw;
            }
        },
        CalendarEvents::SaveError);
}

// A weekly series at 09:00 Berlin time with its zone, an alarm and a
// property of another program, and an override moving the third week's
// meeting to 11:00: made through libical as another calendar program would.
std::string berlinSeries() {
    // Built-in zones belong to libical, so this pointer is not freed here.
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Europe/Berlin");
    // Text without a trailing Z parses as a time with no zone; this attaches Berlin to it while
    // keeping the clock reading.
    auto at = [&](const char* text) {
        icaltimetype t = icaltime_from_string(text);
        return icaltime_set_timezone(&t, zone);
    };
    // Names the zone in the written property, giving DTSTART;TZID=Europe/Berlin. Returning the
    // property lets the call be nested in the one that adds it.
    auto zoned = [&](icalproperty* p) {
        icalproperty_add_parameter(p, icalparameter_new_tzid("Europe/Berlin"));
        return p;
    };
    icalcomponent* calendar = icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                                  icalproperty_new_prodid("-//test//EN"), nullptr);
    // The calendar takes ownership of what is added to it and frees it at the end, so it gets a
    // clone and not libical's own definition.
    icalcomponent* definition = icalcomponent_new_clone(icaltimezone_get_component(zone));
    // The definition must carry the very name that the TZID parameters use, or the stamps would
    // refer to a zone this calendar doesn't define.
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
    // Cloned once the alarm and X-OTHER are in place, so the override carries its own copies of
    // both.
    icalcomponent* late = icalcomponent_new_clone(master);
    // Names the slot being replaced, 09:00 on the 16th; the real start, 11:00, is added further
    // down.
    icalcomponent_add_property(late, zoned(icalproperty_new_recurrenceid(at("20260316T090000"))));
    icalcomponent_set_summary(late, "Late planning");
    // The clone also brought the series' rule and times. A rule left in would make the override
    // repeat, and the old times would stand beside the new ones.
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY}) {
        icalproperty* p = icalcomponent_get_first_property(late, kind);
        // Removing a property only detaches it, so it has to be freed separately.
        icalcomponent_remove_property(late, p);
        icalproperty_free(p);
    }
    icalcomponent_add_property(late, zoned(icalproperty_new_dtstart(at("20260316T110000"))));
    icalcomponent_add_property(late, zoned(icalproperty_new_dtend(at("20260316T120000"))));
    icalcomponent_add_component(calendar, master);
    icalcomponent_add_component(calendar, late);
    // Copied into a std::string because libical keeps the returned buffer and reuses it later.
    std::string text = icalcomponent_as_ical_string(calendar);
    // Frees the zone definition, the master and the override along with the calendar.
    icalcomponent_free(calendar);
    return text;
}

// Counts in the raw text, so a line folded in the middle of the phrase would not match.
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
    // The Standup events of the fixture share this calendar. "lanning" picks out both "Planning"
    // and "Late planning" despite the different capital.
    auto planning = [&](const std::u16string& calendar) {
        std::vector<AgendaEvent> out;
        for (AgendaEvent& e : store.events(from, to, {calendar}))
            if (e.title.find(u"lanning") != std::u16string::npos) out.push_back(std::move(e));
        return out;
    };
    std::vector<AgendaEvent> series = planning(u"work");
    // The 2nd, 9th, 16th and 23rd; the override stands in for the third and doesn't add a fifth.
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[1].start, utcAt(2026, 3, 9, 8)); // 09:00 in Berlin
    EXPECT_EQ(series[2].title, u"Late planning");

    // An occurrence the rule makes: it leaves the series for an event of its own.
    EventDraft draft = EventDraft::from(series[1]);
    // A calendar other than the event's own is what turns the save into a move.
    draft.calendarID = u"home";
    const std::u16string id = store.save(draft, series[1]);
    std::vector<AgendaEvent> home = planning(u"home");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].id, id);
    EXPECT_EQ(home[0].start, utcAt(2026, 3, 9, 8));
    EXPECT_EQ(home[0].end, utcAt(2026, 3, 9, 9));
    EXPECT_EQ(home[0].calendarID, u"home");
    // The moved event gets a new UID, since the old one still belongs to the series in "work". Its
    // start is unchanged, and so is the tail of its id.
    EXPECT_FALSE(id.starts_with(u"s1@x@"));
    EXPECT_TRUE(id.ends_with(u"@" + seconds(utcAt(2026, 3, 9, 8))));
    EXPECT_FALSE(store.isRepeating(home[0]));
    std::vector<AgendaEvent> left = planning(u"work");
    // The 9th is gone, while the ids of the other three are as before: taking one occurrence out
    // must not disturb the rest.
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
    // 11:00 in Berlin, the override's own time and not the 09:00 of the slot it replaced.
    EXPECT_EQ(home[1].start, utcAt(2026, 3, 16, 10));
    left = planning(u"work");
    // The 2nd and the 23rd. Deleting the override alone would bring back the rule's 09:00
    // occurrence on the 16th.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].id, series[3].id);

    const std::string work = contents(root / "work" / "series.ics");
    // The master is the one event left in the file.
    EXPECT_EQ(count(work, "BEGIN:VEVENT"), 1u);
    EXPECT_EQ(count(work, "RECURRENCE-ID"), 0u);
    EXPECT_NE(work.find("EXDATE;TZID=Europe/Berlin:20260309T090000"), std::string::npos);
    // An exclusion has to match the start the rule gives, so it says 09:00 although the override
    // ran at 11:00. It is written in the series' zone, not in the store's UTC.
    EXPECT_NE(work.find("EXDATE;TZID=Europe/Berlin:20260316T090000"), std::string::npos);
    // The moved events kept their alarms and the other program's property.
    for (const fs::path& file : fs::directory_iterator(root / "home")) {
        // The fixture's own event was not moved and has no alarm to count.
        if (file.filename() == "day.ics") continue;
        const std::string moved = contents(file);
        EXPECT_EQ(count(moved, "BEGIN:VALARM"), 1u) << file;
        EXPECT_EQ(count(moved, "X-OTHER:kept"), 1u) << file;
        // The weekly rule must stay behind, or the moved event would repeat in its new calendar.
        // The search names WEEKLY because a zone definition copied along may have yearly rules of
        // its own.
        EXPECT_EQ(count(moved, "RRULE:FREQ=WEEKLY"), 0u) << file;
    }
}

TEST_F(Calendars, AMovedEventNeverReplacesAnotherItemOfTheSameName) {
    // This file has the same name as the holiday's file in "home" but holds a different UID. A
    // move that reused the name would overwrite the lunch.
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
    // Both are there, in order of start: the holiday begins at midnight in Berlin, the lunch at
    // 12:00 UTC.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Holiday in work", u"Lunch in work"}));
    // The holiday was the only event in its file, so the file goes with it.
    EXPECT_FALSE(fs::exists(root / "home" / "day.ics"));

    // An event the agenda still shows in its old calendar is found where it is now.
    draft.title = u"Long holiday";
    // The event passed in still says "home", while the draft says "work". The save must change the
    // moved copy: neither a refusal nor a second holiday is right.
    store.save(draft, holiday);
    titles.clear();
    for (const AgendaEvent& e : store.events(utcAt(2026, 3, 3, 0), utcAt(2026, 3, 6, 0), {}))
        titles.push_back(e.title + u" in " + e.calendarID);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Long holiday in work", u"Lunch in work"}));
}

TEST_F(Calendars, RefusalsNameTheirReason) {
    // Returns the refusal's text, or an empty string if the save went through, which then fails
    // the comparison.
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
    // An id with a path in it gets the same answer as one that names no calendar.
    draft.calendarID = u"../work";
    EXPECT_EQ(message(CalendarEvents(root, berlin), draft), "Choose a calendar.");
    // Reading from a missing root gives no events and raises no error, whereas saving there is
    // refused.
    EXPECT_EQ(CalendarEvents(root / "missing", berlin).events(utcAt(2026, 1, 1, 0), utcAt(2027, 1, 1, 0), {}),
              std::vector<AgendaEvent>{});
    // Without a stored choice, the first writable calendar by name.
    draft.calendarID.clear();
    // "home" precedes "work", so the draft lands there. Separate stores write and read, so the
    // event has to come from disk and not from one store's memory.
    const std::u16string id = CalendarEvents(root, berlin).save(draft, std::nullopt);
    // The all-day holiday overlaps this hour too but starts earlier, which leaves the new event
    // last.
    EXPECT_EQ(CalendarEvents(root, berlin).events(draft.start, draft.end, {u"home"}).back().id, id);
}

// Items of a shared calendar are written by other people: what one item puts
// into a range is bounded, its rows say it was cut, and an occurrence is
// found again by its start however far back its rule begins.
TEST_F(Calendars, OneItemPutsABoundedNumberOfOccurrencesIntoARange) {
    fs::create_directories(root / "shared");
    // The UID doubles as the title and has no '@', so the text before the first '@' of an id tells
    // which item it came from.
    const auto item = [&](const char* name, const char* uid, const char* start, const char* end,
                          const char* rule) {
        std::ofstream(root / "shared" / name)
            << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" << uid << "\r\nDTSTART:" << start
            << "\r\nDTEND:" << end << "\r\nRRULE:" << rule << "\r\nSUMMARY:" << uid
            << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    // Daily from 1012, each occurrence lasting until 2024 or 2030.
    item("flood.ics", "flood", "10120101T090000Z", "20240101T090000Z", "FREQ=DAILY");
    // No Z here, so the times belong to no zone and are read in the user's. As with the item
    // above, hundreds of thousands of occurrences overlap every day of the week asked for.
    item("flood-floating.ics", "floating", "10120101T090000", "20300101T090000", "FREQ=DAILY");
    // Hourly, an hour each, from 1900: 24 a day.
    item("hourly.ics", "hourly", "19000101T000000Z", "19000101T010000Z", "FREQ=HOURLY");
    // A count can't be jumped over: walked from 1012, it stops at the walk's bound.
    item("counted.ics", "counted", "10120101T090000Z", "10120101T100000Z", "FREQ=DAILY;COUNT=5000000");
    // Daily in the range: whole.
    item("daily.ics", "daily", "20260101T120000Z", "20260101T130000Z", "FREQ=DAILY");

    CalendarEvents store(root, berlin);
    const Instant from = *berlin.instant(2026, 3, 2), to = *berlin.instant(2026, 3, 9);
    // Grouped by item because the bound checked here applies to each item separately.
    std::map<std::u16string, std::vector<AgendaEvent>> byItem;
    for (AgendaEvent& e : store.events(from, to, {u"shared"}))
        byItem[e.id.substr(0, e.id.find(u'@'))].push_back(std::move(e));
    // Rows a day of the week shows: an occurrence is a row on every day it covers.
    const auto rowsADay = [&](const std::vector<AgendaEvent>& events) {
        std::vector<int> rows(7, 0);
        const std::int64_t monday = Days::absolute(2026, 3, 2);
        for (const AgendaEvent& e : events) {
            // Both days are inclusive. They are clamped to the week so that an occurrence
            // centuries long adds one row to each of the seven days and the index stays within 0
            // to 6.
            const auto [first, last] = e.days(berlin);
            for (std::int64_t d = std::max(first, monday); d <= std::min(last, monday + 6); ++d)
                ++rows[static_cast<std::size_t>(d - monday)];
        }
        return rows;
    };
    // Rows are compared and not events: eight occurrences spanning the week already fill all seven
    // days, while the hourly item needs eight new ones each day. The daily item stays below the
    // bound and is not marked as cut.
    struct Case {
        std::u16string uid;
        int rows;
        bool cut;
    } cases[] = {
        {u"flood", 8, true},
        {u"floating", 8, true},
        {u"hourly", 8, true},
        {u"daily", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.uid));
        const std::vector<AgendaEvent>& events = byItem[c.uid];
        EXPECT_EQ(rowsADay(events), std::vector<int>(7, c.rows));
        ASSERT_FALSE(events.empty());
        for (const AgendaEvent& e : events) {
            EXPECT_EQ(e.isCut, c.cut);
            // An event belongs to the range if it starts before the end and ends after the
            // beginning; merely touching either edge is not enough.
            EXPECT_LT(e.start, to);
            EXPECT_GT(e.end, from);
        }
        // The mark reaches the user as the row's detail line, which stays absent for an item shown
        // whole.
        const AgendaRow row = AgendaRow::fromEvent(events.front(), Days::absolute(2026, 3, 4), berlin);
        EXPECT_EQ(row.detail ? std::optional(*row.detail) : std::nullopt,
                  c.cut
                      ? std::optional<std::u16string>(u"Not every repeat shown: at most 8 a day, 300 in all")
                      : std::nullopt);
        // Found again by its start, however far back its rule begins.
        EXPECT_TRUE(store.isRepeating(events.back()));
    }
    // Five million days from 1012 run far past 2026, so the rule does have occurrences this week.
    // They lie some 370,000 steps in, beyond where the walk stops.
    EXPECT_TRUE(byItem[u"counted"].empty());
    // A month of the hourly item stops at the bound in all.
    std::size_t hourly = 0;
    // From 2 March to 1 May is 60 days. At 8 a day that would be 480, so the limit of 300 for one
    // item takes effect first.
    for (const AgendaEvent& e : store.events(from, *berlin.instant(2026, 5, 1), {u"shared"}))
        if (e.id.starts_with(u"hourly@")) {
            ++hourly;
            EXPECT_TRUE(e.isCut);
        }
    EXPECT_EQ(hourly, 300u);

    const AgendaEvent late = byItem[u"hourly"].back();
    EventDraft draft = EventDraft::from(late);
    draft.title = u"Moved";
    // The rule has made over a million hourly starts since 1900, so the save must find this one by
    // its start and not by walking from the beginning.
    store.save(draft, late);
    std::vector<std::u16string> titles;
    // Other items of this calendar overlap the same hour, so the start picks out the slot. A
    // leftover "hourly" beside "Moved" would mean that the occurrence was copied, not replaced.
    for (const AgendaEvent& e : store.events(late.start, late.end, {u"shared"}))
        if (e.start == late.start) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Moved"}));
}

// Items the fuzzer found: a date libical reads as the 67th month of the year
// 800, an empty or far end beside it, a garbled start. Each is passed over
// and counted in its calendar's row; the rest of the calendar still reads,
// and an all-day item ending in the year 8384 lies on every day of the range.
TEST_F(Calendars, ItemsWhoseDatesCantBePlacedAreRefusedAndCounted) {
    fs::create_directories(root / "odd");
    // The file's name is also its UID and title, so the groups below are keyed by file name.
    const auto item = [&](const char* name, const std::string& lines) {
        std::ofstream(root / "odd" / name) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" << name
                                           << "\r\nDTSTAMP:20260101T000000Z\r\n" << lines
                                           << "SUMMARY:" << name << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    item("month67.ics", "DTSTART;VALUE=DATE:08006758\r\nDTEND:\r\n");
    item("month67-daily.ics", "DTSTART;VALUE=DATE:08006758\r\nDTEND:\r\nRRULE:FREQ=DAILY\r\n");
    item("garbled.ics", "DTSTART;VALUE=DATE:2026x0105\r\nDTEND;VALUE=DATE:83840101\r\n");
    item("hour25.ics", "DTSTART:20260303T250000Z\r\nDTEND:20260303T260000Z\r\n");
    item("ages.ics", "DTSTART;VALUE=DATE:20260303\r\nDTEND;VALUE=DATE:83840101\r\n");
    // Starting on 1 February, thirty occurrences already overlap 2 March, well over the bound of 8
    // for a day.
    item("ages-daily.ics", "DTSTART;VALUE=DATE:20260201\r\nDTEND;VALUE=DATE:83840101\r\nRRULE:FREQ=DAILY\r\n");
    item("today.ics", "DTSTART:20260304T080000Z\r\nDTEND:20260304T090000Z\r\n");
    std::ofstream(root / "odd" / "junk.ics") << "not a calendar\n";
    ASSERT_EQ(::mkfifo((root / "odd" / "pipe.ics").c_str(), 0600), 0);

    CalendarEvents store(root, berlin);
    const Instant from = *berlin.instant(2026, 3, 2), to = *berlin.instant(2026, 3, 9);
    std::map<std::u16string, std::vector<AgendaEvent>> byTitle;
    for (AgendaEvent& e : store.events(from, to, {u"odd"}))
        byTitle[e.title].push_back(std::move(e));
    // The four dates are the two month67 items, garbled.ics and hour25.ics; junk.ics is not
    // calendar data and pipe.ics is not a regular file. The larger count comes first.
    const std::u16string said =
        u"6 items not shown: a date that can't be placed (4); not calendar data (1); not a regular file (1)";
    ASSERT_EQ(byTitle[said].size(), 1u);
    const AgendaEvent& notice = byTitle[said].front();
    EXPECT_TRUE(notice.isNotice);
    EXPECT_EQ(notice.calendarID, u"odd");
    // Placed at the start of the range, so the notice shows on its first day.
    EXPECT_EQ(notice.start, from);
    // A notice stands for no item in the calendar, yet asking about it is allowed and answers no.
    EXPECT_FALSE(store.isRepeating(notice));
    const AgendaRow row = AgendaRow::fromEvent(notice, Days::absolute(2026, 3, 2), berlin);
    EXPECT_EQ(row.category, u"odd");
    EXPECT_EQ(row.title, said);
    // The notice, today.ics, ages.ics and ages-daily.ics. Looking up an absent title in this map
    // would add it and raise the count, so the lookups above use titles already asserted to exist.
    EXPECT_EQ(byTitle.size(), 4u);
    ASSERT_EQ(byTitle[u"today.ics"].size(), 1u);
    ASSERT_EQ(byTitle[u"ages.ics"].size(), 1u);
    // The far end is kept as written and not clamped to the range.
    EXPECT_EQ(byTitle[u"ages.ics"].front().end, *berlin.instant(8384, 1, 1));
    // Every daily occurrence lasts six thousand years: a day holds its bound.
    EXPECT_EQ(byTitle[u"ages-daily.ics"].size(), 8u);
    for (const AgendaEvent& e : byTitle[u"ages-daily.ics"]) EXPECT_TRUE(e.isCut);
}

// The rows all the calendars put into one range are bounded, and the cut is
// said once, in a row of the calendar that reached the bound.
TEST_F(Calendars, TheStorePutsABoundedNumberOfRowsIntoARange) {
    fs::create_directories(root / "shared");
    // Over the 31 days of March each item is held to 8 a day, 248 rows, which is below its own
    // limit of 300. Ten of them make 2480, so it is the store's limit of 2000 that cuts.
    for (int i = 0; i < 10; ++i)
        std::ofstream(root / "shared" / ("hourly" + std::to_string(i) + ".ics"))
            << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:h" << i
            << "\r\nDTSTART:20260101T000000Z\r\nDTEND:20260101T003000Z\r\nRRULE:FREQ=HOURLY\r\n"
               "SUMMARY:Hourly\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    CalendarEvents store(root, berlin);
    // No filter, so the fixture's calendars take part in the same range and count towards the same
    // total.
    const std::vector<AgendaEvent> events =
        store.events(*berlin.instant(2026, 3, 1), *berlin.instant(2026, 4, 1), {});
    std::int64_t rows = 0;
    std::vector<AgendaEvent> notices;
    // Notices are kept apart because they don't count towards the 2000. The cast to void gives
    // both branches the type that push_back returns.
    for (const AgendaEvent& e : events) (e.isNotice ? notices.push_back(e) : void(++rows));
    EXPECT_EQ(rows, 2000);
    // One notice for the whole store, even though several items of the calendar are affected by
    // the limit.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].calendarID, u"shared");
    EXPECT_EQ(notices[0].title, u"Not every event shown: the calendars show at most 2000 in one range");
}

} // namespace
} // namespace quivane
