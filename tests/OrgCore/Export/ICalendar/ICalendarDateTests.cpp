/*
 * Checks how Org timestamps become dates in the export: the start and end of events, repeat rules,
 * time zones, date patterns and the length of a warning period. The event cases run a whole export
 * of a small text built around one stamp, then cut the first event down to its DTSTART and DTEND
 * lines. Single rules, patterns and warning periods are checked by calling the File class
 * directly. The export time is fixed by now(), so expected strings can be written out in full.
 */
#include "ICalendarTesting.h"

using namespace quivane;
using namespace quivane::icaltest;

namespace {

// DTSTART and DTEND lines of the first event of a one-heading file.
std::string bounds(std::u16string_view stamp, const ICalendarOptions& options = {},
                   const CalendarContext& calendar = CalendarContext::utc(),
                   std::u16string_view properties = u"") {
    // The properties go between heading and stamp because Org takes a property drawer as the
    // entry's own only near the top of the entry.
    const std::u16string text = u"* E\n" + std::u16string(properties) + std::u16string(stamp) + u"\n";
    const auto list = components(ics(text, options, std::nullopt, calendar), "VEVENT");
    if (list.empty()) return "<no event>";
    const auto start = list[0].find("DTSTART");
    // Searching for the line end from DTEND onward keeps both lines in one string, which also
    // checks that DTEND directly follows DTSTART.
    const auto end = list[0].find('\n', list[0].find("DTEND"));
    return list[0].substr(start, end - start);
}

} // namespace

TEST(ICalendarDates, EventBounds) {
    // An empty duration leaves the option unset, and a timed stamp then lasts two hours. A
    // date-only DTEND names the day after the last one, so 10 to 12 March ends on 20240313. An end
    // given in the stamp wins over the duration option: 10:00-11:30 with 30 minutes still ends at
    // 11:30. The late cases carry into the next month or year, as 23:30 plus 45 minutes gives
    // 00:15 on 1 April.
    struct Case {
        std::u16string_view stamp;
        std::optional<std::int64_t> duration;
        std::string expected;
    } cases[] = {
        {u"<2024-03-10 Sun>", {}, "DTSTART;VALUE=DATE:20240310\nDTEND;VALUE=DATE:20240311"},
        {u"<2024-03-10 Sun>--<2024-03-12 Tue>", {}, "DTSTART;VALUE=DATE:20240310\nDTEND;VALUE=DATE:20240313"},
        {u"<2024-02-29 Thu>", {}, "DTSTART;VALUE=DATE:20240229\nDTEND;VALUE=DATE:20240301"},
        {u"<2024-03-10 Sun 10:00>", {}, "DTSTART:20240310T100000\nDTEND:20240310T120000"},
        {u"<2024-03-10 Sun 10:00>", 30, "DTSTART:20240310T100000\nDTEND:20240310T103000"},
        {u"<2024-03-10 Sun 10:00-11:30>", 30, "DTSTART:20240310T100000\nDTEND:20240310T113000"},
        {u"<2024-03-10 Sun 10:00>--<2024-03-11 Mon 09:15>",
         {},
         "DTSTART:20240310T100000\nDTEND:20240311T091500"},
        {u"<2024-03-31 Sun 23:30>", 45, "DTSTART:20240331T233000\nDTEND:20240401T001500"},
        {u"<2024-12-31 Tue 23:00>", {}, "DTSTART:20241231T230000\nDTEND:20250101T010000"},
    };
    for (const auto& c : cases) {
        ICalendarOptions o;
        o.appointmentDuration = c.duration;
        EXPECT_EQ(bounds(c.stamp, o), c.expected) << utf16ToUtf8(c.stamp);
    }
    // A repeater adds a rule to the event, whatever its kind.
    const auto weekly = components(ics(u"* E\n<2024-03-10 Sun 10:00 .+2w>\n"), "VEVENT");
    EXPECT_EQ(line(weekly[0], "RRULE:"), "FREQ=WEEKLY;INTERVAL=2");
    EXPECT_EQ(ICalendarExport::File::rrule({3, Timestamp::Unit::hour}), u"RRULE:FREQ=HOURLY;INTERVAL=3");
    EXPECT_EQ(ICalendarExport::File::rrule({1, Timestamp::Unit::year}), u"RRULE:FREQ=YEARLY;INTERVAL=1");
}

