// The exported calendars read back by libical, a parser other programs use.

#include <libical/ical.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "ICalendarTesting.h"

using namespace quivane;
using namespace quivane::icaltest;

namespace {

// Lets unique_ptr release a parsed calendar. Freeing the root frees its children too, so the plain
// pointers the helpers hand out are borrowed and must not outlive the Component.
struct Freed {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, Freed>;

// The result is null when libical can make nothing of the text, so tests check it before use. A
// faulty property does not make it null: libical keeps the component and records the fault inside
// it, which is why errors() is needed as well.
Component parsed(const std::string& text) {
    return Component(icalparser_parse_string(text.c_str()));
}

// Collects the direct children of one kind in file order. libical keeps the position of such a
// walk inside the parent, so gathering the pointers first lets a test look up other children
// afterwards without disturbing the loop.
std::vector<icalcomponent*> all(icalcomponent* parent, icalcomponent_kind kind) {
    std::vector<icalcomponent*> out;
    for (auto* c = icalcomponent_get_first_component(parent, kind); c;
         c = icalcomponent_get_next_component(parent, kind))
        out.push_back(c);
    return out;
}

// The X-LIC-ERROR texts libical left in a component and its children.
std::string errors(icalcomponent* c) {
    std::string out;
    for (auto* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        out += std::string(icalproperty_get_xlicerror(p)) + "; ";
    // The recursion walks each child with that child's own position, so this loop carries on
    // correctly after it returns.
    for (auto* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        out += errors(child);
    return out;
}

// The value of a calendar's X- property.
std::string extension(icalcomponent* c, const std::string& name) {
    // libical gives unknown X- properties one shared kind, so the right one has to be found by its
    // name. The first match is returned.
    for (auto* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY))
        if (name == icalproperty_get_x_name(p)) return icalproperty_get_x(p);
    return "<none>";
}

// Every CATEGORIES value, joined with commas.
std::string categories(icalcomponent* c) {
    std::string out;
    // Joining the values gives the same result whether they arrive as one property or as several.
    for (auto* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_CATEGORIES_PROPERTY))
        out += (out.empty() ? "" : ",") + std::string(icalproperty_get_categories(p));
    return out;
}

std::string date(icaltimetype t) {
    // The text is copied into a string because libical returns a pointer into buffers that it
    // reuses. An unset time gets its own marker, so it cannot pass for a date.
    return icaltime_is_null_time(t) ? "<null>" : std::string(icaltime_as_ical_string(t));
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUIVANE_FIXTURES) + "/icalendar/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Libical, FixtureEventsAndTodos) {
    ICalendarOptions o;
    o.includeTodo = ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::all);
    o.alarmTime = 10;
    o.timezone = u"Europe/Berlin";
    const auto text =
        raw(utf8ToUtf16(fixture("plans.org")), o, std::nullopt, zone(u"Europe/Berlin"), u"plans.org");
    // Measures each line before folding is undone. The length runs from the end of the previous CR
    // LF to this one, in bytes, because the text is UTF-8 and iCalendar sets its limit of 75 in
    // octets. The first line has no CR LF before it, so BEGIN:VCALENDAR counts from 0 and gives
    // 15.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        const auto start = text.rfind("\r\n", at == 0 ? 0 : at - 1);
        EXPECT_LE(at - (start == std::string::npos ? 0 : start + 2), 75u);
    }
    const auto calendar = parsed(text);
    ASSERT_TRUE(calendar);
    ASSERT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);
    EXPECT_EQ(errors(calendar.get()), "") << text;
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0);
    // The value comes back without backslashes, which shows that the escaped comma and semicolon
    // were read as text.
    EXPECT_EQ(extension(calendar.get(), "X-WR-CALDESC"), "Plans, work; and more");
    EXPECT_EQ(extension(calendar.get(), "X-WR-TIMEZONE"), "Europe/Berlin");
    EXPECT_EQ(extension(calendar.get(), "X-WR-CALNAME"), "plans");

    const auto events = all(calendar.get(), ICAL_VEVENT_COMPONENT);
    // Later checks index up to the fifth event, so the test has to stop here if the count is
    // wrong.
    ASSERT_EQ(events.size(), 5u) << text;
    const auto meeting = events[0];
    EXPECT_STREQ(icalcomponent_get_summary(meeting),
                 "Weekly meeting with the whole team about budgets, hiring and the roadmap");
    EXPECT_STREQ(icalcomponent_get_uid(meeting), "TS1-6F1C2A7E-0D3B-4F6A-9C1E-2B7D5A8E4C10");
    EXPECT_STREQ(icalcomponent_get_location(meeting), "Room 4, floor 2");
    // The body comes filled to the description's width; read it as one line.
    std::string description;
    // Each run of blanks and line breaks becomes one space, so the phrases below match wherever
    // the filling broke a line. The cast to unsigned char is needed because bytes of letters such
    // as ë can be negative as char, which isspace does not accept.
    for (const char c : std::string(icalcomponent_get_description(meeting)))
        if (!(std::isspace(static_cast<unsigned char>(c)) && !description.empty() &&
              description.back() == ' '))
            description += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(description.find("<2024-03-11 Mon 10:00-11:30 +1w> Agenda: budget; hiring; the roadmap. Bring"),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("Zoë about the café in Ærøskøbing."), std::string::npos) << description;
    EXPECT_EQ(date(icalcomponent_get_dtstart(meeting)), "20240311T100000");
    EXPECT_EQ(date(icalcomponent_get_dtend(meeting)), "20240311T113000");
    const auto rule = icalproperty_get_rrule(icalcomponent_get_first_property(meeting, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    EXPECT_EQ(rule.interval, 1);
    auto* alarm = icalcomponent_get_first_component(meeting, ICAL_VALARM_COMPONENT);
    ASSERT_TRUE(alarm);
    const auto trigger =
        icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
    // The negative sign places the alarm before the start. It is 15 minutes rather than the 10 set
    // in the options, so the value comes from the entry.
    EXPECT_EQ(trigger.duration.is_neg, 1);
    EXPECT_EQ(trigger.duration.minutes, 15u);
    EXPECT_EQ(categories(meeting), "office,work");

    const auto conference = events[1];
    EXPECT_TRUE(icalcomponent_get_dtstart(conference).is_date);
    EXPECT_EQ(date(icalcomponent_get_dtstart(conference)), "20240402");
    // The end date is exclusive, so the last day of the conference is 4 April. Without a time of
    // day the event has no alarm, although the options set one.
    EXPECT_EQ(date(icalcomponent_get_dtend(conference)), "20240405");
    EXPECT_FALSE(icalcomponent_get_first_component(conference, ICAL_VALARM_COMPONENT));

    auto* start = icalcomponent_get_first_property(events[2], ICAL_DTSTART_PROPERTY);
    auto* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
    ASSERT_TRUE(tzid);
    EXPECT_STREQ(icalparameter_get_tzid(tzid), "Europe/Berlin");
    // The first 15 characters hold the date, the T and the time. Cutting there leaves out any
    // suffix libical may add for the zone.
    EXPECT_EQ(std::string(icaltime_as_ical_string(icalproperty_get_dtstart(start))).substr(0, 15),
              "20240312T090000");

    EXPECT_STREQ(icalcomponent_get_summary(events[3]), "DL: Release of version 2");
    EXPECT_EQ(date(icalcomponent_get_dtstart(events[3])), "20240501");
    const auto dentist = events[4];
    EXPECT_EQ(date(icalcomponent_get_dtstart(dentist)), "20240314T140000");
    // Only the prefix is compared, since the rest is an identifier handed out by the counter.
    EXPECT_EQ(std::string(icalcomponent_get_uid(dentist)).substr(0, 4), "TS1-");
    ASSERT_TRUE(icalcomponent_get_first_component(dentist, ICAL_VALARM_COMPONENT));

    const auto todos = all(calendar.get(), ICAL_VTODO_COMPONENT);
    ASSERT_EQ(todos.size(), 3u);
    const auto report = todos[0];
    EXPECT_EQ(date(icalcomponent_get_dtstart(report)), "20240311");
    // The deadline closes the daily rule on 20 March instead of being written as a DUE date.
    EXPECT_FALSE(icalcomponent_get_first_property(report, ICAL_DUE_PROPERTY));
    const auto daily = icalproperty_get_rrule(icalcomponent_get_first_property(report, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(daily.freq, ICAL_DAILY_RECURRENCE);
    EXPECT_EQ(date(daily.until), "20240320");
    EXPECT_EQ(icalcomponent_get_status(report), ICAL_STATUS_NEEDSACTION);

    const auto rent = todos[1];
    // The start lies three days before the due date and marks the beginning of the warning period.
    EXPECT_EQ(date(icalcomponent_get_dtstart(rent)), "20240328");
    EXPECT_EQ(date(icalcomponent_get_due(rent)), "20240331");
    EXPECT_EQ(icalproperty_get_rrule(icalcomponent_get_first_property(rent, ICAL_RRULE_PROPERTY)).freq,
              ICAL_MONTHLY_RECURRENCE);
    EXPECT_EQ(icalproperty_get_priority(icalcomponent_get_first_property(rent, ICAL_PRIORITY_PROPERTY)), 1);
    EXPECT_STRNE(icalcomponent_get_uid(rent), icalcomponent_get_uid(report));

    const auto passport = todos[2];
    EXPECT_EQ(icalcomponent_get_status(passport), ICAL_STATUS_COMPLETED);
    EXPECT_EQ(date(icalcomponent_get_dtstart(passport)), "20240108T083000");
}

TEST(Libical, EdgeOutputsParseWithoutErrors) {
    const std::u16string cases[] = {
        u"#+TITLE: A \\ back; slash, title\n* Summary with a very long title that has to be folded over more "
        u"than one "
        u"line because it is long\n<2024-03-01 Fri 10:00>\nA body\r\nwith CR LF\rand a lone CR.\n",
        u"* "
        u"\u4E2D\u6587\u6807\u9898\u4E2D\u6587\u6807\u9898\u4E2D\u6587\u6807\u9898\u4E2D\u6587\u6807\u9898"
        u"\u4E2D\u6587"
        u"\u6807\u9898\u4E2D\u6587\u6807\u9898 \U0001F600\U0001F600\U0001F600\n<2024-03-01 Fri>\n",
        u"* Odd zone\n:PROPERTIES:\n:TIMEZONE: A;B:C\n:APPT_WARNTIME: -5\n:END:\n<2024-03-01 Fri 10:00>\n",
        u"* Zulu\n:PROPERTIES:\n:TIMEZONE: UTC\n:END:\n<2024-03-01 Fri>\n",
        u"* TODO Now\n",
    };
    ICalendarOptions o;
    o.includeTodo = ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::all);
    o.todoUnscheduledStart = u"current-datetime";
    // Adds alarms to the timed entries, so nested components are parsed as well.
    o.alarmTime = 5;
    for (const auto& text : cases) {
        // Without a title the calendar has no description, and libical
        // refuses an X-WR-CALDESC line with an empty value.
        const auto out = raw(text, o);
        const auto calendar = parsed(out);
        ASSERT_TRUE(calendar) << out;
        // A null check alone would not be enough, because libical still returns a calendar when
        // single lines in it are wrong.
        EXPECT_EQ(errors(calendar.get()), "") << out;
        EXPECT_EQ(all(calendar.get(), ICAL_VEVENT_COMPONENT).size() +
                      all(calendar.get(), ICAL_VTODO_COMPONENT).size(),
                  1u)
            << out;
    }
}
