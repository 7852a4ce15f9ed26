/*
 * Builds stamps and clocks, stores them in the compact containers and checks that what is read
 * back equals what was put in. Most stamps are parsed from text by stamp(), and some then have a
 * field overwritten to reach values the text fixtures don't give. The first two tests drive the
 * general lists, where packable and unpackable values are mixed. The last two drive the planning
 * and heading containers through tables that also state whether inWord() must hold. Those two then
 * run copy, move, assignment and inequality checks on each case.
 */
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Semantic/PackedStamps.h"

using namespace quivane;

namespace {

// A fixture that does not parse is recorded as a failure but does not stop the test; the caller
// then goes on with a default Timestamp.
Timestamp stamp(std::u16string_view text) {
    auto t = Timestamp::parse(text);
    EXPECT_TRUE(t) << "fixture does not read";
    return t.value_or(Timestamp{});
}

// Records no scanner makes: values past what the packed form holds, and
// parts present that the scanner sets together.
std::vector<Timestamp> unpackable() {
    std::vector<Timestamp> out;
    // Each record starts from a parsed stamp and has one field overwritten, so a refusal to pack
    // can be put down to that field alone.
    Timestamp year = stamp(u"<2024-01-01>");
    year.start.year = 70000;
    out.push_back(year);
    Timestamp negative = stamp(u"<2024-01-01>");
    negative.start.month = -1;
    out.push_back(negative);
    Timestamp hour = stamp(u"<2024-01-01 10:00>");
    hour.start.hour = 300;
    out.push_back(hour);
    Timestamp repeat = stamp(u"<2024-01-01 +1w>");
    // The text must carry a repeater, since the optional is dereferenced without a check. The
    // value is 1099511627776, far beyond 32 bits. The warning and end year below rely on their
    // fixtures in the same way.
    repeat.repeater->interval.value = std::int64_t(1) << 40;
    out.push_back(repeat);
    Timestamp warn = stamp(u"<2024-01-01 -3d>");
    // The smallest 64-bit value has no positive counterpart, so code that negates it to test its
    // size would overflow.
    warn.warning->interval.value = std::numeric_limits<std::int64_t>::min();
    out.push_back(warn);
    Timestamp endYear = stamp(u"<2024-01-01>--<2024-01-03>");
    endYear.end->year = -5;
    out.push_back(endYear);
    return out;
}

} // namespace

// Every part of a stamp comes back as it went in, packed or held whole, and
// a list keeps its order across the switch to whole records.
TEST(PackedStamps, StampsReadBackAsWritten) {
    std::vector<Timestamp> all = {
        stamp(u"<2024-03-05 Tue>"),
        stamp(u"[2024-03-05 Tue 9:05]"),
        stamp(u"<2024-03-05 Tue 10:00-11:30 +1w -3d>"),
        stamp(u"<2024-03-05 Tue .+2d/4d>"),
        stamp(u"<2024-03-05 Tue ++1m --2d>"),
        stamp(u"<2024-03-05 Tue>--<2024-04-05 Fri 08:00>"),
        stamp(u"<0000-00-00 +999999999y>"),
        stamp(u"<9999-99-99 99:99>"),
    };
    // An hour without a minute must stay distinct from 10:00, so the missing minute has to survive
    // packing rather than come back as zero.
    Timestamp hourOnly = stamp(u"<2024-03-05 10:00>");
    hourOnly.start.minute.reset();
    all.push_back(hourOnly);
    for (const auto& t : all) EXPECT_TRUE(Packed::Stamp::pack(t));
    const auto wide = unpackable();
    for (const auto& t : wide) EXPECT_FALSE(Packed::Stamp::pack(t));

    TimestampList list;
    std::vector<Timestamp> expected;
    for (const auto& t : all) {
        list.push_back(t);
        expected.push_back(t);
    }
    // The nine packable stamps go in first, then each of the six wide ones is followed by a
    // packable one. That makes 21 elements, and the later packable ones show that ordinary stamps
    // still read back once whole records are in the list.
    for (const auto& t : wide) {
        list.push_back(t);
        expected.push_back(t);
        list.push_back(all[0]);
        expected.push_back(all[0]);
    }
    list.shrink_to_fit();
    // The size is asserted because the loop below indexes the list by the expected count.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << "element " << i;

    const TimestampList copy = list;
    EXPECT_EQ(copy, list);
    TimestampList moved = TimestampList(copy);
    EXPECT_EQ(moved, list);
    TimestampList shorter;
    // Writing i + 1 < size leaves out the last element without an unsigned subtraction. The 20
    // elements kept equal the start of the list, so only the length can make the two unequal.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) shorter.push_back(expected[i]);
    EXPECT_FALSE(shorter == list);
    shorter.clear();
    EXPECT_TRUE(shorter.empty());
    // A list that once held whole records must equal a fresh one after clear(), so leftover
    // storage may not count in the comparison.
    EXPECT_EQ(shorter, TimestampList());
}

