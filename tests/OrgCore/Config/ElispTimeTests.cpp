/*
 * Checks time arithmetic, date reading and formatting, partly through Lisp programs and partly by
 * direct calls to ElispTime. The time functions exist in an interpreter after standardTime has
 * given it a clock and a calendar, so the helpers build that setup with a fixed instant and a
 * chosen zone. Expected seconds come from secondsOf, which counts in UTC whatever zone a test
 * uses. Values outside the supported forms or the 64-bit range must be refused, not wrapped.
 */
#include <gtest/gtest.h>

#include "ElispHarness.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/ElispTime.h"

using namespace quivane;
using quivane::testing::Row;
using quivane::testing::run;

namespace {

std::int64_t secondsOf(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t hh = 0, std::int64_t mm = 0,
                       std::int64_t ss = 0) {
    // 719163 is the day number of 1970-01-01, so that date gives 0 and 1970-01-02 gives 86400.
    // Dates before 1970 come out negative.
    return (Days::absolute(y, m, d) - 719163) * 86400 + hh * 3600 + mm * 60 + ss;
}
std::string num(std::int64_t n) { return std::to_string(n); }

// 2024-03-04 10:20:30.123 UTC: the clock every test reads.
const Instant fixedNow{std::chrono::milliseconds{secondsOf(2024, 3, 4, 10, 20, 30) * 1000 + 123}};

// An unknown zone is recorded as a failure, and UTC then stands in so that the empty optional is
// not dereferenced and the test can run on.
CalendarContext zone(const char16_t* id) {
    auto c = CalendarContext::inZone(id);
    EXPECT_TRUE(c.has_value()) << utf16ToUtf8(id);
    return c ? *c : CalendarContext::utc();
}

std::function<void(Elisp&)> inZone(const char16_t* id) {
    const CalendarContext calendar = zone(id);
    // The calendar is captured by value because the returned function is used after this call has
    // ended. The clock function returns the same instant each time, so (time-subtract nil nil) is
    // exactly zero.
    return [calendar](Elisp& lisp) { lisp.standardTime([] { return fixedNow; }, calendar); };
}

void expectRows(const std::vector<Row>& rows, const char16_t* zoneID = u"UTC") {
    const auto setup = inZone(zoneID);
    // The program text is streamed into the failure output, as rows share one source position.
    for (const auto& row : rows) EXPECT_EQ(run(row.lisp, setup), row.expected) << row.lisp;
}

// Calls the formatter without an interpreter and turns a refusal into the same unsupported: form
// that the harness prints, so accepted and refused formats fit in one table.
std::string formatted(const std::string& format, std::int64_t seconds, const char16_t* zoneID = u"UTC") {
    try {
        return utf16ToUtf8(ElispTime::formatTime(u16(format), seconds, zone(zoneID)));
    } catch (const Elisp::Unsupported& e) {
        return "unsupported:" + utf16ToUtf8(e.whatText);
    }
}

} // namespace

// No setup is passed, so the function is unknown to the interpreter.
TEST(ElispTime, NotInstalledByDefault) {
    EXPECT_EQ(run("(current-time)"), "unsupported:function current-time");
}

