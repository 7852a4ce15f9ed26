#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

using namespace quivane;

namespace {

const CalendarContext& berlin() {
    static const CalendarContext calendar = *CalendarContext::inZone(u"Europe/Berlin");
    return calendar;
}

Instant at(const CalendarContext& calendar, int year, int month, int day, int hour = 0, int minute = 0) {
    return *calendar.instant(year, month, day, hour, minute);
}

// "2024-03-13 09:15" plus " T" when the time was given and " -11:30" for an end.
std::string describe(const ReadDate::Answer& answer, const CalendarContext& calendar) {
    const auto c = answer.components(calendar);
    if (!c) return "unreadable";
    auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    std::string out = std::to_string(c->year) + "-" + two(c->month) + "-" + two(c->day) + " " + two(c->hour) +
                      ":" + two(c->minute);
    if (answer.timeGiven) out += " T";
    if (answer.endTime) out += " -" + utf16ToUtf8(*answer.endTime);
    return out;
}

} // namespace

TEST(ReadDate, TypedAnswersAgainstAFixedNow) {
    const Instant now = at(berlin(), 2024, 3, 13, 9, 15); // a Wednesday
    struct Case {
        const char16_t* typed;
        const char* expected;
    };
    const Case cases[] = {
        {u"", "2024-03-13 09:15"},
        {u"   ", "2024-03-13 09:15"},
        {u".", "2024-03-13 09:15"},
        {u"+3", "2024-03-16 09:15"},
        {u"+2w", "2024-03-27 09:15"},
        {u"+1m", "2024-04-13 09:15"},
        {u"-1y", "2023-03-13 09:15"},
        {u"fri", "2024-03-15 09:15"},
        {u"wed", "2024-03-20 09:15"},
        {u"-wed", "2024-03-06 09:15"},
        {u"-fri", "2024-03-08 09:15"},
        {u"+2fri", "2024-03-22 09:15"},
        {u"-2fri", "2024-03-01 09:15"},
        {u"Friday", "2024-03-15 09:15"},
        {u"tomorrow 3pm", "2024-03-14 15:00 T"},
        {u"Yesterday", "2024-03-12 09:15"},
        {u"next week", "2024-03-20 09:15"},
        {u"mon 10am", "2024-03-18 10:00 T"},
        {u"+2h", "2024-03-13 11:15 T"},
        {u"+20h", "2024-03-14 05:15 T"},
        {u"2h", "2024-03-13 02:00 T"},
        {u"15", "2024-03-15 09:15"},
        {u"10", "2024-04-10 09:15"},
        {u"3-10", "2025-03-10 09:15"},
        {u"12/25", "2024-12-25 09:15"},
        {u"2/1", "2025-02-01 09:15"},
        {u"12/25/24", "2024-12-25 09:15"},
        {u"25.12.", "2024-12-25 09:15"},
        {u"1.2.2023", "2023-02-01 09:15"},
        {u"24-3-15", "2024-03-15 09:15"},
        {u"2024-03-20", "2024-03-20 09:15"},
        {u"mar 20", "2024-03-20 09:15"},
        {u"mar 20 25", "2025-03-20 09:15"},
        {u"20 mar 2025", "2025-03-20 09:15"},
        {u"mar fri", "2024-03-15 09:15"},
        {u"w12", "2024-03-18 09:15"},
        {u"2024-w12-3", "2024-03-20 09:15"},
        {u"w12-0", "2024-03-24 09:15"},    // Sunday ends the ISO week
        {u"2020-w53", "2020-12-28 09:15"}, // 2020 has 53 ISO weeks
        {u"2021-w53", "2024-03-13 09:15"}, // 2021 has not: the date stays
        {u"w0", "2024-03-13 09:15"},
        {u"10:00-11:30", "2024-03-13 10:00 T -11:30"},
        {u"10:00+1:45", "2024-03-13 10:00 T -11:45"},
        {u"22:30+2:45", "2024-03-13 22:30 T -25:15"},
        {u"3pm-5pm", "2024-03-13 15:00 T -17:00"},
        {u"12am", "2024-03-13 00:00 T"},
        {u"12pm", "2024-03-13 12:00 T"},
        {u"14h30", "2024-03-13 14:30 T"},
        {u"h15", "2024-03-13 00:15 T"},
        {u"xyz", "2024-03-13 09:15"},
        {u"2024-03-20T10:00", "2024-03-13 09:15"},
        {u"5pm", "2024-03-13 17:00 T"},
        {u"mar 5, 2024", "2024-03-05 09:15"},
        {u"5 24", "2024-04-05 09:15"}, // day 5 already past: next month
        {u"2024-03-20 10:30:15", "2024-03-20 10:30 T"},
    };
    for (const auto& c : cases) {
        const auto answer = ReadDate::read(c.typed, std::nullopt, now, berlin());
        EXPECT_EQ(describe(answer, berlin()), c.expected) << utf16ToUtf8(c.typed);
    }
}