TEST(PackedStamps, ClocksReadBackAsWritten) {
    const auto at = [](std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi) {
        return Timestamp::Point{y, mo, d, h, mi};
    };
    // The cases cover a missing end, minutes missing as against zero, negative minutes, and
    // 153722867280912930, the largest count whose product with 60 still fits 64 bits. The year
    // 99999 sits before the last clock, so an ordinary clock is also read back after one held
    // whole.
    const std::vector<Clock> clocks = {
        {at(2024, 5, 1, 10, 0), at(2024, 5, 1, 11, 5), 65},
        {at(2024, 5, 2, 10, 0), std::nullopt, std::nullopt},
        {at(2024, 5, 3, 10, 0), at(2024, 5, 3, 11, 0), std::numeric_limits<std::int64_t>::max() / 60},
        {at(2024, 5, 3, 10, 0), at(2024, 5, 3, 11, 0), -3},
        {at(99999, 5, 3, 10, 0), std::nullopt, 1}, // held whole
        {at(2024, 5, 4, 10, 0), at(2024, 5, 4, 10, 0), 0},
    };
    ClockList list;
    for (const auto& c : clocks) list.push_back(c);
    ASSERT_EQ(list.size(), clocks.size());
    std::size_t i = 0;
    for (const Clock& c : list) EXPECT_EQ(c, clocks[i++]) << "clock " << i;
}