TEST(ICalendarDates, ZonesAndFormats) {
    const auto berlin = zone(u"Europe/Berlin");
    const std::u16string inBerlin = u":PROPERTIES:\n:TIMEZONE: Europe/Berlin\n:END:\n";
    // The export runs in Berlin's zone as well, so the wall time stays 10:00 and the zone is added
    // as a parameter. A date without a time, as in the next check, takes no zone.
    EXPECT_EQ(bounds(u"<2024-03-10 Sun 10:00>", {}, berlin, inBerlin),
              "DTSTART;TZID=Europe/Berlin:20240310T100000\nDTEND;TZID=Europe/Berlin:20240310T120000");
    EXPECT_EQ(bounds(u"<2024-03-10 Sun>", {}, berlin, inBerlin),
              "DTSTART;VALUE=DATE:20240310\nDTEND;VALUE=DATE:20240311");
    // A zone name that would end the parameter is quoted.
    EXPECT_EQ(bounds(u"<2024-03-10 Sun 10:00>", {}, berlin, u":PROPERTIES:\n:TIMEZONE: A;B:\"C\n:END:\n"),
              "DTSTART;TZID=\"A;B:C\":20240310T100000\nDTEND;TZID=\"A;B:C\":20240310T120000");

    const std::u16string utc = u":PROPERTIES:\n:TIMEZONE: UTC\n:END:\n";
    // Berlin is one hour ahead of UTC in March, so 10:00 becomes 09:00Z. The date-only stamp below
    // becomes a pair of instants: local midnight on 10 March is 23:00Z on the 9th.
    EXPECT_EQ(bounds(u"<2024-03-10 Sun 10:00>", {}, berlin, utc),
              "DTSTART:20240310T090000Z\nDTEND:20240310T110000Z");
    EXPECT_EQ(bounds(u"<2024-03-10 Sun>", {}, berlin, utc),
              "DTSTART:20240309T230000Z\nDTEND:20240310T230000Z");

    ICalendarOptions zulu;
    // The pattern supplies the colon and any parameters itself, and the closing Z makes the time
    // come out in UTC. Berlin is two hours ahead in July, so 10:00 becomes 08:00Z.
    zulu.dateTimeFormat = u":%Y%m%dT%H%M%SZ";
    EXPECT_EQ(bounds(u"<2024-07-10 Wed 10:00>", zulu, berlin),
              "DTSTART:20240710T080000Z\nDTEND:20240710T100000Z");
    ICalendarOptions named;
    named.dateTimeFormat = u";TZID=%Z:%Y%m%dT%H%M%S";
    named.timezone = u"Europe/Berlin";
    EXPECT_EQ(bounds(u"<2024-07-10 Wed 10:00>", named, berlin),
              "DTSTART;TZID=Europe/Berlin:20240710T100000\nDTEND;TZID=Europe/Berlin:20240710T120000");
    // A wall time the clock change skips is read as if it had not happened yet.
    EXPECT_EQ(bounds(u"<2024-03-31 Sun 02:30>", zulu, berlin),
              "DTSTART:20240331T013000Z\nDTEND:20240331T023000Z");

    using namespace std::chrono;
    const Instant at =
        time_point_cast<milliseconds>(sys_days{year{2024} / 3 / 5} + hours{7} + minutes{4} + seconds{9});
    struct Case {
        std::u16string_view pattern, expected;
    } formats[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2024-03-05 07:04:09"},
        {u"%x%%y%", u"%x%y%"},
        {u"plain", u"plain"},
    };
    // An unknown letter, a doubled percent sign and a lone one at the end are copied as they
    // stand.
    for (const auto& c : formats)
        EXPECT_EQ(ICalendarExport::File::format(at, c.pattern, CalendarContext::utc()), c.expected);
    EXPECT_EQ(ICalendarExport::File::format(at, u"%H", berlin), u"08");
    EXPECT_NE(ics(u"* E\n<2024-03-10 Sun>\n").find("DTSTAMP:20240301T080000Z\n"), std::string::npos);
}

TEST(ICalendarDates, WarningDays) {
    // The file needs no text here, since the warning period is worked out from the stamp passed
    // in.
    const ICalendarExport::File file(u"", u"a.org", OrgSettings::defaults(), {}, std::nullopt, now(),
                                     CalendarContext::utc(), counting());
    struct Case {
        std::u16string_view stamp;
        std::optional<std::int64_t> days;
    } cases[] = {
        {u"<2024-03-10 Sun -2w>", 14}, {u"<2024-03-10 Sun -1m>", 30}, {u"<2024-03-10 Sun -1y>", 365},
        {u"<2024-03-10 Sun -36h>", 1}, {u"<2024-03-10 Sun --3d>", 3}, {u"<2024-03-10 Sun>", 14},
        {u"<2024-03-10 Sun -3m>", 91},
    };
    // Part days are dropped, so 36 hours count as 1 day. Three months give 91 days, not three
    // times the 30 of a single month, so the cut comes after multiplying. A stamp without a
    // warning gets 14 days.
    for (const auto& c : cases) {
        const auto stamp = Timestamp::parse(c.stamp);
        ASSERT_TRUE(stamp) << utf16ToUtf8(c.stamp);
        EXPECT_EQ(file.warningDays(*stamp), c.days) << utf16ToUtf8(c.stamp);
    }
    // Periods past the 64-bit range name no day.
    Timestamp huge = *Timestamp::parse(u"<2024-03-10 Sun>");
    // Half the largest 64-bit value fits as a count of weeks, but seven times that does not fit as
    // a count of days.
    huge.warning = Timestamp::Warning{false, {INT64_MAX / 2, Timestamp::Unit::week}};
    EXPECT_EQ(file.warningDays(huge), std::nullopt);
    huge.warning->interval.unit = Timestamp::Unit::year;
    EXPECT_EQ(file.warningDays(huge), std::nullopt);
}
