/*
 * Checks the functions beneath the timestamp commands: reading and formatting stamps, finding the
 * part under the caret, and changing stamps in a buffer. Queries run on a buffer from utcBuffer
 * and must leave the caret where it was. Changes go through runBody, which applies a function to a
 * buffer and returns the marked text, so a wrong caret fails a test as a wrong date does. The
 * clock tests at the end show that a change to a stamp on a clock line also renews the duration
 * there.
 */
#include "OrgCore/Commands/Time/Timestamps.h"

#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;
using Kind = TimestampPart::Kind;

// A fixture without a mark puts the caret at the start of the text.
std::unique_ptr<EmacsBuffer> utcBuffer(std::u16string_view fixture) {
    auto m = unmark(fixture);
    const std::int64_t point = m.selection.empty() ? 0 : m.selection.front().start;
    return std::make_unique<EmacsBuffer>(std::make_shared<const std::u16string>(m.text), point,
                                         OrgSettings::defaults(), EditingOptions::org(), fixedNow(),
                                         CalendarContext::utc());
}

TEST(TimestampText, ParseTimeStringReadsTheFirstDateAndDefaultsTheTime) {
    const auto plain = Timestamps::parseTimeString(u"2024-01-15 Mon");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (TimeComponents{2024, 1, 15, 0, 0}));
    // Of a range just the first stamp is read, and an hour with one digit is accepted.
    EXPECT_EQ(*Timestamps::parseTimeString(u"<2024-01-15 Mon 9:05>--<2024-01-17 Wed>"),
              (TimeComponents{2024, 1, 15, 9, 5}));
    EXPECT_FALSE(Timestamps::parseTimeString(u"no date here"));
}

TEST(TimestampText, FormatWritesDayNamesTimesAndExtras) {
    auto b = utcBuffer(u"");
    // The first flag writes the time and the second picks square brackets. The extra text goes
    // right before the closing bracket.
    EXPECT_EQ(formatTimestamp(*b, {2024, 1, 15, 10, 0}, true, false, u"-11:30"), u"<2024-01-15 Mon 10:00-11:30>");
    EXPECT_EQ(formatTimestamp(*b, {2024, 1, 15, 10, 0}, false, true), u"[2024-01-15 Mon]");
    // Rolled over by the calendar.
    EXPECT_EQ(formatTimestamp(*b, {2024, 1, 32, 0, 0}, false, false), u"<2024-02-01 Thu>");
}

TEST(TimestampText, PartUnderTheCaret) {
    struct Case {
        std::u16string_view fixture;
        TimestampPart part;
    };
    // A caret just behind a field still belongs to it, so 2024| is the year and the month begins
    // after the dash. The blank and the day name belong to the day. For the extras the number is
    // the caret's offset counted from the character after the time or day name: in " +1w" the
    // blank is 0 and the w is 3.
    const Case cases[] = {
        {u"|<2024-01-15 Mon 10:00>", {Kind::bracket}},
        {u"<2024-01-15 Mon 10:00|>", {Kind::bracket}},
        {u"<2024-01-15 Mon 10:00>|", {Kind::after}},
        {u"<20|24-01-15 Mon 10:00>", {Kind::year}},
        {u"<2024|-01-15 Mon 10:00>", {Kind::year}},
        {u"<2024-|01-15 Mon 10:00>", {Kind::month}},
        {u"<2024-01-1|5 Mon 10:00>", {Kind::day}},
        {u"<2024-01-15 |Mon 10:00>", {Kind::day}},
        {u"<2024-01-15 Mo|n 10:00>", {Kind::day}},
        {u"<2024-01-15 Mon |10:00>", {Kind::hour}},
        {u"<2024-01-15 Mon 10:3|0>", {Kind::minute}},
        {u"<2024-01-15 Mon 10:00-11:3|0>", TimestampPart::extra(5)},
        {u"<2024-01-15 Mon +1|w>", TimestampPart::extra(3)},
        {u"<2024-01-15 Mon| +1w>", {Kind::day}},
        {u"[2024-01-15 Mon +1w -|3d]", TimestampPart::extra(6)},
    };
    for (const auto& c : cases) {
        auto b = utcBuffer(c.fixture);
        const auto at = atTimestamp(*b);
        ASSERT_TRUE(at) << utf8(c.fixture);
        EXPECT_EQ(at->part, c.part) << utf8(c.fixture);
        EXPECT_EQ(b->point(), unmark(c.fixture).selection.front().start);
    }
}

