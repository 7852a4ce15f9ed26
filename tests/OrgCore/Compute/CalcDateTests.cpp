/*
 * Pins the date arithmetic beneath the calculator: a date is a day number whose fraction is the
 * time of day, and these tests take it from text to number, to fields and back to text. The tests
 * share no state; precision is bound inside a scope and ends with it. Refused input is compared by
 * the reason text that refusal returns.
 */
#include "CalcTestSupport.h"

#include <cstdlib>

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcDate.h"

using namespace quivane;
using namespace quivane::Calc;

namespace {
Value dateOf(std::u16string_view text) { return parseDate(text); }
} // namespace

TEST(CalcDate, DayNumbersFollowTheProlepticCalendar) {
    EXPECT_EQ(absoluteDay(1, 1, 1), 1);
    EXPECT_EQ(absoluteDay(2024, 3, 15), 738960);
    EXPECT_EQ(absoluteDay(0, 12, 31), 0);
    // Fields out of range carry over: month 13 is the next January, month 0 the previous December,
    // day 0 the last day of the month before.
    EXPECT_EQ(absoluteDay(2024, 13, 1), absoluteDay(2025, 1, 1));
    EXPECT_EQ(absoluteDay(2024, 0, 1), absoluteDay(2023, 12, 1));
    EXPECT_EQ(absoluteDay(2024, 3, 0), absoluteDay(2024, 2, 29));
    EXPECT_EQ(absoluteDay(2737, 12, 31), 999668);
    // absolute has no year zero, so its year -1 is the year 0 of absoluteDay.
    EXPECT_EQ(absolute(-1, 1, 1), absoluteDay(0, 1, 1));
    EXPECT_EQ(absolute(2024, 13, 1), absolute(2025, 1, 1));
    EXPECT_EQ(refusal([] { absolute(1000000000, 1, 1); }), "number size");
}

TEST(CalcDate, LiteralsAreReadSplitAndPrinted) {
    EXPECT_EQ(dateOf(u"2024-03-15"), Value::ofDate(I(738960)));
    // 10:30 is 37800 of 86400 seconds, the fraction 0.4375.
    EXPECT_EQ(dateOf(u"2024-03-15 Fri 10:30"), Value::ofDate(F(7389604375, -4)));
    // The weekday name is not checked against the date: this day is a Friday.
    EXPECT_EQ(dateOf(u"2024-03-15 Sun"), Value::ofDate(I(738960)));
    EXPECT_EQ(dateOf(u"2024-03-15 9:05"), dateOf(u"2024-03-15 Fri 09:05"));
    // Small years are read as two-digit ones: 23 becomes 2023 and 40 becomes 1940.
    EXPECT_EQ(dateOf(u"0023-01-01"), Value::ofDate(I(738521)));
    EXPECT_EQ(dateOf(u"0040-01-01"), Value::ofDate(I(708205)));
    // February 30 runs on into March 1.
    EXPECT_EQ(dateOf(u"2024-02-30"), Value::ofDate(I(738946)));
    for (const std::u16string_view bad : {u"2024-3-15", u"2024-03-15 10", u"2024-03-15Fri", u"2024-03-15 Fri ",
                                          u"2024-03-15\n", u"x", u"2024-03-15 10:3", u"2024-03-15 100:30"})
        EXPECT_EQ(refusal([&] { parseDate(bad); }), "date syntax") << utf16ToUtf8(bad);

    EXPECT_EQ(formatDate(dateOf(u"2024-01-01 00:00")), u"2024-01-01 Mon 00:00");
    EXPECT_EQ(formatDate(dateOf(u"2024-01-01")), u"2024-01-01 Mon");
    EXPECT_EQ(formatDate(dateOf(u"2024-03-15 Fri 10:30:45")), u"2024-03-15 Fri 10:30");
    EXPECT_EQ(formatDate(I(1)), u"+1-01-01 Mon");
    EXPECT_EQ(formatDate(I(0)), u"-1-12-31 Sun");
    // The year printed as -1 has 366 days, so day -366 falls just before it.
    EXPECT_EQ(formatDate(I(-366)), u"-2-12-31 Fri");

    const DateParts withSeconds = dateParts(dateOf(u"2024-03-15 Fri 10:30:45"));
    EXPECT_EQ(withSeconds, (DateParts{2024, 3, 15, TimeOfDay{10, 30, 45}}));
    // The time rounds up to 24:00:00 and is not carried into the next day.
    EXPECT_EQ(dateParts(F(7389609999999, -7)), (DateParts{2024, 3, 15, TimeOfDay{24, 0, 0}}));
    EXPECT_EQ(refusal([] { dateParts(F(1, 12)); }), "number size");
    EXPECT_EQ(refusal([] { dateParts(Value::ofVector({})); }), "arguments");
    // From here to the end of the test a time of day is refused, while a plain date still splits.
    BindPrecision p(13);
    EXPECT_EQ(refusal([] { dateParts(dateOf(u"2024-01-01 00:00")); }), "calc precision");
    EXPECT_EQ(dateParts(dateOf(u"2024-01-01")), (DateParts{2024, 1, 1, std::nullopt}));
}