// A list holds the high part, the low 16 bits, microseconds and picoseconds, so (1 2) is 65536 +
// 2. Whole seconds give a plain integer and fractions a four-part list. The lower parts never go
// negative; a borrow moves up instead: minus one microsecond is (-1 65535 999999 0), that is -1
// second plus 999999 microseconds. Parts out of range, such as 70000 in the low place, are refused
// and not carried.
TEST(ElispTime, ValuesAndArithmetic) {
    const std::int64_t now = secondsOf(2024, 3, 4, 10, 20, 30);
    // The fixed clock is 1709547630 seconds, which splits into 26085 and 41070. Subtracting (0 1 0
    // 1) from -9223372036854775807 first reaches the lowest 64-bit value, and the picosecond then
    // borrows one more second, so the result no longer fits.
    expectRows({
        {"(time-add 10 5)", "ok:15"},
        {"(time-subtract '(0 10) 20)", "ok:-10"},
        {"(time-add '(1 2) 3)", "ok:" + num(65536 + 5)},
        {"(time-add '(0 0 999999) '(0 0 1))", "ok:(0 1 0 0)"},
        {"(time-subtract '(0 5 0) '(0 5 1))", "ok:(-1 65535 999999 0)"},
        {"(time-add '(0 0 0 999999) '(0 0 0 1))", "ok:(0 0 1 0)"},
        {"(time-subtract '(0 0 0 0) '(0 0 0 1))", "ok:(-1 65535 999999 999999)"},
        {"(time-add '(-1 65535) 1)", "ok:0"},
        {"(current-time)", "ok:(" + num(now >> 16) + " " + num(now & 65535) + " 123000 0)"},
        {"(time-subtract nil 0)", "ok:(" + num(now >> 16) + " " + num(now & 65535) + " 123000 0)"},
        {"(time-subtract nil nil)", "ok:(0 0 0 0)"},
        {"(time-add 9223372036854775807 1)", "unsupported:integer size"},
        {"(time-subtract -9223372036854775807 2)", "unsupported:integer size"},
        {"(time-subtract -9223372036854775807 '(0 1 0 1))", "unsupported:integer size"},
        {"(time-add 1.5 1)", "unsupported:float times"},
        {"(time-add '(0 70000) 0)", "unsupported:time value (0 70000)"},
        {"(time-add '(1099511627777 0) 0)", "unsupported:time value (1099511627777 0)"},
        {"(time-add '(0 0 1000000) 0)", "unsupported:time value (0 0 1000000)"},
        {"(time-add '(0 0 0 -1) 0)", "unsupported:time value (0 0 0 -1)"},
        {"(time-add '(1) 0)", "unsupported:time value (1)"},
        {"(time-add '(?a) 0)", "unsupported:time value (?a)"},
        {"(time-add '(0 0 ?a ?b ?c) 0)", "unsupported:time value (0 0 ?a ?b ?c)"},
        {"(time-add \"x\" 0)", "unsupported:time value \"x\""},
        {"(time-add (list 0 \"x\") 0)", "signal:Wrong type argument: integerp, \"x\""},
        {"(time-add 1)", "signal:Wrong number of arguments: time-add, 1"},
        {"(float-time '(0 1 500000))", "ok:1.5"},
        {"(float-time '(0 1 0 1))", "unsupported:float-time of picoseconds"},
        {"(float-time 2.5)", "ok:2.5"},
        {"(float-time -3)", "ok:-3.0"},
        {"(float-time 9223372036854775807)", "ok:9.223372036854776e+18"},
        {"(float-time)", "ok:" + num(now) + ".123"},
    });
}

// A day up to 31 is accepted even where the month is shorter and runs on into the next: 31
// February 2024 is two days past the 29th, hence 2 March. Month 13 and hour 24 are refused.
TEST(ElispTime, OrgTimeStrings) {
    expectRows({
        {"(org-time-string-to-absolute \"<2024-03-04 Mon>\")", "ok:" + num(Days::absolute(2024, 3, 4))},
        {"(org-time-string-to-absolute \"<2024-03-04 Mon>\" 1)",
         "unsupported:org-time-string-to-absolute with a day"},
        {"(org-time-string-to-time \"<2024-03-04 Mon 9:05>\")",
         "ok:(" + num(secondsOf(2024, 3, 4, 9, 5) >> 16) + " " + num(secondsOf(2024, 3, 4, 9, 5) & 65535) + ")"},
        {"(org-time-string-to-time \"2024-02-31\")",
         "ok:(" + num(secondsOf(2024, 3, 2) >> 16) + " " + num(secondsOf(2024, 3, 2) & 65535) + ")"},
        {"(org-time-string-to-time \"2024-13-01\")", "unsupported:time string 2024-13-01"},
        {"(org-time-string-to-time \"2024-01-01 24:00\")", "unsupported:time string 2024-01-01 24:00"},
        {"(org-time-string-to-time \"no date\")", "signal:Not an Org time string: no date"},
        {"(org-time-string-to-time 5)", "signal:Wrong type argument: stringp, 5"},
    });
    // The date is found inside other text, and the result is year, month, day, hour and minute.
    // Brackets and weekday may be absent, as the next check shows.
    EXPECT_EQ(ElispTime::orgTime(u"x <2024-03-04 Mon 9:05> y"), (std::array<std::int64_t, 5>{2024, 3, 4, 9, 5}));
    EXPECT_EQ(ElispTime::orgTime(u"2024-03-04 14:30"), (std::array<std::int64_t, 5>{2024, 3, 4, 14, 30}));
}