TEST(TimestampText, NothingOutsideATimestamp) {
    // A stamp on a neighbouring line does not count, nor does one two blanks away. The fourth
    // fixture has the caret inside the brackets, but with four repeater and warning parts it is
    // not taken for a timestamp.
    for (auto fixture : {u"te|xt <2024-01-15 Mon>", u"|\n<2024-01-15 Mon>", u"<2024-01-15 Mon>\n|x",
                         u"<2024-01-15 Mon 10:00 +1w -3d .+1d -1y|>", u"<2024-01-15 Mon>  |"}) {
        auto b = utcBuffer(fixture);
        EXPECT_FALSE(atTimestamp(*b)) << utf8(fixture);
    }
}

TEST(TimestampText, TimestampForUpdatePicksTheSideOfARange) {
    struct Case {
        std::u16string_view fixture;
        std::optional<std::u16string> expected;
    };
    // Inside a range the chosen stamp comes back without brackets, while a single stamp keeps
    // them. The caret before the first dash still picks the first stamp; between the dashes it
    // picks the second.
    const Case cases[] = {
        {u"<2024-01-15 Mon>|--<2024-01-17 Wed>", u"2024-01-15 Mon"},
        {u"<2024-01-15 Mon>-|-<2024-01-17 Wed>", u"2024-01-17 Wed"},
        {u"<2024-01-15 Mon>--<2024-01-1|7 Wed>", u"2024-01-17 Wed"},
        {u"x <20|24-01-15 Mon 10:00>", u"<2024-01-15 Mon 10:00>"},
        {u"no |stamp", std::nullopt},
    };
    for (const auto& c : cases) {
        auto b = utcBuffer(c.fixture);
        EXPECT_EQ(timestampForUpdate(*b), c.expected) << utf8(c.fixture);
        EXPECT_EQ(b->point(), unmark(c.fixture).selection.front().start);
    }
}

TEST(TimestampText, CompactTimeOfDay) {
    // The end time turns into a duration, with minutes left out when they are zero: 9:15 to 10:15
    // is +1.
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"<2024-01-15 Mon 10:00-11:30>"), u"10:00+1:30");
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"9:15-10:15"), u"9:15+1");
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"10:30-11:15"), u"10:30+0:45");
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"8:00-8:00"), u"8:00+0");
    // The duration does not wrap at midnight: 1 - 23 gives -22 hours, written after the plus.
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"23:00-01:00"), u"23:00+-22");
    EXPECT_EQ(Timestamps::compactTimeOfDay(u"14:45"), u"14:45");
    EXPECT_FALSE(Timestamps::compactTimeOfDay(u"<2024-01-15 Mon>"));
}

TEST(TimestampText, ToggleTwiceGivesTheTextBack) {
    auto b = utcBuffer(u"a <2024|-01-15 Mon>--[2024-01-16 Tue] b");
    // Each stamp in the range changes its own brackets, so a mixed pair swaps kinds. The text
    // keeps its length, and the caret stays in place.
    toggleTimestampType(*b, {0, b->length()});
    EXPECT_EQ(marked(*b), u"a [2024|-01-15 Mon]--<2024-01-16 Tue> b");
    toggleTimestampType(*b, {0, b->length()});
    EXPECT_EQ(marked(*b), u"a <2024|-01-15 Mon>--[2024-01-16 Tue] b");
}

// --- Changing timestamps ---

std::u16string shift(std::u16string_view fixture, std::int64_t n, std::optional<TimestampUnit> what, bool updown,
                     bool suppressDelay = false) {
    return runBody(fixture, [&](EmacsBuffer& b) { changeTimestamp(b, n, what, updown, suppressDelay, true); });
}

