/*
 * Checks the day arithmetic under the agenda: dates to absolute day numbers and back, weeks, and
 * what is read from timestamp text, such as repeaters and warning periods. The tests work on day
 * numbers made by day(), where 1 is 1 January of year 1. Conversions are compared with the
 * standard library's calendar as well as with themselves, so that the same error in both
 * directions can't cancel out.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "OrgCore/Agenda/Days.h"

using namespace quivane;
using Days::Date;
using Days::Prefer;

namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) { return Days::absolute(y, m, d); }

// An independent count of days: the standard library's civil calendar.
std::int64_t chronoDay(int y, unsigned m, unsigned d) {
    const std::chrono::sys_days days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    // The library counts from 1970-01-01, which is day 719163 here; adding that brings both counts
    // to the same origin.
    return days.time_since_epoch().count() + 719163;
}

} // namespace

TEST(Days, ReferenceDays) {
    EXPECT_EQ(day(1, 1, 1), 1);
    EXPECT_EQ(day(1970, 1, 1), 719163);
    // Day 0 is the last day of year 0, so there is a year 0 and numbers go on below it.
    EXPECT_EQ(Days::date(0), (Date{0, 12, 31}));
    EXPECT_EQ(Days::date(-1), (Date{0, 12, 30}));
    EXPECT_EQ(Days::weekday(0), 0);
    // Weekdays run from 0 for Sunday to 6 for Saturday. Below zero the remainder must still be
    // taken upwards: -1 is Saturday, 6, and not -1.
    EXPECT_EQ(Days::weekday(-1), 6);
    EXPECT_EQ(Days::weekday(1), 1);
}

TEST(Days, RoundTripsFromYearOneTo9999) {
    struct Case {
        int y;
        unsigned m, d;
    };
    // The cases sit around leap days: 400 and 2000 have one, 100, 1500, 1900 and 2100 don't. The
    // Gregorian rules hold for all years, so October 1582 has no gap.
    const Case cases[] = {{1, 1, 1},     {1, 12, 31},   {4, 2, 29},     {100, 2, 28},  {100, 3, 1},
                          {400, 2, 29},  {1500, 2, 28}, {1500, 3, 1},   {1582, 10, 4}, {1582, 10, 15},
                          {1600, 2, 29}, {1900, 3, 1},  {1969, 12, 31}, {2000, 2, 29}, {2024, 2, 29},
                          {2024, 12, 31}, {2100, 3, 1}, {9999, 12, 31}};
    for (const auto& c : cases) {
        const auto abs = day(c.y, c.m, c.d);
        EXPECT_EQ(abs, chronoDay(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(Days::date(abs), (Date{c.y, c.m, c.d})) << abs;
    }
    // Every day of a few whole 400-year cycles, both directions.
    for (std::int64_t abs = day(-401, 1, 1); abs <= day(401, 1, 1); abs += 1) {
        const auto d = Days::date(abs);
        ASSERT_EQ(day(d.year, d.month, d.day), abs);
    }
    // A step of 97 days keeps the long range quick, at some 37,650 dates, while still landing on
    // varying months and weekdays.
    for (std::int64_t abs = day(1, 1, 1); abs <= day(9999, 12, 31); abs += 97) {
        const auto d = Days::date(abs);
        ASSERT_EQ(abs, chronoDay(static_cast<int>(d.year), static_cast<unsigned>(d.month),
                                 static_cast<unsigned>(d.day)));
    }
}

TEST(Days, OutOfRangeMonthsAndDaysCarry) {
    EXPECT_EQ(day(2024, 13, 1), day(2025, 1, 1));
    // Month 0 is December of the year before, and day 0 the last day of the month before.
    EXPECT_EQ(day(2024, 0, 1), day(2023, 12, 1));
    EXPECT_EQ(day(2024, -1, 1), day(2023, 11, 1));
    EXPECT_EQ(day(2024, 3, 0), day(2024, 2, 29));
    EXPECT_EQ(day(2024, 2, 30), day(2024, 3, 1));
    EXPECT_EQ(day(2024, 25, 1), day(2026, 1, 1));
    // Month -12 lies 13 months before January 2024, which is December 2022.
    EXPECT_EQ(day(2024, -12, 1), day(2022, 12, 1));
    // February 2024 has 29 days, so day 31 carries two days into March.
    EXPECT_EQ(Days::date(day(2024, 2, 31)), (Date{2024, 3, 2}));
}

TEST(Days, ArithmeticOutsideTheRangeIsRefused) {
    // Overflow must surface as RangeError, since signed overflow is undefined in C++ and would
    // otherwise give a meaningless day.
    EXPECT_THROW(day(INT64_MAX, 12, 1), Days::RangeError);
    EXPECT_THROW(day(2024, INT64_MIN, 1), Days::RangeError);
    EXPECT_THROW(day(2024, 1, INT64_MAX), Days::RangeError);
    EXPECT_THROW(Days::date(INT64_MAX), Days::RangeError);
    EXPECT_NO_THROW(Days::date(INT64_MIN));
    EXPECT_THROW(day(2024, INT64_MAX, 1), Days::RangeError);
    // A huge month is fine as long as the result fits: 12,000,000,000,001 is January after 10^12
    // whole years.
    EXPECT_EQ(day(0, 12000000000001, 1), day(1000000000000, 1, 1));
    // Text never makes closest() throw here. The first count has 20 digits and doesn't fit 64
    // bits; the second fits, but the years it leads to don't. Both give no date.
    EXPECT_EQ(Days::closest(u"<2024-01-01 +99999999999999999999d>", day(2024, 5, 1), Prefer::past), std::nullopt);
    EXPECT_EQ(Days::closest(u"<2024-01-01 +9223372036854775807y>", day(2024, 5, 1), Prefer::future),
              std::nullopt);
}

TEST(Days, Weeks) {
    EXPECT_EQ(Days::isoWeek(day(2020, 12, 31)), 53);
    EXPECT_EQ(Days::isoWeek(day(2021, 1, 3)), 53);
    // ISO weeks start on Monday and belong to the year of their Thursday, so Sunday 3 January 2021
    // is still in week 53 of 2020.
    EXPECT_EQ(Days::isoWeek(day(2021, 1, 4)), 1);
    EXPECT_EQ(Days::isoWeek(day(2026, 1, 1)), 1);
    // The Thursday of this week is 2 January 2025, hence week 1.
    EXPECT_EQ(Days::isoWeek(day(2024, 12, 30)), 1);
    const auto sunday = day(2024, 3, 10);
    ASSERT_EQ(Days::weekday(sunday), 0);
    // The second argument is the weekday a week starts on. With Monday, a Sunday is the last day
    // of its week and goes back six days; with none given the day itself is the start.
    EXPECT_EQ(Days::weekStart(sunday, 1), sunday - 6);
    EXPECT_EQ(Days::weekStart(sunday + 1, 1), sunday + 1);
    EXPECT_EQ(Days::weekStart(sunday, 0), sunday);
    EXPECT_EQ(Days::weekStart(sunday + 3, std::nullopt), sunday + 3);
}

TEST(Days, ReadsTimestampText) {
    EXPECT_EQ(Days::absoluteOf(u"SCHEDULED: <2024-03-04 Mon>"), day(2024, 3, 4));
    EXPECT_EQ(Days::absoluteOf(u"on 1999-12-31 maybe"), day(1999, 12, 31));
    // The year needs four digits.
    EXPECT_EQ(Days::absoluteOf(u"<24-03-04>"), std::nullopt);
    EXPECT_EQ(Days::hourOf(u"<2024-03-04 Mon 9:30>"), 9);
    // Of a time range the start counts. A time counts only inside the timestamp, and without one
    // the hour is 0.
    EXPECT_EQ(Days::hourOf(u"<2024-03-04 14:05-15:00>"), 14);
    EXPECT_EQ(Days::hourOf(u"<2024-03-04 Mon>"), 0);
    EXPECT_EQ(Days::hourOf(u"<2024-03-04 Mon> 10:00"), 0);
    EXPECT_EQ(Days::hourOf(u"no date 10:00"), 0);
}

TEST(Days, ClosestOccurrenceOfRepeaters) {
    struct Case {
        const char16_t* text;
        std::int64_t target;
        // The last occurrence up to the target, the first one from it on, and the closer of the
        // two.
        std::int64_t past, future, nearest;
    };
    // Occurrences are counted from the timestamp's own date, and a day missing in a month carries
    // over: 31 January plus one month is 31 February, that is 2 March, 2 days from 29 February
    // against 29 for January, so it is nearest. On a tie the past wins, as for +2d seen from 2
    // January. Hours count as whole days: +48h is two, while +6h comes round daily and gives the
    // target itself. The part after the slash in .+2d/3d plays no role.
    const Case cases[] = {
        {u"<2024-01-01 Mon +1w>", day(2024, 1, 10), day(2024, 1, 8), day(2024, 1, 15), day(2024, 1, 8)},
        {u"<2024-01-01 Mon +2d>", day(2024, 1, 2), day(2024, 1, 1), day(2024, 1, 3), day(2024, 1, 1)},
        {u"<2024-01-31 Wed +1m>", day(2024, 2, 29), day(2024, 1, 31), day(2024, 3, 2), day(2024, 3, 2)},
        {u"<2024-01-15 Mon .+1m>", day(2024, 2, 15), day(2024, 2, 15), day(2024, 2, 15), day(2024, 2, 15)},
        {u"<2024-02-29 Thu ++1y>", day(2025, 6, 1), day(2025, 3, 1), day(2026, 3, 1), day(2025, 3, 1)},
        {u"<2020-05-05 +2y>", day(2023, 5, 5), day(2022, 5, 5), day(2024, 5, 5), day(2022, 5, 5)},
        {u"<2024-01-01 Mon 10:00 +6h>", day(2024, 2, 1), day(2024, 2, 1), day(2024, 2, 1), day(2024, 2, 1)},
        {u"<2024-01-01 Mon 10:00 +48h>", day(2024, 1, 4), day(2024, 1, 3), day(2024, 1, 5), day(2024, 1, 3)},
        // Before its own date, or with a zero count, the timestamp is its own date.
        {u"<2024-05-01 Wed +1w>", day(2024, 4, 1), day(2024, 5, 1), day(2024, 5, 1), day(2024, 5, 1)},
        {u"<2024-01-01 Mon +0d>", day(2024, 4, 1), day(2024, 1, 1), day(2024, 1, 1), day(2024, 1, 1)},
        {u"<2024-01-01 Mon>", day(2024, 4, 1), day(2024, 1, 1), day(2024, 1, 1), day(2024, 1, 1)},
        {u"<2024-01-01 Mon .+2d/3d>", day(2024, 1, 4), day(2024, 1, 3), day(2024, 1, 5), day(2024, 1, 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Days::closest(c.text, c.target, Prefer::past), c.past) << std::u16string_view(c.text).size();
        EXPECT_EQ(Days::closest(c.text, c.target, Prefer::future), c.future);
        EXPECT_EQ(Days::closest(c.text, c.target, Prefer::nearest), c.nearest);
    }
    EXPECT_EQ(Days::closest(u"no date +1d", 10, Prefer::past), std::nullopt);
}

TEST(Days, WarningAndDelayPeriods) {
    // The last argument is the default. A positive one yields to the cookie in the timestamp; 0 or
    // a negative one overrides it with its absolute value.
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed -3d>", false, 14), 3);
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed -3d>", false, -5), 5);
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed -3d>", false, 0), 0);
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed>", false, 14), 14);
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed>", true, 0), 0);
    // With the flag set, a default of 0 doesn't override: the cookie's 2 days count. A negative
    // one still does.
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed --2d>", true, 0), 2);
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 Wed -3d>", true, -4), 4);
    // Units convert to days at fixed rates, 30 for a month and 365 for a year, and hours round
    // down, so 12h gives 0. A cookie at the very end of the text still counts, but one with a
    // letter after its unit falls back to the default 7.
    const std::pair<const char16_t*, std::int64_t> cookies[] = {
        {u"<2024-05-01 -3d>", 3},  {u"<2024-05-01 -2w>", 14}, {u"<2024-05-01 -1m>", 30},
        {u"<2024-05-01 -1y>", 365}, {u"<2024-05-01 -12h>", 0}, {u"<2024-05-01 -24h>", 1},
        {u"<2024-05-01 -5d", 5},    {u"<2024-05-01 -5dx>", 7},
    };
    for (const auto& [text, days] : cookies) EXPECT_EQ(Days::warningDays(text, false, 7), days);
    // A count too large for 64 bits is treated as no cookie.
    EXPECT_EQ(Days::warningDays(u"<2024-05-01 -99999999999999999999y>", false, 7), 7);
}

TEST(Days, LocalDateOfAMoment) {
    const auto tokyo = CalendarContext::inZone(u"Asia/Tokyo");
    ASSERT_TRUE(tokyo);
    const Instant lateEvening{std::chrono::milliseconds{(19722LL * 86400 + 20 * 3600) * 1000}}; // 2023-12-31 20:00 UTC
    EXPECT_EQ(Days::absolute(lateEvening, CalendarContext::utc()), day(2023, 12, 31));
    // Tokyo is nine hours ahead, so 20:00 UTC is already 5:00 on New Year's Day there.
    EXPECT_EQ(Days::absolute(lateEvening, *tokyo), day(2024, 1, 1));
}
