#include <gtest/gtest.h>

#include "OrgCore/Time/CalendarContext.h"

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
