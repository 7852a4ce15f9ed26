#include <gtest/gtest.h>

#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/NextExistingTime.h"

using namespace quivane;
using namespace std::chrono;

TEST(CalendarContext, ZonesAndComponents) {
    EXPECT_FALSE(CalendarContext::inZone(u"Nowhere/Atlantis"));
    EXPECT_FALSE(CalendarContext::inZone(u""));
    const auto berlin = *CalendarContext::inZone(u"Europe/Berlin");
    EXPECT_EQ(berlin.zoneID(), u"Europe/Berlin");
    EXPECT_EQ(CalendarContext::utc().zoneID(), u"GMT");

    const Instant noonUtc = sys_days(year(2024) / 3 / 13) + hours(12);
    EXPECT_EQ(CalendarContext::utc().components(noonUtc), (DateComponents{2024, 3, 13, 12, 0, 0, 4}));
    EXPECT_EQ(berlin.components(noonUtc), (DateComponents{2024, 3, 13, 13, 0, 0, 4}));
    EXPECT_EQ(berlin.instant(2024, 3, 13, 13, 0), noonUtc);

    // Proleptic Gregorian: no Julian days before 1582.
    const Instant early = sys_days(year(1500) / 3 / 1);
    EXPECT_EQ(CalendarContext::utc().components(early).day, 1);
    EXPECT_EQ(CalendarContext::utc().instant(1500, 3, 1), early);
    EXPECT_EQ(CalendarContext::utc().components(sys_days(year(-44) / 3 / 15)).year, -44);
}

TEST(CalendarContext, LenientFieldsAndLimits) {
    const auto utc = CalendarContext::utc();
    EXPECT_EQ(utc.instant(2024, 13, 1), Instant(sys_days(year(2025) / 1 / 1)));
    EXPECT_EQ(utc.instant(2024, 0, 0), Instant(sys_days(year(2023) / 11 / 30)));
    EXPECT_EQ(utc.instant(2024, 1, 1, -1, 0), Instant(sys_days(year(2023) / 12 / 31) + hours(23)));
    EXPECT_EQ(utc.instant(2024, 1, 1, 0, 1440 * 3 + 5), Instant(sys_days(year(2024) / 1 / 4) + minutes(5)));
    EXPECT_TRUE(utc.instant(200000, 1, 1));
    EXPECT_FALSE(utc.instant(200001, 1, 1));
    EXPECT_FALSE(utc.instant(0, INT64_MAX, 1));
    EXPECT_FALSE(utc.instant(2024, 1, INT64_MIN));
    EXPECT_FALSE(utc.instant(2024, 1, 1, INT64_MIN, INT64_MIN));
}

TEST(CalendarContext, SkippedAndRepeatedWallTimes) {
    const auto berlin = *CalendarContext::inZone(u"Europe/Berlin");
    const sys_days spring = year(2024) / 3 / 31;  // 02:00 CET jumps to 03:00 CEST
    const sys_days autumn = year(2024) / 10 / 27; // 03:00 CEST falls back to 02:00 CET
    struct Case {
        sys_days day;
        int hour, minute;
        Instant lenient, nextExisting;
    } cases[] = {
        {spring, 2, 30, spring + minutes(90), spring + hours(1)},
        {spring, 2, 0, spring + hours(1), spring + hours(1)},
        {spring, 3, 0, spring + hours(1), spring + hours(1)},
        {spring, 1, 59, spring + minutes(59), spring + minutes(59)},
        {autumn, 2, 30, autumn + minutes(30), autumn + minutes(30)}, // the first of the two
    };
    for (const Case& c : cases) {
        const year_month_day d(c.day);
        const auto y = int(d.year()), m = int(unsigned(d.month())), day = int(unsigned(d.day()));
        EXPECT_EQ(berlin.instant(y, m, day, c.hour, c.minute), c.lenient) << c.hour << ":" << c.minute;
        EXPECT_EQ(nextExistingInstant(berlin, y, m, day, c.hour, c.minute), c.nextExisting)
            << c.hour << ":" << c.minute;
    }
}
