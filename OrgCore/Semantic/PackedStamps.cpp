/*
 * Packs timestamps and clocks into small forms and restores them. Point, Stamp and Clock keep each
 * number in a narrow field beside a byte of flags, and their pack() returns nothing when a range
 * check fails. Planning stamps and heading clocks go further and use one 64-bit word where the
 * values fit, or else a list on the heap. stampsWord() and clockWord() write the words,
 * PlanningWord::at() and wordClock() read them, and each pair must agree on order and widths.
 */
#include "OrgCore/Semantic/PackedStamps.h"

#include <limits>
#include <memory>
#include <new>

namespace quivane::Packed {

namespace {

// Presence needs its own bits because zero is a real value: midnight has hour 0 and minute 0 with
// both flags set, a plain date has neither.
enum : std::uint8_t { hasHour = 1, hasMinute = 2 };
// Flags of a Stamp. hasHabit is set only together with hasRepeater, and firstOnly only together
// with hasWarning; unpack() relies on this nesting.
enum : std::uint8_t { active = 1, hasEnd = 2, hasRepeater = 4, hasHabit = 8, hasWarning = 16, firstOnly = 32 };
enum : std::uint8_t { clockHasEnd = 1, clockHasMinutes = 2 };

// Compares in 64 bits, before any narrowing. For std::uint16_t the range is 0 to 65535, so
// negative values are refused too.
template <typename Small>
bool fits(std::int64_t v) {
    return v >= std::numeric_limits<Small>::min() && v <= std::numeric_limits<Small>::max();
}

bool fitsByte(std::int64_t v) { return fits<std::uint8_t>(v); }

} // namespace

// The checks come first because the casts below would wrap silently: year 65537 would become 1.
// Only storage ranges are tested, not the calendar, so month 13 passes.
std::optional<Point> Point::pack(const Timestamp::Point& p) {
    if (!fits<std::uint16_t>(p.year) || !fitsByte(p.month) || !fitsByte(p.day)) return std::nullopt;
    if ((p.hour && !fitsByte(*p.hour)) || (p.minute && !fitsByte(*p.minute))) return std::nullopt;
    Point out;
    out.year = static_cast<std::uint16_t>(p.year);
    out.month = static_cast<std::uint8_t>(p.month);
    out.day = static_cast<std::uint8_t>(p.day);
    if (p.hour) {
        out.hour = static_cast<std::uint8_t>(*p.hour);
        out.flags |= hasHour;
    }
    if (p.minute) {
        out.minute = static_cast<std::uint8_t>(*p.minute);
        out.flags |= hasMinute;
    }
    return out;
}

Timestamp::Point Point::unpack() const {
    Timestamp::Point p;
    p.year = year;
    p.month = month;
    p.day = day;
    if (flags & hasHour) p.hour = hour;
    if (flags & hasMinute) p.minute = minute;
    return p;
}

// Packs all or nothing: one value that does not fit makes the whole stamp fail, so a caller never
// gets a shortened one.
std::optional<Stamp> Stamp::pack(const Timestamp& t) {
    Stamp out;
    const auto start = Point::pack(t.start);
    if (!start) return std::nullopt;
    out.start = *start;
    if (t.active) out.flags |= active;
    if (t.end) {
        const auto end = Point::pack(*t.end);
        if (!end) return std::nullopt;
        out.end = *end;
        out.flags |= hasEnd;
    }
    if (t.repeater) {
        const auto& r = *t.repeater;
        const auto kind = static_cast<std::int64_t>(r.kind);
        if (!fits<std::int32_t>(r.interval.value) || !fitsByte(kind)) return std::nullopt;
        out.flags |= hasRepeater;
        out.repeaterKind = static_cast<std::uint8_t>(kind);
        out.repeaterValue = static_cast<std::int32_t>(r.interval.value);
        out.repeaterUnit = static_cast<char>(r.interval.unit);
        if (r.habitDeadline) {
            if (!fits<std::int32_t>(r.habitDeadline->value)) return std::nullopt;
            out.flags |= hasHabit;
            out.habitValue = static_cast<std::int32_t>(r.habitDeadline->value);
            out.habitUnit = static_cast<char>(r.habitDeadline->unit);
        }
    }
    if (t.warning) {
        if (!fits<std::int32_t>(t.warning->interval.value)) return std::nullopt;
        out.flags |= hasWarning;
        if (t.warning->firstOccurrenceOnly) out.flags |= firstOnly;
        out.warningValue = static_cast<std::int32_t>(t.warning->interval.value);
        out.warningUnit = static_cast<char>(t.warning->interval.unit);
    }
    return out;
}

Timestamp Stamp::unpack() const {
    Timestamp t;
    t.active = flags & active;
    t.start = start.unpack();
    if (flags & hasEnd) t.end = end.unpack();
    // The repeater fields mean something only when this flag is set, and the habit deadline is
    // read inside for the same reason.
    if (flags & hasRepeater) {
        Timestamp::Repeater r;
        r.kind = static_cast<Timestamp::RepeaterKind>(repeaterKind);
        r.interval = {repeaterValue, static_cast<Timestamp::Unit>(repeaterUnit)};
        if (flags & hasHabit) r.habitDeadline = Timestamp::Interval{habitValue, static_cast<Timestamp::Unit>(habitUnit)};
        t.repeater = r;
    }
    // The explicit comparison with zero is needed because braces do not allow an int to narrow to
    // bool.
    if (flags & hasWarning)
        t.warning = Timestamp::Warning{(flags & firstOnly) != 0,
                                       {warningValue, static_cast<Timestamp::Unit>(warningUnit)}};
    return t;
}

std::optional<Clock> Clock::pack(const quivane::Clock& c) {
    Clock out;
    const auto start = Point::pack(c.start);
    if (!start) return std::nullopt;
    out.start = *start;
    if (c.end) {
        const auto end = Point::pack(*c.end);
        if (!end) return std::nullopt;
        out.end = *end;
        out.flags |= clockHasEnd;
    }
    // The flag keeps a duration of zero minutes apart from no duration.
    if (c.minutes) {
        out.minutes = *c.minutes;
        out.flags |= clockHasMinutes;
    }
    return out;
}

quivane::Clock Clock::unpack() const {
    quivane::Clock c;
    c.start = start.unpack();
    if (flags & clockHasEnd) c.end = end.unpack();
    if (flags & clockHasMinutes) c.minutes = minutes;
    return c;
}

} // namespace quivane::Packed

