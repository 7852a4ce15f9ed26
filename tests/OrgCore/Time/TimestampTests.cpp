/*
 * Exercises the reading of Org timestamps along three routes: Timestamp::parse on a whole UTF-16
 * text, scanTimestamp for a stamp at a given position, and timestampEnd for where a stamp ends
 * even when its fields are refused. Small helpers turn text into scalars for the two scanning
 * functions, so the ends in the tables count scalars from the start of the array. A printer built
 * here writes a parsed record back as text, and the round trip shows that the pieces of a stamp
 * survive parsing.
 */
#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

#include <chrono>
#include <cstdio>
#include <unordered_set>

using namespace quivane;
using Unit = Timestamp::Unit;
using Kind = Timestamp::RepeaterKind;

namespace {

std::u32string scalarsOf(const std::u16string& text) {
    return toScalars(text);
}

// Scans from position 0 with the limit at the array's size, so other text may follow the stamp.
std::optional<ScannedTimestamp> scan(const std::u16string& text) {
    const auto s = scalarsOf(text);
    return scanTimestamp(s, 0, std::int64_t(s.size()));
}

std::optional<std::int64_t> endOf(const std::u16string& text) {
    const auto s = scalarsOf(text);
    return timestampEnd(s, 0, std::int64_t(s.size()));
}

// Writes a stamp back as Org text, with the English day name of its Gregorian
// date, the way the commands that insert stamps write them. Used to show that
// the record keeps every piece a stamp can be written with.
std::string pad2(std::int64_t v) {
    // 32 bytes hold the longest 64-bit value, 20 characters with its sign. The width is a minimum:
    // 5 becomes 05, while 123 stays 123.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

std::string interval(const Timestamp::Interval& i) {
    // The unit's enumerator value is its own letter, so the cast alone turns {2, Unit::day} into
    // 2d.
    return std::to_string(i.value) + char(static_cast<char>(i.unit));
}

// Works out the day name from the date, since Timestamp does not keep the one it was read with.
// The date must therefore be a real one: the conversion to sys_days has no specified result for a
// month such as 13, which the parser itself lets through.
std::string point(const Timestamp::Point& p) {
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const std::chrono::year_month_day ymd{std::chrono::year(int(p.year)),
                                          std::chrono::month(unsigned(p.month)),
                                          std::chrono::day(unsigned(p.day))};
    const std::chrono::weekday wd{std::chrono::sys_days(ymd)};
    std::string out =
        std::to_string(p.year) + "-" + pad2(p.month) + "-" + pad2(p.day) + " " + names[wd.c_encoding()];
    // Hour and minute are present or absent together, so testing the hour is enough to read both.
    // The hour is not padded, so a form spelled 09:05 would not come back the same.
    if (p.hour) out += " " + std::to_string(*p.hour) + ":" + pad2(*p.minute);
    return out;
}

std::string print(const Timestamp& t) {
    const std::string open = t.active ? "<" : "[", close = t.active ? ">" : "]";
    std::string suffix;
    if (t.repeater) {
        suffix += " " + utf16ToUtf8(Timestamp::rawValue(t.repeater->kind)) + interval(t.repeater->interval);
        if (t.repeater->habitDeadline) suffix += "/" + interval(*t.repeater->habitDeadline);
    }
    if (t.warning)
        suffix +=
            std::string(" ") + (t.warning->firstOccurrenceOnly ? "--" : "-") + interval(t.warning->interval);
    std::string out = open + point(t.start);
    // An end on the same date, with a time on both sides, is written inside one stamp, as in
    // 10:00-11:30. The record does not tell this apart from two full stamps on one day, so a form
    // spelled that way would print back shorter than it was.
    const bool timeRange = t.end && t.end->year == t.start.year && t.end->month == t.start.month &&
                           t.end->day == t.start.day && t.start.hour && t.end->hour;
    if (timeRange) {
        out += "-" + std::to_string(*t.end->hour) + ":" + pad2(*t.end->minute) + suffix + close;
    } else {
        out += suffix + close;
        if (t.end) out += "--" + open + point(*t.end) + close;
    }
    return out;
}

// Leaves hour and minute empty rather than 0, since a stamp without a time differs from one at
// 0:00.
Timestamp::Point date(std::int64_t y, std::int64_t m, std::int64_t d) {
    return {y, m, d, {}, {}};
}
Timestamp::Point dateTime(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h, std::int64_t min) {
    return {y, m, d, h, min};
}

} // namespace

// Every form a stamp can take is read into its fields and written back as the
// same text.
TEST(Timestamp, EveryFormParsesAndPrintsBack) {
    // Each form is spelled just as print spells it: the true day name, an hour without a leading
    // zero, the repeater before the warning. The last has a nine-digit count, the longest accepted
    // here; ten digits are refused further down.
    const char* const forms[] = {
        "<2024-03-05 Tue>",
        "[2024-03-05 Tue]",
        "<2024-03-05 Tue 9:05>",
        "[2024-03-05 Tue 10:00-11:30]",
        "<2024-03-05 Tue>--<2024-03-07 Thu>",
        "[2024-03-05 Tue 10:00]--[2024-03-07 Thu 12:00]",
        "<2024-03-05 Tue +1w>",
        "<2024-03-05 Tue ++1m>",
        "<2024-03-05 Tue .+2d>",
        "<2024-03-05 Tue .+2d/4d>",
        "<2024-03-05 Tue +1y>",
        "<2024-03-05 Tue 8:00 +3h>",
        "<2024-03-05 Tue -3d>",
        "<2024-03-05 Tue --3d>",
        "<2024-03-05 Tue 10:00-11:00 ++1w -2d>",
        "<2024-03-05 Tue .+1d/3d --1w>",
        "<2024-03-05 Tue +1w>--<2024-03-07 Thu>",
        "<2000-02-29 Tue 23:59 +999999999d>",
    };
    for (const char* form : forms) {
        const auto parsed = Timestamp::parse(u16(form));
        ASSERT_TRUE(parsed.has_value()) << form;
        EXPECT_EQ(print(*parsed), form);
    }
}

TEST(Timestamp, ScansFieldsAndEnds) {
    // The end is the position just past the closing bracket: two brackets and ten characters of
    // date make 12 for <2024-03-05>.
    struct Case {
        std::u16string text;
        Timestamp stamp;
        std::int64_t end;
    };
    // The stamp's braces list active, start, end, repeater and warning. Two 16-character stamps
    // joined by a double dash end at 16 + 2 + 16 = 34; when the second cannot be joined, the end
    // stays at 16.
    const Case cases[] = {
        {u"<2024-03-05 Tue>", {true, date(2024, 3, 5), {}, {}, {}}, 16},
        {u"[2024-03-05 Tue 9:05]", {false, dateTime(2024, 3, 5, 9, 5), {}, {}, {}}, 21},
        {u"<2024-03-05 10:00>", {true, dateTime(2024, 3, 5, 10, 0), {}, {}, {}}, 18},
        {u"<2024-03-05>", {true, date(2024, 3, 5), {}, {}, {}}, 12},
        {u"<2024-03-05 Tue 10:00-11:30>",
         {true, dateTime(2024, 3, 5, 10, 0), dateTime(2024, 3, 5, 11, 30), {}, {}},
         28},
        {u"<2024-03-05 Tue>--<2024-03-07 Thu>", {true, date(2024, 3, 5), date(2024, 3, 7), {}, {}}, 34},
        {u"<2024-03-05 Tue 10:00>--<2024-03-07 Thu 12:00>",
         {true, dateTime(2024, 3, 5, 10, 0), dateTime(2024, 3, 7, 12, 0), {}, {}},
         46},
        // A time range cannot start a date range: the first stamp stands alone.
        {u"<2024-03-05 Tue 10:00-11:00>--<2024-03-07 Thu>",
         {true, dateTime(2024, 3, 5, 10, 0), dateTime(2024, 3, 5, 11, 0), {}, {}},
         28},
        // Nor can stamps of different kinds, or a second stamp with a time range.
        {u"<2024-03-05 Tue>--[2024-03-07 Thu]", {true, date(2024, 3, 5), {}, {}, {}}, 16},
        {u"<2024-03-05 Tue>--<2024-03-07 Thu 1:00-2:00>", {true, date(2024, 3, 5), {}, {}, {}}, 16},
        // The second stamp's repeater and warning are dropped.
        {u"<2024-03-05 Tue +1w>--<2024-03-07 Thu +2d -1d>",
         {true,
          date(2024, 3, 5),
          date(2024, 3, 7),
          Timestamp::Repeater{Kind::cumulate, {1, Unit::week}, {}},
          {}},
         46},
        {u"<2024-03-05 Tue +1w>",
         {true, date(2024, 3, 5), {}, Timestamp::Repeater{Kind::cumulate, {1, Unit::week}, {}}, {}},
         20},
        {u"<2024-03-05 Tue ++1m>",
         {true, date(2024, 3, 5), {}, Timestamp::Repeater{Kind::catchUp, {1, Unit::month}, {}}, {}},
         21},
        {u"<2024-03-05 Tue .+2d>",
         {true, date(2024, 3, 5), {}, Timestamp::Repeater{Kind::restart, {2, Unit::day}, {}}, {}},
         21},
        {u"<2024-03-05 Tue .+2d/4d>",
         {true,
          date(2024, 3, 5),
          {},
          Timestamp::Repeater{Kind::restart, {2, Unit::day}, Timestamp::Interval{4, Unit::day}},
          {}},
         24},
        {u"<2024-03-05 Tue -3d>",
         {true, date(2024, 3, 5), {}, {}, Timestamp::Warning{false, {3, Unit::day}}},
         20},
        {u"<2024-03-05 Tue --3d>",
         {true, date(2024, 3, 5), {}, {}, Timestamp::Warning{true, {3, Unit::day}}},
         21},
        // Later suffixes replace earlier ones of the same sort.
        {u"<2024-03-05 Tue +1w +2d>",
         {true, date(2024, 3, 5), {}, Timestamp::Repeater{Kind::cumulate, {2, Unit::day}, {}}, {}},
         24},
        {u"<2024-03-05 Tue +0d>",
         {true, date(2024, 3, 5), {}, Timestamp::Repeater{Kind::cumulate, {0, Unit::day}, {}}, {}},
         20},
        // Digit counts are all that is checked.
        {u"<2024-13-45 Xyz 25:99>", {true, dateTime(2024, 13, 45, 25, 99), {}, {}, {}}, 22},
        // Day names may hold letters of any script, dots and opening brackets.
        {u"<2024-03-05 mar.[<>", {true, date(2024, 3, 5), {}, {}, {}}, 19},
        // Text after the stamp is the caller's.
        {u"<2024-03-05 Tue> later", {true, date(2024, 3, 5), {}, {}, {}}, 16},
        {u"<2024-03-05 Tue>--", {true, date(2024, 3, 5), {}, {}, {}}, 16},
    };
    for (const auto& c : cases) {
        const auto got = scan(c.text);
        ASSERT_TRUE(got.has_value()) << utf16ToUtf8(c.text);
        EXPECT_EQ(got->stamp, c.stamp) << utf16ToUtf8(c.text);
        EXPECT_EQ(got->end, c.end) << utf16ToUtf8(c.text);
        // The lenient function must agree with the strict scan wherever that succeeds. For
        // <2024-03-05 Tue>--[2024-03-07 Thu] it gives 16 as well, although it accepts mismatched
        // brackets in stamps the scan refuses.
        EXPECT_EQ(endOf(c.text), c.end) << utf16ToUtf8(c.text);
    }
}

TEST(Timestamp, SuffixOrderDoesNotMatter) {
    EXPECT_EQ(Timestamp::parse(u"<2024-03-05 Tue +1w -3d>"), Timestamp::parse(u"<2024-03-05 Tue -3d +1w>"));
    // Two failed parses would compare equal as empty optionals, so this line is what proves that
    // the comparison above is between real stamps.
    EXPECT_TRUE(Timestamp::parse(u"<2024-03-05 Tue -3d +1w>").has_value());
}

TEST(Timestamp, RefusesMalformedStamps) {
    // Digit counts are strict: four for the year, two for month, day and minute, one or two for
    // the hour, one to nine for an interval. Units are lower case, single spaces separate the
    // parts, and the closing bracket must match the opening one.
    const char16_t* const texts[] = {
        u"<2024-03-05 Tue 10:00-11>",
        u"<2024-03-05 Tue .+2d/x>",
        u"<2024-03-05 Tue +1234567890d>",
        u"<2024-03-05 Tue +1H>",
        u"<2024-03-05 Tue +1>",
        u"<2024-03-05 Tue +d>",
        u"<2024-03-05 Tue -d>",
        u"<2024-03-05 Tue >",
        u"<2024-03-05  Tue>",
        u"<2024-3-5 Tue>",
        u"<12024-03-05>",
        u"<2024-03-05 Tue 10:00am>",
        u"<2024-03-05 Tue 100:00>",
        u"<2024-03-05 Tue 10:0>",
        u"[2024-03-05 Tue>",
        u"<2024-03-05 Tue]",
        u"<2024-03-05 Tue +1w  -3d>",
        u"<2024-03-05 Tue",
        u"2024-03-05",
        u"(2024-03-05)",
        u"<２０２４-03-05>", // fullwidth digits are not digits here
        u"<2024-03-05 Tue\t10:00>",
        u"<2024-03-05 三>", // the day name stops at the Han numeral
        u"",
        u"<",
    };
    for (const char16_t* text : texts) {
        EXPECT_FALSE(scan(text).has_value()) << utf16ToUtf8(text);
        EXPECT_FALSE(Timestamp::parse(text).has_value()) << utf16ToUtf8(text);
    }
}

// Where scanTimestamp reports an end and leaves the rest to its caller, parse needs the stamp to
// fill the text: <2024-03-05 Tue>-- scans to 16 but has 18 units, so parse refuses it.
TEST(Timestamp, ParseTakesOnlyAWholeStamp) {
    EXPECT_TRUE(Timestamp::parse(u"<2024-03-05 Tue>").has_value());
    EXPECT_FALSE(Timestamp::parse(u" <2024-03-05 Tue>").has_value());
    EXPECT_FALSE(Timestamp::parse(u"<2024-03-05 Tue> ").has_value());
    EXPECT_FALSE(Timestamp::parse(u"<2024-03-05 Tue>--").has_value());
    EXPECT_FALSE(Timestamp::parse(u"<2024-03-05 Tue>--[2024-03-07 Thu]").has_value());
    // A substring of a larger text works as well.
    const std::u16string line = u"SCHEDULED: <2024-03-05 Tue>";
    // The keyword, its colon and the space take 11 units, so the view starts at the opening
    // bracket.
    EXPECT_TRUE(Timestamp::parse(std::u16string_view(line).substr(11)).has_value());
}

TEST(Timestamp, EqualityCoversPresenceOfOptionalParts) {
    const auto noTime = Timestamp::parse(u"<2024-03-05 Tue>");
    const auto midnight = Timestamp::parse(u"<2024-03-05 Tue 0:00>");
    EXPECT_NE(noTime, midnight);
    EXPECT_NE(Timestamp::parse(u"<2024-03-05 Tue .+2d>"), Timestamp::parse(u"<2024-03-05 Tue .+2d/2d>"));
    EXPECT_NE(Timestamp::parse(u"<2024-03-05 Tue>"), Timestamp::parse(u"[2024-03-05 Tue]"));
    // The day name is not part of the value.
    EXPECT_EQ(Timestamp::parse(u"<2024-03-05 Tue>"), Timestamp::parse(u"<2024-03-05 Fri>"));
    EXPECT_EQ(Timestamp::parse(u"<2024-03-05 Tue>"), Timestamp::parse(u"<2024-03-05>"));
}

TEST(Timestamp, NothingAtOrBeyondTheLimitIsRead) {
    // The first stamp fills positions 0 to 15, x is at 16 and the second stamp runs from 17 to 28.
    // The limit is exclusive, so 15 hides the first closing bracket and 16 is just enough.
    const auto s = scalarsOf(u"<2024-03-05 Tue>x<2024-03-06>");
    EXPECT_FALSE(scanTimestamp(s, 0, 15).has_value());
    EXPECT_FALSE(timestampEnd(s, 0, 15).has_value());
    EXPECT_EQ(scanTimestamp(s, 0, 16)->end, 16);
    // The end counts from the start of the array, not from the start position: 17 + 12 = 29.
    EXPECT_EQ(scanTimestamp(s, 17, std::int64_t(s.size()))->end, 29);
    EXPECT_EQ(scanTimestamp(s, 17, std::int64_t(s.size()))->stamp.start, date(2024, 3, 6));
    // A date range whose second stamp reaches past the limit is the first stamp.
    const auto range = scalarsOf(u"<2024-03-05 Tue>--<2024-03-07 Thu>");
    EXPECT_EQ(scanTimestamp(range, 0, 33)->end, 16);
    EXPECT_EQ(timestampEnd(range, 0, 33), 16);
    // Positions outside the array find nothing rather than reading out of bounds.
    EXPECT_FALSE(scanTimestamp(s, 16, 16).has_value());
    EXPECT_FALSE(scanTimestamp(s, 20, 10).has_value());
    EXPECT_FALSE(scanTimestamp(s, -1, 16).has_value());
    EXPECT_FALSE(scanTimestamp(s, 0, std::int64_t(s.size()) + 1).has_value());
    EXPECT_FALSE(timestampEnd(s, -5, 16).has_value());
}

// A text the strict scan refuses can still be delimited if it has an opening bracket, a date with
// full digit counts and, after a space, a closing bracket of either kind on the same line. A
// second such stamp after a double dash is taken in too: 24 + 2 + 16 = 42, while x after the
// dashes leaves the end at 24.
TEST(Timestamp, LenientEndDelimitsRejectedStamps) {
    struct Case {
        std::u16string text;
        std::optional<std::int64_t> end;
    };
    const Case cases[] = {
        {u"<2024-03-05 Tue 10:00-11>", 25},
        {u"[2024-03-05 Tue>", 16},
        {u"[2024-03-05>", 12},
        {u"<2024-03-05 anything at all] x", 28},
        {u"<2024-03-05 Tue 10:00am>--<2024-03-07 bad>", 42},
        {u"<2024-03-05 Tue 10:00am>--x", 24},
        {u"<2024-03-05 Tue\n>", std::nullopt},
        {u"<2024-03-05 Tue", std::nullopt},
        {u"<2024-03-05x>", std::nullopt},
        {u"<2024-3-05 Tue>", std::nullopt},
        {u"x2024-03-05 Tue>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endOf(c.text), c.end) << utf16ToUtf8(c.text);
}

TEST(Timestamp, RawValues) {
    for (const char16_t* raw : {u"h", u"d", u"w", u"m", u"y"}) {
        const auto unit = Timestamp::unitFromRawValue(raw);
        ASSERT_TRUE(unit.has_value()) << utf16ToUtf8(raw);
        EXPECT_EQ(Timestamp::rawValue(*unit), raw);
    }
    for (const char16_t* raw : {u"H", u"D", u"", u"dd", u"s", u"min"})
        EXPECT_FALSE(Timestamp::unitFromRawValue(raw).has_value()) << utf16ToUtf8(raw);
    for (const char16_t* raw : {u"+", u"++", u".+"}) {
        const auto kind = Timestamp::repeaterKindFromRawValue(raw);
        ASSERT_TRUE(kind.has_value()) << utf16ToUtf8(raw);
        EXPECT_EQ(Timestamp::rawValue(*kind), raw);
    }
    for (const char16_t* raw : {u"", u"-", u"+++", u"..+", u". +"})
        EXPECT_FALSE(Timestamp::repeaterKindFromRawValue(raw).has_value()) << utf16ToUtf8(raw);
    // Using the enumerators as set keys needs std::hash for them. The duplicate day collapses,
    // leaving 2.
    const std::unordered_set<Unit> units{Unit::day, Unit::day, Unit::week};
    EXPECT_EQ(units.size(), 2u);
    const std::unordered_set<Kind> kinds{Kind::cumulate, Kind::catchUp, Kind::cumulate};
    EXPECT_EQ(kinds.size(), 2u);
}