// Unlike the Org reader, date-to-time wants the entire string in its form, so a leading space, a
// weekday or a final newline is refused. Days are counted by Gregorian leap years in earlier
// centuries too: 28 February to 1 March is one day in 1500 but two in 1600. Dates are local:
// midnight of 5 March in Tokyo is 15:00 UTC on the 4th.
TEST(ElispTime, DateReadingAndDays) {
    // Splits seconds into the two-part list that date-to-time returns. The shift and the mask
    // agree on negative values as well: -1 becomes -1 and 65535.
    const auto pair = [](std::int64_t s) { return "ok:(" + num(s >> 16) + " " + num(s & 65535) + ")"; };
    expectRows({
        {"(date-to-time \"2024-03-04T10:20\")", pair(secondsOf(2024, 3, 4, 10, 20))},
        {"(date-to-time \"2024-03-04 10:20:30\")", pair(secondsOf(2024, 3, 4, 10, 20, 30))},
        {"(date-to-time \"2024-02-31\")", pair(secondsOf(2024, 3, 2))},
        {"(date-to-time \"2024-02-32\")", "unsupported:date-to-time of 2024-02-32"},
        {"(date-to-time \"2024-03-04 10\")", "unsupported:date-to-time of 2024-03-04 10"},
        {"(date-to-time \"2024-3-4\")", "unsupported:date-to-time of 2024-3-4"},
        {"(date-to-time \" 2024-03-04\")", "unsupported:date-to-time of  2024-03-04"},
        {"(date-to-time \"2024-03-04 Mon\")", "unsupported:date-to-time of 2024-03-04 Mon"},
        {"(date-to-time \"2024-03-04\n\")", "unsupported:date-to-time of 2024-03-04\n"},
        {"(date-to-time \"2024-03-04 10:60\")", "unsupported:date-to-time of 2024-03-04 10:60"},
        {"(date-to-time \"2024-03-04 10:20:60\")", "unsupported:date-to-time of 2024-03-04 10:20:60"},
        {"(days-between \"2024-03-04\" \"2024-02-28\")", "ok:5"},
        {"(days-between \"1500-03-01\" \"1500-02-28\")", "ok:1"},
        {"(days-between \"1600-03-01\" \"1600-02-28\")", "ok:2"},
        {"(days-between \"2024-01-01\" \"0001-01-01\")", "ok:" + num(Days::absolute(2024, 1, 1) - 1)},
        {"(time-to-days 0)", "ok:719163"},
        {"(time-to-days -1)", "ok:719162"},
        {"(time-to-days 86399.9)", "ok:719163"},
        {"(time-to-days nil)", "ok:" + num(Days::absolute(2024, 3, 4))},
    });
    // Local dates: one second before midnight UTC is already the next day in Tokyo.
    expectRows({{"(time-to-days " + num(secondsOf(2024, 3, 4, 23, 59, 59)) + ")", "ok:" + num(Days::absolute(2024, 3, 5))},
                {"(date-to-time \"2024-03-05\")", pair(secondsOf(2024, 3, 4, 15))}},
               u"Asia/Tokyo");
    // Before 1583 the day is counted here and the zone's offset of the time
    // applies, so reading and formatting agree.
    expectRows({{"(format-time-string \"%F %T %z\" (date-to-time \"1500-03-01 10:00\"))", "ok:\"1500-03-01 10:00:00 +0009\""},
                {"(format-time-string \"%F %T %z\" (date-to-time \"2024-07-01 10:00\"))", "ok:\"2024-07-01 10:00:00 +0200\""},
                {"(days-between \"1500-03-01\" \"1500-02-28\")", "ok:1"}},
               u"Europe/Paris");
}