namespace quivane {

namespace {

// A stamp in a planning word, from its lowest bit: whether it is active,
// whether it has a time, the year (14 bits), the month (4), the day (5),
// then with a time the hour (5) and the minute (6). The word's lowest bit
// marks it as holding stamps, the next two their count, and the stamps
// follow one after the other.
constexpr unsigned countShift = 1, firstStampShift = 3;
constexpr unsigned yearBits = 14, monthBits = 4, dayBits = 5, hourBits = 5, minuteBits = 6;
// Comes to 25 bits, and 36 with a time. After the 3 header bits, two dates end at bit 53 and a
// date with a timed stamp at exactly 64; two timed stamps would need 75 and go to the list.
constexpr unsigned dateBits = 2 + yearBits + monthBits + dayBits;
constexpr unsigned timedBits = dateBits + hourBits + minuteBits;

bool fitsBits(std::int64_t v, unsigned bits) { return v >= 0 && v < (std::int64_t{1} << bits); }

// Appends `value` in `bits` bits at `at`.
void put(std::uint64_t& word, unsigned& at, std::uint64_t value, unsigned bits) {
    // Only sets bits and does not mask, so the value must already fit its width and the target
    // bits must still be zero. fitsBits() is checked beforehand for this reason.
    word |= value << at;
    at += bits;
}

std::int64_t take(std::uint64_t word, unsigned& at, unsigned bits) {
    // The counterpart of put(): it moves the position on by the same width, so fields must be
    // taken in the order they were put.
    const auto value = static_cast<std::int64_t>((word >> at) & ((std::uint64_t{1} << bits) - 1));
    at += bits;
    return value;
}

// The word holding these stamps; nothing when one of them is more than a
// date with an optional time, or when they do not fit.
std::optional<std::uint64_t> stampsWord(std::span<const Timestamp> stamps) {
    std::uint64_t word = 1 | (static_cast<std::uint64_t>(stamps.size()) << countShift);
    unsigned at = firstStampShift;
    for (const Timestamp& t : stamps) {
        const Timestamp::Point& p = t.start;
        // An hour without a minute, or the reverse, is refused because one bit stands for both.
        if (t.end || t.repeater || t.warning || p.hour.has_value() != p.minute.has_value()) return std::nullopt;
        const bool timed = p.hour.has_value();
        // Tested before anything is written, since shifting a 64-bit word by 64 or more is
        // undefined.
        if (at + (timed ? timedBits : dateBits) > 64) return std::nullopt;
        if (!fitsBits(p.year, yearBits) || !fitsBits(p.month, monthBits) || !fitsBits(p.day, dayBits))
            return std::nullopt;
        if (timed && (!fitsBits(*p.hour, hourBits) || !fitsBits(*p.minute, minuteBits))) return std::nullopt;
        put(word, at, t.active ? 1 : 0, 1);
        put(word, at, timed ? 1 : 0, 1);
        put(word, at, static_cast<std::uint64_t>(p.year), yearBits);
        put(word, at, static_cast<std::uint64_t>(p.month), monthBits);
        put(word, at, static_cast<std::uint64_t>(p.day), dayBits);
        if (timed) {
            put(word, at, static_cast<std::uint64_t>(*p.hour), hourBits);
            put(word, at, static_cast<std::uint64_t>(*p.minute), minuteBits);
        }
    }
    return word;
}

} // namespace

PlanningStamps::PlanningStamps(std::span<const Timestamp> stamps) {
    // No stamps means neither a word nor a list is made.
    if (stamps.empty()) return;
    if (stamps.size() <= 3) {
        if (const auto word = stampsWord(stamps)) {
            hold(*word);
            return;
        }
    }
    // One stamp that does not fit sends all of them to the list; the two forms are not mixed.
    auto* held = new TimestampList;
    for (const Timestamp& t : stamps) held->push_back(t);
    held->shrink_to_fit();
    hold(held);
}

std::size_t Packed::PlanningWord::count(std::uint64_t word) { return static_cast<std::size_t>((word >> countShift) & 3); }

// The index must be below count(word), since the loop has no other bound. Stamps differ in length,
// so earlier ones are stepped over one by one.
Timestamp Packed::PlanningWord::at(std::uint64_t word, std::size_t i) {
    unsigned at = firstStampShift;
    for (std::size_t k = 0;; ++k) {
        const bool active = take(word, at, 1) != 0;
        const bool timed = take(word, at, 1) != 0;
        if (k < i) {
            // The two flag bits are already taken, so 34 bits remain for a timed stamp and 23 for
            // a date. After one date the position goes from 3 to 5 to 28, where the next stamp
            // starts.
            at += timedBits - 2 - (timed ? 0 : hourBits + minuteBits);
            continue;
        }
        Timestamp t;
        t.active = active;
        t.start.year = take(word, at, yearBits);
        t.start.month = take(word, at, monthBits);
        t.start.day = take(word, at, dayBits);
        if (timed) {
            t.start.hour = take(word, at, hourBits);
            t.start.minute = take(word, at, minuteBits);
        }
        return t;
    }
}

namespace {

// A clock in a word, from its lowest bit after the tag: whether it has an
// end, whether it has a duration, its start as a timed stamp of a planning
// word without the first two bits (34), its end's hour and minute (the end
// lies on the start's day), then the duration in minutes (16).
constexpr unsigned clockEndShift = 3 + yearBits + monthBits + dayBits + hourBits + minuteBits;
constexpr unsigned clockMinutesShift = clockEndShift + hourBits + minuteBits;
constexpr unsigned clockMinutesBits = 64 - clockMinutesShift;

bool fitsTime(const Timestamp::Point& p) {
    return p.hour && p.minute && fitsBits(*p.hour, hourBits) && fitsBits(*p.minute, minuteBits);
}

// The word holding this clock, or nothing when it does not fit one.
std::optional<std::uint64_t> clockWord(const Clock& c) {
    const Timestamp::Point& s = c.start;
    if (!fitsBits(s.year, yearBits) || !fitsBits(s.month, monthBits) || !fitsBits(s.day, dayBits) || !fitsTime(s))
        return std::nullopt;
    // Only the end's time is stored, so a clock running past midnight cannot use a word.
    if (c.end && (c.end->year != s.year || c.end->month != s.month || c.end->day != s.day || !fitsTime(*c.end)))
        return std::nullopt;
    if (c.minutes && !fitsBits(*c.minutes, clockMinutesBits)) return std::nullopt;
    std::uint64_t word = 1;
    unsigned at = 1;
    put(word, at, c.end ? 1 : 0, 1);
    put(word, at, c.minutes ? 1 : 0, 1);
    put(word, at, static_cast<std::uint64_t>(s.year), yearBits);
    put(word, at, static_cast<std::uint64_t>(s.month), monthBits);
    put(word, at, static_cast<std::uint64_t>(s.day), dayBits);
    put(word, at, static_cast<std::uint64_t>(*s.hour), hourBits);
    put(word, at, static_cast<std::uint64_t>(*s.minute), minuteBits);
    if (c.end) {
        put(word, at, static_cast<std::uint64_t>(*c.end->hour), hourBits);
        put(word, at, static_cast<std::uint64_t>(*c.end->minute), minuteBits);
    }
    // Set outright because the end is optional: without it the position is still 37, yet the
    // reader expects the duration at 48.
    at = clockMinutesShift;
    if (c.minutes) put(word, at, static_cast<std::uint64_t>(*c.minutes), clockMinutesBits);
    return word;
}

Clock wordClock(std::uint64_t word) {
    unsigned at = 1;
    const bool hasEnd = take(word, at, 1) != 0;
    const bool hasMinutes = take(word, at, 1) != 0;
    Clock c;
    c.start.year = take(word, at, yearBits);
    c.start.month = take(word, at, monthBits);
    c.start.day = take(word, at, dayBits);
    c.start.hour = take(word, at, hourBits);
    c.start.minute = take(word, at, minuteBits);
    if (hasEnd) {
        // Copying the start supplies the date, which the word holds once for both.
        Timestamp::Point end = c.start;
        end.hour = take(word, at, hourBits);
        end.minute = take(word, at, minuteBits);
        c.end = end;
    }
    at = clockMinutesShift;
    if (hasMinutes) c.minutes = take(word, at, clockMinutesBits);
    return c;
}

} // namespace

// The index is ignored because a clock word holds exactly one clock.
quivane::Clock Packed::ClockWord::at(std::uint64_t word, std::size_t) { return wordClock(word); }

void HeadingClocks::push_back(const Clock& clock) {
    // A word is tried for the first clock only; later ones go to a list even if they would fit.
    if (empty()) {
        if (const auto word = clockWord(clock)) {
            hold(*word);
            return;
        }
    }
    ClockList* held = list();
    if (!held) {
        auto made = std::make_unique<ClockList>();
        // The clock in the word moves into the list first, which keeps the order and must happen
        // before hold() replaces the word. Until release(), the unique_ptr frees the list if this
        // throws.
        if (inWord()) made->push_back(wordClock(word()));
        held = made.release();
        hold(held);
    }
    held->push_back(clock);
}

} // namespace quivane