TEST(ChangeTimestamp, ByThePartUnderTheCaret) {
    struct Case {
        std::u16string_view fixture;
        std::int64_t n;
        bool updown;
        std::u16string_view expected;
    };
    // Dates that do not exist roll over: 02-31 becomes 03-02 in 2024, and 02-29 becomes 03-01 in
    // 2025. Changing the start time carries the end time along, so 10:00-11:30 keeps its length,
    // while a change of day leaves the end time as written. A repeater count stops at 1 but a
    // warning may reach 0, and the unit after w is m, with y as the last one.
    const Case cases[] = {
        {u"<2024-01-3|1 Wed>", 1, true, u"<2024-02-0|1 Thu>"},
        {u"<2024-0|1-31 Wed>", 1, true, u"<2024-0|3-02 Sat>"},
        {u"<20|24-02-29 Thu>", 1, true, u"<20|25-03-01 Sat>"},
        {u"<2024-01-15 Mon 10:3|2>", 1, true, u"<2024-01-15 Mon 10:3|5>"},
        {u"<2024-01-15 Mon 10:3|2>", -1, true, u"<2024-01-15 Mon 10:3|0>"},
        {u"<2024-01-15 Mon 10:3|5>", 1, true, u"<2024-01-15 Mon 10:4|0>"},
        {u"<2024-01-15 Mon 10:3|2>", 1, false, u"<2024-01-15 Mon 10:3|3>"},
        {u"<2024-01-15 Mon 23:5|5>", 1, true, u"<2024-01-16 Tue 00:0|0>"},
        {u"<2024-01-15 Mon 1|0:00-11:30>", 1, true, u"<2024-01-15 Mon 1|1:00-12:30>"},
        {u"<2024-01-15 Mon 10:0|0-11:30>", 1, true, u"<2024-01-15 Mon 10:0|5-11:35>"},
        // In the end time itself the minutes move by one.
        {u"<2024-01-15 Mon 10:00-11:3|0>", 1, true, u"<2024-01-15 Mon 10:00-11:3|1>"},
        // A one-digit end hour is kept and written back with two digits.
        {u"<2024-01-15 Mon |9:00-9:30>", 1, true, u"<2024-01-15 Mon |10:00-10:30>"},
        {u"<2024-01-15 Mon |9:00-9:30>", -1, true, u"<2024-01-15 Mon |08:00-08:30>"},
        {u"<2024-01-1|5 Mon 9:00-9:30>", 1, true, u"<2024-01-1|6 Tue 09:00-9:30>"},
        // Repeater and warning fields.
        {u"<2024-01-15 Mon +1|w>", 1, true, u"<2024-01-15 Mon +1|m>"},
        {u"<2024-01-15 Mon +1|y>", 1, true, u"<2024-01-15 Mon +1|y>"},
        {u"<2024-01-15 Mon +|1w>", -1, true, u"<2024-01-15 Mon +|1w>"},
        {u"<2024-01-15 Mon +|3w>", 1, true, u"<2024-01-15 Mon +|4w>"},
        {u"<2024-01-15 Mon +1w -|1d>", -1, true, u"<2024-01-15 Mon +1w -|0d>"},
        {u"<2024-01-15 Mon +1w -0|d>", 1, true, u"<2024-01-15 Mon +1w -0|w>"},
        // Inactive stays inactive; the time stays absent.
        {u"[2024-01-1|5 Mon]", -1, true, u"[2024-01-1|4 Sun]"},
        // The caret after the stamp stays after it.
        {u"<2024-01-15 Mon>| x", 1, true, u"<2024-01-15 Mon>| x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(shift(c.fixture, c.n, std::nullopt, c.updown)), utf8(c.expected)) << utf8(c.fixture);
}

TEST(ChangeTimestamp, ByANamedUnit) {
    // The bracket toggles without a unit and moves the day with one.
    EXPECT_EQ(shift(u"|<2024-01-15 Mon>", 1, std::nullopt, true), u"|[2024-01-15 Mon]");
    // With a unit given, the bracket is just a place inside the stamp.
    EXPECT_EQ(shift(u"|<2024-01-15 Mon>", 1, TimestampUnit::day, true), u"|<2024-01-16 Tue>");
    // Zero days re-renders the day name.
    EXPECT_EQ(shift(u"<2024-01-1|5 Sun>", 0, TimestampUnit::day, false), u"<2024-01-1|5 Mon>");
    // An hour change of a stamp without a time writes no time.
    EXPECT_EQ(shift(u"<20|24-01-15 Mon>", 30, TimestampUnit::hour, false), u"<20|24-01-16 Tue>");
    // Naming the unit applies n as it is: 90 minutes after 10:00 is 11:30, though the caret is in
    // the year.
    EXPECT_EQ(shift(u"<20|24-01-15 Mon 10:00>", 90, TimestampUnit::minute, false), u"<20|24-01-15 Mon 11:30>");
    // A many-hour shift carries the end time fully.
    EXPECT_EQ(shift(u"<20|24-05-20 Mon 10:00-11:00>", 270, TimestampUnit::minute, false),
              u"<20|24-05-20 Mon 14:30-15:30>");
    EXPECT_EQ(shift(u"|<2024-01-15 Mon>", 1, TimestampUnit::month, false), u"|<2024-02-15 Thu>");
    EXPECT_EQ(utf8(shift(u"x |y", 1, TimestampUnit::day, false)), "failed: Not at a timestamp");
    // Adding the largest 64-bit number to the month would overflow, so the change is refused with
    // a message.
    EXPECT_EQ(utf8(shift(u"<2024-0|1-15 Mon>", INT64_MAX, std::nullopt, true)),
              "failed: The timestamp cannot move that far");
}

TEST(ChangeTimestamp, SuppressDelayDropsTheFirstRepeatDelay) {
    // A warning with two dashes holds for the first occurrence, so it goes when the stamp moves
    // on. One with a single dash stays.
    EXPECT_EQ(shift(u"|<2024-01-15 Mon +1w --2d>", 7, TimestampUnit::day, false, true), u"|<2024-01-22 Mon +1w>");
    EXPECT_EQ(shift(u"|<2024-01-15 Mon +1w -2d>", 7, TimestampUnit::day, false, true), u"|<2024-01-22 Mon +1w -2d>");
}

TEST(ChangeTimestamp, DaylightSavingGapAndOverlap) {
    // The zone lookup can come back empty, so it is asserted before the value is used.
    const auto berlin = CalendarContext::inZone(u"Europe/Berlin");
    ASSERT_TRUE(berlin);
    auto run = [&](std::u16string_view fixture) {
        auto m = unmark(fixture);
        auto text = std::make_shared<const std::u16string>(m.text);
        EditContext context(1, text, parseDocument(m.text), m.selection, fixedNow(), *berlin, {}, {},
                            EditingOptions::org());
        // commitBuffer turns the change made to the buffer into a step, which applyStep then
        // applies to the context's text.
        return applyStep(context, commitBuffer(context, [](EmacsBuffer& b) {
                             changeTimestamp(b, 1, TimestampUnit::day, false, false, false);
                         }));
    };
    // 02:30 does not exist on 31 March: the later wall time is taken.
    EXPECT_EQ(run(u"<|2024-03-30 Sat 02:30>"), u"<|2024-03-31 Sun 03:30>");
    // 02:30 happens twice on 27 October and stays as written.
    EXPECT_EQ(run(u"<|2024-10-26 Sat 02:30>"), u"<|2024-10-27 Sun 02:30>");
}

TEST(ChangeTimestamp, ClockDurationsAreRecomputed) {
    auto update = [](std::u16string_view fixture) {
        return utf8(runBody(fixture, [](EmacsBuffer& b) { clockUpdateTime(b); }));
    };
    // The old duration is replaced without being read, so 9:99 does no harm. Durations are padded
    // to five characters, which gives two blanks before 1:05 and one before 23:00. A caret in the
    // replaced part ends up right behind the range.
    EXPECT_EQ(update(u"  CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:05] =>  9:99|"),
              "  CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:05]| =>  1:05");
    // Wrong day names are put right as well: 2024-05-02 is a Thursday. The range crosses midnight,
    // and 09:00 to 08:00 the next day is 23 hours.
    EXPECT_EQ(update(u"CL|OCK: [2024-05-02 Sun 09:00]--[2024-05-03 Thu 08:00]\nx"),
              "CL|OCK: [2024-05-02 Thu 09:00]--[2024-05-03 Fri 08:00] => 23:00\nx");
    // An end before the start gives a negative duration.
    EXPECT_EQ(update(u"CLOCK: [2024-05-02 Thu 10:00]--[2024-05-02 Thu 09:30] => 0:30|"),
              "CLOCK: [2024-05-02 Thu 10:00]--[2024-05-02 Thu 09:30]| => -0:30");
    // A running clock has no end stamp, so there is nothing to compute.
    EXPECT_EQ(update(u"CLOCK: [2024-05-02 Thu 09:00]|"), "CLOCK: [2024-05-02 Thu 09:00]|");
    // Shifting a clock's end stamp recomputes the duration.
    EXPECT_EQ(utf8(shift(u"CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 1|0:05] =>  1:05", 1, std::nullopt, true)),
              "CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 1|1:05] =>  2:05");
}

TEST(ChangeTimestamp, ModifyExtraLeavesOtherFormsAlone) {
    // The arguments are the extra text, the caret's offset in it, the amount and the step for
    // minutes. Repeaters with ++ and those counted in hours come back unchanged.
    EXPECT_EQ(Timestamps::modifyTimestampExtra(u" ++1w", 3, 1, 1), u" ++1w");
    EXPECT_EQ(Timestamps::modifyTimestampExtra(u" +1h", 3, 1, 1), u" +1h");
    // Offset 2 is in the hour, and 23 wraps to 00, since an end time has no date to carry into.
    EXPECT_EQ(Timestamps::modifyTimestampExtra(u"-23:30", 2, 1, 1), u"-00:30");
    // One step of five minutes back from 00:00 also wraps the hour, giving 23:55.
    EXPECT_EQ(Timestamps::modifyTimestampExtra(u"-00:00", 5, -1, 5), u"-23:55");
}

} // namespace
} // namespace quivane