// The zone argument may be t, "UTC" or 0, all meaning UTC; other names and offsets are refused.
// Fractions round down, so %s gives 1 for 1.9 but -2 for -1.5.
TEST(ElispTime, FormatTimeString) {
    expectRows({
        {"(format-time-string \"%H:%M\" 0 t)", "ok:\"00:00\""},
        {"(format-time-string \"%H:%M\" 0 \"UTC\")", "ok:\"00:00\""},
        {"(format-time-string \"%H:%M\" 0 0)", "ok:\"00:00\""},
        {"(format-time-string \"%H:%M\" 0 \"Europe/Paris\")",
         "unsupported:format-time-string zone \"Europe/Paris\""},
        {"(format-time-string \"%H:%M\" 0 3600)", "unsupported:format-time-string zone 3600"},
        {"(format-time-string \"%s\" 1.9)", "ok:\"1\""},
        {"(format-time-string \"%s\" -1.5)", "ok:\"-2\""},
        {"(format-time-string \"%s\" 1e300)", "unsupported:time value 1e+300"},
        {"(format-time-string \"%Y\" 9223372036854775807)", "ok:\"292277026596\""},
        {"(format-time-string \"%F\")", "ok:\"2024-03-04\""},
        {"(format-time-string 5)", "signal:Wrong type argument: stringp, 5"},
    });
    // With no zone argument the calendar's zone applies, an hour ahead of UTC in Paris; the next
    // check shows that t overrides it.
    EXPECT_EQ(run("(format-time-string \"%H:%M\" 0)", inZone(u"Europe/Paris")), "ok:\"01:00\"");
    EXPECT_EQ(run("(format-time-string \"%H:%M\" 0 t)", inZone(u"Europe/Paris")), "ok:\"00:00\"");
    // Past the largest time east of UTC the local time does not fit.
    EXPECT_EQ(run("(format-time-string \"%Y\" 9223372036854775807)", inZone(u"Asia/Tokyo")),
              "unsupported:integer size");
    // West of UTC the offset is subtracted, so it is the lowest times whose local value falls out
    // of range.
    EXPECT_EQ(run("(time-to-days -9223372036854775807)", inZone(u"America/New_York")), "unsupported:integer size");

    struct Case {
        std::string format;
        std::int64_t seconds;
        std::string expected;
    };
    const Case cases[] = {
        {"%Y-%m-%d %H:%M:%S", 0, "1970-01-01 00:00:00"},
        {"%a %b %e", 0, "Thu Jan  1"},
        {"%A %B %h %d", 0, "Thursday January Jan 01"},
        {"%I %l %p", 1800, "12 12 AM"},
        {"%I %l %p %k", secondsOf(2024, 3, 4, 13, 5), "01  1 PM 13"},
        {"%I %p", secondsOf(2024, 3, 4, 12, 0), "12 PM"},
        {"%u %w %a", secondsOf(2024, 3, 10), "7 0 Sun"},
        {"%u %w", secondsOf(2024, 3, 11), "1 1"},
        {"%j", secondsOf(2024, 12, 31), "366"},
        {"%j", secondsOf(2023, 1, 1), "001"},
        {"%F", secondsOf(12024, 5, 6), "+12024-05-06"},
        {"%F", secondsOf(9999, 5, 6), "9999-05-06"},
        {"%Y %y", secondsOf(-5, 1, 1), "-005 05"},
        {"%Y %y", secondsOf(123, 1, 1), "0123 23"},
        {"%D", secondsOf(2024, 3, 4), "03/04/24"},
        {"%R %T", secondsOf(2024, 3, 4, 7, 8, 9), "07:08 07:08:09"},
        {"%z", 0, "+0000"},
        {"%s", -1, "-1"},
        {"%F %T", -1, "1969-12-31 23:59:59"},
        {"a%%b%nc%td", 0, "a%b\nc\td"},
        {"\U0001F600 %Y", 0, "\U0001F600 1970"},
        {"%Q", 0, "unsupported:format-time-string %Q"},
        {"abc%", 0, "unsupported:format-time-string %"},
        {"%-d", 0, "unsupported:format-time-string %-"},
        {"%3N", 0, "unsupported:format-time-string %3"},
        {"%Z", 0, "unsupported:format-time-string %Z"},
        {"%\U0001F600", 0, "unsupported:format-time-string %\U0001F600"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted(c.format, c.seconds), c.expected) << c.format;
    // Five and a half hours before midnight UTC is 18:30 on the previous day.
    EXPECT_EQ(formatted("%z %H:%M", 0, u"GMT-05:30"), "-0530 18:30");
    EXPECT_EQ(formatted("%z", 0, u"Asia/Kolkata"), "+0530");
    // The offset belongs to the time being formatted, not to the clock: noon UTC is 14 in July
    // and, below, 13 in January.
    EXPECT_EQ(formatted("%z %H", secondsOf(2024, 7, 1, 12), u"Europe/Paris"), "+0200 14");
    EXPECT_EQ(formatted("%z %H", secondsOf(2024, 1, 1, 12), u"Europe/Paris"), "+0100 13");
}

TEST(ElispTime, CivilDays) {
    const auto utc = CalendarContext::utc();
    // One second before the epoch must fall on the previous day with 86399 seconds gone, and not
    // on day 719163 with second -1.
    const auto c = ElispTime::civil(-1, utc);
    EXPECT_EQ(c.day, 719162);
    EXPECT_EQ(c.second, 86399);
    EXPECT_EQ(Days::date(c.day), (Days::Date{1969, 12, 31}));
    EXPECT_EQ(ElispTime::encode({2024, 2, 31, 0, 0, 0}, utc).seconds, secondsOf(2024, 3, 2));
    // The seconds field is left out here and counts as 0.
    EXPECT_EQ(ElispTime::encode({2024, 1, 1, 0, 0}, utc), (ElispTime{secondsOf(2024, 1, 1), 0, 1}));
    EXPECT_EQ(ElispTime::encode({1000, 1, 1, 0, 0}, utc).seconds, secondsOf(1000, 1, 1));
    try {
        ElispTime::encode({300000, 1, 1, 0, 0, 0}, utc);
        ADD_FAILURE();
    } catch (const Elisp::Unsupported& e) {
        // The message repeats the fields as they were passed, which shows the year that was too
        // large.
        EXPECT_EQ(e.whatText, u"date [300000, 1, 1, 0, 0, 0]");
    }
}