// A planning line's stamps come back as they went in, whether its word holds
// them (dates, and dates with a time, as many as fit) or a list of their
// own does (ranges, repeaters, warnings, values past the word's fields, and
// sets too long for it); copies and moves keep them, and sets differing in
// one stamp or in their order are unequal.
TEST(PackedStamps, PlanningStampsReadBackInEitherForm) {
    Timestamp hourOnly = stamp(u"<2024-03-05 10:00>");
    hourOnly.start.minute.reset();
    Timestamp negativeYear = stamp(u"<2024-03-05>");
    negativeYear.start.year = -1;
    Timestamp wideYear = stamp(u"<2024-03-05>");
    // 16384 is 2 to the 14th, the first value that needs fifteen bits.
    wideYear.start.year = 16384;
    // Two dates fit with a time on the first or on the last, but two stamps with times do not, nor
    // do three dates. Month 16, day 32 and hour 32 are each the first value too big for 4, 5 and 5
    // bits. Changing a field's width means revisiting these rows.
    const struct {
        std::vector<Timestamp> stamps;
        bool inWord;
    } cases[] = {
        {{stamp(u"<2027-01-04 Mon>")}, true},
        {{stamp(u"<2027-01-04 Mon>"), stamp(u"<2026-12-04 Sun>")}, true},
        {{stamp(u"[2027-01-04 Mon 23:59]"), stamp(u"<2026-12-04 Sun>")}, true},
        {{stamp(u"<0000-00-00>"), stamp(u"[9999-12-31 Fri 0:00]")}, true},
        {{stamp(u"<2027-01-04 Mon 10:00>"), stamp(u"<2027-01-05 Tue 11:00>")}, false},
        {{stamp(u"<2024-01-01>"), stamp(u"<2024-01-02>"), stamp(u"[2024-01-03]")}, false},
        {{stamp(u"<2024-03-05 Tue 10:00-11:30>")}, false},
        {{stamp(u"<2024-03-05 Tue>--<2024-03-07 Thu>")}, false},
        {{stamp(u"<2024-03-05 Tue +1w>"), stamp(u"<2024-03-05 Tue>")}, false},
        {{stamp(u"<2024-03-05 Tue -3d>")}, false},
        {{stamp(u"<2024-16-05 Tue>")}, false},
        {{stamp(u"<2024-03-32 Tue>")}, false},
        {{stamp(u"<2024-03-05 Tue 32:00>")}, false},
        {{wideYear}, false},
        {{hourOnly}, false},
        {{negativeYear}, false},
    };
    for (const auto& c : cases) {
        const PlanningStamps held(c.stamps);
        // Since c refers to the array element itself, its address minus the array's start gives
        // the index of the case.
        EXPECT_EQ(held.inWord(), c.inWord) << "case " << (&c - cases);
        ASSERT_EQ(held.size(), c.stamps.size());
        for (std::size_t i = 0; i < c.stamps.size(); ++i)
            EXPECT_EQ(held[i], c.stamps[i]) << "case " << (&c - cases) << " stamp " << i;
        PlanningStamps copy = held;
        EXPECT_EQ(copy, held);
        PlanningStamps moved = std::move(copy);
        EXPECT_EQ(moved, held);
        // The moved-from set must be empty, which is more than the language asks of a moved-from
        // object. The next assignment then checks that it can be filled again.
        EXPECT_EQ(copy.size(), 0u);
        copy = moved;
        EXPECT_EQ(copy, held);
        std::vector<Timestamp> changed = c.stamps;
        // Day 1 becomes 2 and any other day becomes 1, so the last stamp differs whatever the case
        // holds, while the stamps before it stay equal.
        changed.back().start.day = changed.back().start.day == 1 ? 2 : 1;
        EXPECT_FALSE(PlanningStamps(changed) == held);
        // Reversing only gives a different sequence when there is something to swap. Different
        // first and last stamps guarantee that; a single stamp would turn into itself.
        if (c.stamps.size() > 1 && !(c.stamps.front() == c.stamps.back())) {
            std::vector<Timestamp> turned(c.stamps.rbegin(), c.stamps.rend());
            EXPECT_FALSE(PlanningStamps(turned) == held);
        }
    }
    EXPECT_EQ(PlanningStamps().size(), 0u);
    EXPECT_EQ(PlanningStamps(), PlanningStamps(std::span<const Timestamp>()));
}