TEST(ReadDate, DefaultDateAndRawFields) {
    const Instant now = at(berlin(), 2024, 3, 13, 9, 15);
    const Instant april = at(berlin(), 2024, 4, 1, 8, 0);
    EXPECT_EQ(describe(ReadDate::read(u"+1", april, now, berlin()), berlin()), "2024-03-14 08:00");
    EXPECT_EQ(describe(ReadDate::read(u"++1", april, now, berlin()), berlin()), "2024-04-02 08:00");
    EXPECT_EQ(describe(ReadDate::read(u"++fri", april, now, berlin()), berlin()), "2024-04-05 08:00");
    EXPECT_EQ(describe(ReadDate::read(u"", april, now, berlin()), berlin()), "2024-04-01 08:00");
    EXPECT_EQ(describe(ReadDate::read(u"xyz", april, now, berlin()), berlin()), "2024-04-01 08:00");

    // A lone day already past this month lands in month 13 of this year.
    const Instant december = at(berlin(), 2024, 12, 20, 9, 15);
    const auto answer = ReadDate::read(u"5", std::nullopt, december, berlin());
    EXPECT_EQ(answer, (ReadDate::Answer{2024, 13, 5, 9, 15, false, std::nullopt}));
    EXPECT_EQ(describe(answer, berlin()), "2025-01-05 09:15");
}

TEST(ReadDate, ComponentsRollOverAndRefuseWhatNoCalendarHolds) {
    const auto& cal = berlin();
    const auto components = [&](ReadDate::Answer a) { return a.components(cal); };
    const auto c = components({2024, 0, 0, 25, 61});
    ASSERT_TRUE(c);
    EXPECT_EQ((DateComponents{2023, 12, 1, 2, 1, 0, 6}), *c); // 30 November, then 25 h 61 min: a Friday
    EXPECT_EQ(components({2024, 2, 30, 0, 0})->day, 1);       // 2024-03-01
    EXPECT_FALSE(components({INT64_MAX, 1, 1, 0, 0}));
    EXPECT_FALSE(components({2024, INT64_MIN, 1, 0, 0}));
    EXPECT_FALSE(components({2024, 1, INT64_MAX, 0, 0}));
    EXPECT_FALSE(components({2024, 1, 1, INT64_MAX, INT64_MAX}));

    // Huge typed amounts never overflow: the answer is simply unreadable.
    const Instant now = at(cal, 2024, 3, 13, 9, 15);
    for (const char16_t* typed :
         {u"+9223372036854775807y", u"+9223372036854775807w", u"+9223372036854775807h",
          u"-9223372036854775807m", u"+999999999fri", u"99999999999999999999-01-01"}) {
        const auto answer = ReadDate::read(typed, std::nullopt, now, cal);
        (void)answer.components(cal); // must not fail
    }
    EXPECT_FALSE(ReadDate::read(u"+9223372036854775807y", std::nullopt, now, cal).components(cal));
    // An amount too large to read counts as 1.
    EXPECT_EQ(describe(ReadDate::read(u"+99999999999999999999d", std::nullopt, now, cal), cal),
              "2024-03-14 09:15");
}

// Times typed for a day on which clocks change read as wall-clock times.
TEST(ReadDate, DaylightSavingChanges) {
    const auto newYork = *CalendarContext::inZone(u"America/New_York");
    const Instant saturday = at(newYork, 2024, 3, 9, 12, 0); // clocks jump 02:00 -> 03:00 on the 10th
    EXPECT_EQ(describe(ReadDate::read(u"tomorrow 3pm", std::nullopt, saturday, newYork), newYork),
              "2024-03-10 15:00 T");
    EXPECT_EQ(describe(ReadDate::read(u"+1", std::nullopt, saturday, newYork), newYork), "2024-03-10 12:00");
    EXPECT_EQ(describe(ReadDate::read(u"sun 2:30", std::nullopt, saturday, newYork), newYork),
              "2024-03-10 03:30 T"); // a skipped time moves past the gap
    EXPECT_EQ(describe(ReadDate::read(u"sun 1:30", std::nullopt, saturday, newYork), newYork),
              "2024-03-10 01:30 T");

    const Instant october = at(newYork, 2024, 11, 2, 12, 0); // clocks fall back 02:00 -> 01:00 on the 3rd
    const auto repeated = ReadDate::read(u"+1 1:30", std::nullopt, october, newYork);
    ASSERT_TRUE(newYork.instant(2024, 11, 3, 1, 30));
    // The first 01:30 of the day, still on summer time (UTC-4).
    EXPECT_EQ(*newYork.instant(repeated.year, repeated.month, repeated.day, repeated.hour, repeated.minute),
              Instant(std::chrono::sys_days(std::chrono::year(2024) / 11 / 3)) + std::chrono::hours(5) +
                  std::chrono::minutes(30));
    EXPECT_EQ(describe(ReadDate::read(u"+1 15:00", std::nullopt, october, newYork), newYork),
              "2024-11-03 15:00 T");

    // The same typed text in another zone gives the same wall-clock answer.
    const Instant tokyoNow = at(*CalendarContext::inZone(u"Asia/Tokyo"), 2024, 3, 9, 12, 0);
    const auto tokyo = *CalendarContext::inZone(u"Asia/Tokyo");
    EXPECT_EQ(describe(ReadDate::read(u"tomorrow 3pm", std::nullopt, tokyoNow, tokyo), tokyo),
              "2024-03-10 15:00 T");
}

