#include "OrgCore/Semantic/PackedStamps.h"

#include <limits>

namespace quivane::Packed {

namespace {

enum : std::uint8_t { hasHour = 1, hasMinute = 2 };
enum : std::uint8_t { active = 1, hasEnd = 2, hasRepeater = 4, hasHabit = 8, hasWarning = 16, firstOnly = 32 };
enum : std::uint8_t { clockHasEnd = 1, clockHasMinutes = 2 };

template <typename Small>
bool fits(std::int64_t v) {
    return v >= std::numeric_limits<Small>::min() && v <= std::numeric_limits<Small>::max();
}

bool fitsByte(std::int64_t v) { return fits<std::uint8_t>(v); }

} // namespace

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
    if (flags & hasRepeater) {
        Timestamp::Repeater r;
        r.kind = static_cast<Timestamp::RepeaterKind>(repeaterKind);
        r.interval = {repeaterValue, static_cast<Timestamp::Unit>(repeaterUnit)};
        if (flags & hasHabit) r.habitDeadline = Timestamp::Interval{habitValue, static_cast<Timestamp::Unit>(habitUnit)};
        t.repeater = r;
    }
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