// A heading's clocks come back as they went in, whether its word holds the
// one clock (closed or open, starting and ending on one day) or a list does
// (more clocks, an end on another day, values past the word's fields);
// copies and moves keep them, and sets differing in one field are unequal.
TEST(PackedStamps, HeadingClocksReadBackInEitherForm) {
    const auto at = [](std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi) {
        return Timestamp::Point{y, mo, d, h, mi};
    };
    // The minutes agree with the times here, 9:00 to 10:00 being 60, but the container is not
    // asked to work them out: a case below leaves them out for the same span and expects them to
    // stay absent.
    const Clock closed{at(2026, 12, 8, 9, 0), at(2026, 12, 8, 10, 0), 60};
    const Clock open{at(2026, 12, 8, 23, 59), std::nullopt, std::nullopt};
    Timestamp::Point untimed = at(2026, 12, 8, 0, 0);
    untimed.hour.reset();
    untimed.minute.reset();
    // The row with 16383, 15, 31, 31, 63 and 65535 fills fields of 14, 4, 5, 5, 6 and 16 bits.
    // Year 16384, hour 32 and 65536 minutes each go one past and need the list. The empty set is
    // not in the word either. The clock ending on 1 January has only 120 minutes, so the change of
    // day is what keeps it out.
    const struct {
        std::vector<Clock> clocks;
        bool inWord;
    } cases[] = {
        {{}, false},
        {{closed}, true},
        {{open}, true},
        {{{at(0, 0, 0, 0, 0), at(0, 0, 0, 0, 0), 0}}, true},
        {{{at(16383, 15, 31, 31, 63), at(16383, 15, 31, 31, 63), 65535}}, true},
        {{{at(2026, 12, 8, 9, 0), at(2026, 12, 8, 10, 0), std::nullopt}}, true},
        {{{at(2026, 12, 8, 9, 0), std::nullopt, 5}}, true},
        {{closed, open}, false},
        {{open, closed, closed}, false},
        {{{at(2026, 12, 31, 23, 0), at(2027, 1, 1, 1, 0), 120}}, false},
        {{{at(2026, 12, 8, 9, 0), at(2026, 12, 9, 9, 0), 1440}}, false},
        {{{at(2026, 12, 8, 9, 0), at(2026, 12, 8, 10, 0), 65536}}, false},
        {{{at(2026, 12, 8, 9, 0), at(2026, 12, 8, 10, 0), -3}}, false},
        {{{at(16384, 1, 1, 9, 0), std::nullopt, std::nullopt}}, false},
        {{{at(2026, 12, 8, 32, 0), std::nullopt, std::nullopt}}, false},
        {{{untimed, std::nullopt, std::nullopt}}, false},
    };
    for (const auto& c : cases) {
        const auto name = "case " + std::to_string(&c - cases);
        HeadingClocks held;
        // Clocks are added one at a time, so sets of two or three must grow through push_back
        // before shrink_to_fit and the check of the form.
        for (const Clock& k : c.clocks) held.push_back(k);
        held.shrink_to_fit();
        EXPECT_EQ(held.inWord(), c.inWord) << name;
        ASSERT_EQ(held.size(), c.clocks.size()) << name;
        EXPECT_EQ(held.empty(), c.clocks.empty()) << name;
        std::size_t i = 0;
        for (const Clock& k : held) EXPECT_EQ(k, c.clocks[i++]) << name << " clock " << i;
        // The loop alone would pass if iteration ended early; the final count shows that every
        // clock was visited.
        EXPECT_EQ(i, c.clocks.size()) << name;
        HeadingClocks copy = held;
        EXPECT_EQ(copy, held) << name;
        HeadingClocks moved = std::move(copy);
        EXPECT_EQ(moved, held) << name;
        EXPECT_TRUE(copy.empty());
        copy = moved;
        EXPECT_EQ(copy, held) << name;
        // With no clocks, the changed set built below would also be empty and so equal to held,
        // and the inequality check would fail.
        if (c.clocks.empty()) continue;
        HeadingClocks changed;
        for (std::size_t k = 0; k < c.clocks.size(); ++k) {
            Clock one = c.clocks[k];
            // Only the last clock's start day changes. For the closed clock the start moves from 8
            // to 1 December while the end stays on the 8th, so a set that needs a list is compared
            // with one held in the word.
            if (k + 1 == c.clocks.size()) one.start.day = one.start.day == 1 ? 2 : 1;
            changed.push_back(one);
        }
        EXPECT_FALSE(changed == held) << name;
        HeadingClocks longer = held;
        // When held has one clock in its word, this push takes the copy over to a list, and the
        // checks below see that the added clock reads back.
        longer.push_back(closed);
        EXPECT_FALSE(longer == held) << name;
        EXPECT_EQ(longer[longer.size() - 1], closed) << name;
        longer.clear();
        EXPECT_EQ(longer, HeadingClocks()) << name;
    }
}