TEST(CalcDate, DateValuesFromFields) {
    EXPECT_EQ(dateValue(2024, 2, 30, std::nullopt), Value::ofDate(I(738946)));
    EXPECT_EQ(dateValue(2024, 3, 15, TimeOfDay{10, 30, 0}), dateOf(u"2024-03-15 10:30"));
    // Hour -1 moves back 3600 seconds, into the day before.
    EXPECT_EQ(dateValue(2024, 3, 15, TimeOfDay{-1, 0, 0}), Value::ofDate(add(I(738960), divide(I(-3600), F(864, 2), false))));
    EXPECT_EQ(refusal([] { dateValue(2024, 13, 1, std::nullopt); }), "arguments");
    EXPECT_EQ(refusal([] { dateValue(2024, 1, 32, std::nullopt); }), "arguments");
    EXPECT_EQ(refusal([] { dateValue(2024, 1, 1, TimeOfDay{1000000, 0, 0}); }), "arguments");
}

TEST(CalcDate, BusinessDaysSkipWeekends) {
    struct Case {
        std::int64_t day;
        std::int64_t business;
        bool holiday;
    };
    // Day 1 is a Monday with business number 0. Saturday 6 and Sunday 7 share number 5 with Monday
    // 8, so the holiday flag alone tells them apart.
    const Case cases[] = {{1, 0, false}, {5, 4, false}, {6, 5, true}, {7, 5, true}, {8, 5, false}, {15, 10, false}};
    for (const auto& c : cases) {
        const BusinessDay b = toBusinessDay(Value::ofDate(I(c.day)));
        EXPECT_EQ(b.number, I(c.business)) << c.day;
        EXPECT_EQ(b.holiday, c.holiday) << c.day;
    }
    EXPECT_EQ(toBusinessDay(F(85, -1)).number, F(55, -1));
    EXPECT_EQ(refusal([] { toBusinessDay(I(0)); }), "arguments");
    EXPECT_EQ(refusal([] { toBusinessDay(I(999669)); }), "arguments");
    EXPECT_EQ(toBusinessDay(I(999668)).holiday, false);

    EXPECT_EQ(fromBusinessDay(I(0)), Value::ofDate(I(1)));
    EXPECT_EQ(fromBusinessDay(I(4)), Value::ofDate(I(5)));
    EXPECT_EQ(fromBusinessDay(I(5)), Value::ofDate(I(8)));
    EXPECT_EQ(fromBusinessDay(F(525, -2)), Value::ofDate(F(825, -2)));
    EXPECT_EQ(formatDate(fromBusinessDay(F(525, -2))), u"+1-01-08 Mon 06:00");
    EXPECT_EQ(refusal([] { fromBusinessDay(I(-1)); }), "arguments");
    EXPECT_EQ(refusal([] { fromBusinessDay(I(INT64_MAX)); }), "arguments");
    // Across a weekend and back.
    const Value friday = dateOf(u"2024-03-15");
    const Value monday = fromBusinessDay(add(toBusinessDay(friday).number, I(1)));
    EXPECT_EQ(formatDate(monday), u"2024-03-18 Mon");
}

TEST(CalcDate, ZoneOffsets) {
    EXPECT_EQ(zoneOffset(u"UTC"), 0);
    // Offsets are seconds to add to local time to reach UTC, hence negative east of Greenwich.
    EXPECT_EQ(zoneOffset(u"Asia/Tokyo"), -32400);
    EXPECT_EQ(refusal([] { zoneOffset(u"Europe/Berlin"); }), "daylight saving time");
}
