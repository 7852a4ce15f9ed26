/*
 * Checks how reminder records become agenda events, first one record at a time and then through a
 * folder of iCalendar files. The first test feeds an in-memory record to the static conversion and
 * looks at start, end and list fields. The second builds a temporary tree, one directory per list,
 * and lets ReminderLists read it, filter it and sort it. Instants are compared as UTC text, so a
 * mistake in zone arithmetic shows up as a wrong hour.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Calendar/ReminderLists.h"
#include "OrgCore/Time/ISODate.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Only the due date varies between cases; the other values are constants that the event must carry
// over unchanged.
struct Fake : ReminderRecord {
    std::optional<DueComponents> due;
    std::u16string recordID() const override { return u"r1"; }
    std::u16string recordTitle() const override { return u"Pay rent"; }
    std::optional<DueComponents> recordDue() const override { return due; }
    std::u16string recordListID() const override { return u"work"; }
    std::u16string recordListTitle() const override { return u"Work"; }
    std::optional<RGBA> recordListColor() const override { return std::nullopt; }
};

std::string iso(Instant at) {
    return ISODate::format(at);
}

TEST(ReminderLists, DueDatesBecomeAllDayOrTimedEvents) {
    const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
    struct Case {
        const char* name;
        std::optional<DueComponents> due;
        std::optional<std::string> start;
        bool allDay;
    };
    // In early March Berlin is one hour ahead of UTC and New York five behind. So the day 4 March
    // starts at 23:00Z on the 3rd, nine in New York is 14:00Z, and a floating 9:30 read in Berlin
    // is 08:30Z. A missing minute counts as zero, while a missing day or an unknown zone gives no
    // event at all.
    const std::vector<Case> cases = {
        {"a day without an hour, in the reader's zone", DueComponents{2024, 3, 4, {}, {}, {}},
         "2024-03-03T23:00:00Z", true},
        {"nine o'clock in New York", DueComponents{2024, 3, 4, 9, 0, u"America/New_York"},
         "2024-03-04T14:00:00Z", false},
        {"an hour without a minute", DueComponents{2024, 3, 4, 9, {}, u"UTC"}, "2024-03-04T09:00:00Z", false},
        {"floating: the reader's wall clock", DueComponents{2024, 3, 4, 9, 30, {}}, "2024-03-04T08:30:00Z",
         false},
        {"no day", DueComponents{2024, 3, {}, 9, 0, {}}, std::nullopt, false},
        {"no due date", std::nullopt, std::nullopt, false},
        {"a zone nobody knows", DueComponents{2024, 3, 4, 9, 0, u"Mars/Olympus"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake record;
        record.due = c.due;
        const std::optional<AgendaEvent> e = ReminderLists::event(record, berlin);
        // Past this line both sides hold a value or neither does, so c.start can be dereferenced
        // once e is known to be set.
        ASSERT_EQ(e.has_value(), c.start.has_value());
        if (!e) continue;
        EXPECT_EQ(iso(e->start), *c.start);
        // A reminder has no length, even when it covers a whole day.
        EXPECT_EQ(e->end, e->start);
        EXPECT_EQ(e->isAllDay, c.allDay);
        EXPECT_TRUE(e->isReminder);
        EXPECT_EQ(e->id, u"r1");
        EXPECT_EQ(e->calendarID, u"work");
        EXPECT_EQ(e->calendarTitle, u"Work");
    }
}

struct Store {
    fs::path root;
    Store() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "reminders-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    ~Store() { fs::remove_all(root); }
    void collection(const std::string& id, const std::string& title, const std::string& color = {}) {
        fs::create_directories(root / id);
        std::ofstream(root / id / "displayname") << title << "\n";
        if (!color.empty()) std::ofstream(root / id / "color") << color << "\n";
    }
    void todo(const std::string& id, const std::string& file, const std::string& body) {
        std::ofstream(root / id / file) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                                        << body << "END:VCALENDAR\r\n";
    }
};

// The extra text is whole property lines, each with its own CRLF, or nothing.
std::string vtodo(const std::string& uid, const std::string& summary, const std::string& extra) {
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VTODO\r\n";
}

std::vector<std::u16string> titles(const std::vector<AgendaEvent>& events) {
    std::vector<std::u16string> out;
    for (const AgendaEvent& e : events)
        out.push_back(e.title);
    return out;
}

TEST(ReminderLists, IncompleteRemindersOfTheChosenListsDueBeforeAMoment) {
    Store s;
    s.collection("work", "Work", "#ff0000");
    s.collection("home", "Home");
    s.collection("other", "Work");
    s.todo("work", "a.ics", vtodo("a", "Report", "DUE;VALUE=DATE:20240304\r\n"));
    s.todo("work", "b.ics", vtodo("b", "Call", "DUE:20240304T080000Z\r\n"));
    // Either mark alone makes a reminder finished: c has the status, d just a completion time.
    // Both are due before the limit, so nothing but completion can keep them out.
    s.todo("work", "c.ics", vtodo("c", "Done already", "DUE:20240301T080000Z\r\nSTATUS:COMPLETED\r\n"));
    s.todo("work", "d.ics", vtodo("d", "Done too", "DUE:20240301T080000Z\r\nCOMPLETED:20240301T090000Z\r\n"));
    // Due after the 10 March limit, so it must drop out; the next one drops out because it has no
    // due date.
    s.todo("work", "e.ics", vtodo("e", "Later", "DUE:20240320T080000Z\r\n"));
    s.todo("work", "f.ics", vtodo("f", "Someday", ""));
    s.todo("work", "g.ics", vtodo("g", "Old", "DUE;TZID=America/New_York:20240101T090000\r\n"));
    s.todo("home", "h.ics", vtodo("h", "Water plants", "DUE:20240302T080000Z\r\n"));
    s.todo("other", "i.ics", vtodo("i", "Same title list", "DUE:20240304T080000Z\r\n"));
    // Same start as "Call": kept after it, in the order read.
    s.todo("work", "j.ics", vtodo("j", "Also at eight", "DUE:20240304T080000Z\r\n"));

    const ReminderLists lists(s.root);
    EXPECT_EQ(lists.lists(),
              (std::vector<ReminderLists::List>{{u"home", u"Home", std::nullopt},
                                                {u"other", u"Work", std::nullopt},
                                                {u"work", u"Work", RGBA::fromHex(u"#ff0000")}}));
    const Instant before = *ISODate::parse("2024-03-10T00:00:00Z");
    const CalendarContext utc = CalendarContext::utc();
    // An empty selection means every list, not none.
    const std::vector<AgendaEvent> all = lists.collect(before, {}, utc);
    // Report is an all-day event and starts at midnight, ahead of the three due at 08:00Z. Those
    // three tie, and come in the order of the lists, other before work, then of the files within a
    // list.
    EXPECT_EQ(titles(all), (std::vector<std::u16string>{u"Old", u"Water plants", u"Report",
                                                        u"Same title list", u"Call", u"Also at eight"}));
    EXPECT_EQ(iso(all[0].start), "2024-01-01T14:00:00Z");
    EXPECT_TRUE(all[2].isAllDay);
    EXPECT_EQ(all[2].color, RGBA::fromHex(u"#ff0000"));

    // By title, both lists titled Work; by id, only that one.
    EXPECT_EQ(lists.collect(before, {u"Work"}, utc).size(), 5u);
    EXPECT_EQ(titles(lists.collect(before, {u"home"}, utc)), std::vector<std::u16string>{u"Water plants"});
    EXPECT_TRUE(lists.collect(before, {u"Nothing"}, utc).empty());

    // The asynchronous form without an event loop answers at once.
    ReminderLists async(s.root);
    // Optional, so that a callback that never ran can be told from one that delivered no events.
    std::optional<std::size_t> count;
    async.reminders(before, {u"home"}, utc, [&](std::vector<AgendaEvent> events) { count = events.size(); });
    EXPECT_EQ(count, 1u);
}

} // namespace
} // namespace quivane