TEST(ReadDate, ExpandWords) {
    EXPECT_EQ(ReadDate::expandWords(u"Tomorrow 10am"), u"+1 10am");
    EXPECT_EQ(ReadDate::expandWords(u"  today\t"), u"+0");
    EXPECT_EQ(ReadDate::expandWords(u"NEXT WEEK fri"), u"+1w fri");
    EXPECT_EQ(ReadDate::expandWords(u" todayx "), u" todayx "); // unchanged, not even trimmed
    EXPECT_EQ(ReadDate::expandWords(u"to day"), u"to day");
}

TEST(ReadDate, RelativeForms) {
    const DateComponents wednesday{2024, 3, 13, 9, 15, 0, 4};
    const DateComponents monday{2024, 4, 1, 8, 0, 0, 2};
    struct Case {
        const char16_t* typed;
        std::optional<std::int64_t> amount;
        const char16_t* unit;
        bool fromDefault;
    };
    const Case cases[] = {
        {u"+3", 3, u"d", false},
        {u"-2w", -2, u"w", false},
        {u"++1", 1, u"d", true},
        {u"+-1", -1, u"d", true},
        {u"+M", 1, u"M", false},
        {u"fri", 2, u"d", false},
        {u"-wed", -7, u"d", false},
        {u"++fri", 4, u"d", true},
        {u"3d", std::nullopt, u"", false},
        {u"12", std::nullopt, u"", false},
        {u"+3x", std::nullopt, u"", false},
    };
    for (const auto& c : cases) {
        const auto r = ReadDate::relative(c.typed, wednesday, monday);
        ASSERT_EQ(r.has_value(), c.amount.has_value()) << utf16ToUtf8(c.typed);
        if (!r) continue;
        EXPECT_EQ(r->amount, *c.amount) << utf16ToUtf8(c.typed);
        EXPECT_EQ(r->unit, c.unit) << utf16ToUtf8(c.typed);
        EXPECT_EQ(r->fromDefault, c.fromDefault) << utf16ToUtf8(c.typed);
    }
    const auto r = ReadDate::relative(u" +2d 10:00", wednesday, monday);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->matchStart, 0);
    EXPECT_EQ(r->matchEnd, 5);
}

TEST(ReadDate, SmallYears) {
    EXPECT_EQ(ReadDate::smallYear(24, 2024), 2024);
    EXPECT_EQ(ReadDate::smallYear(54, 2024), 2054);
    EXPECT_EQ(ReadDate::smallYear(55, 2024), 1955);
    EXPECT_EQ(ReadDate::smallYear(99, 2024), 1999);
    EXPECT_EQ(ReadDate::smallYear(0, 2080), 2100);
    EXPECT_EQ(ReadDate::smallYear(11, 2080), 2011);
    EXPECT_EQ(ReadDate::smallYear(10, 2080), 2110);
    EXPECT_EQ(ReadDate::smallYear(100, 2024), 100);
}

TEST(ReadDate, TokensAndTimeList) {
    using T = ReadDate::Token;
    EXPECT_EQ(
        ReadDate::tokenize(u"Mar 5, 2024 10:30 +1d \u00E9t\u00E9 99999999999999999999"),
        (std::vector<T>{T::makeWord(u"mar"), T::makeNumber(5), T::makeNumber(2024), T::makeWord(u"10:30"),
                        T::makeWord(u"+1d"), T::makeWord(u"t"), T::makeNumber(0)}));

    ReadDate::TimeList expected;
    expected.hour = 10;
    expected.minute = 30;
    expected.second = 0;
    EXPECT_EQ(ReadDate::parseTime(u"10:30"), expected);

    expected = {};
    expected.day = 5;
    expected.year = 2024;
    EXPECT_EQ(ReadDate::parseTime(u"5 24"), expected);

    expected = {};
    expected.weekday = 5;
    expected.month = 3;
    expected.hour = 9;
    expected.minute = 5;
    expected.second = 7;
    EXPECT_EQ(ReadDate::parseTime(u"fri march 9:05:07"), expected);

    // A slice that is not a number leaves its slot absent.
    expected = {};
    expected.minute = 30;
    expected.second = 0;
    EXPECT_EQ(ReadDate::parseTime(u"ab:30"), expected);

    expected = {};
    expected.year = 2000;
    EXPECT_EQ(ReadDate::parseTime(u"0 75"), expected); // 0 is no day but a year
}
