#pragma once

// Timestamps as buffer text: reading the date out of a stamp, writing one,
// finding the stamp and the part of it under point, date ranges, and moving a
// stamp by a part or a unit (with CLOCK durations recomputed).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The part of a timestamp point is on.
struct TimestampPart {
    enum class Kind { bracket, after, year, month, hour, minute, day, extra };
    Kind kind = Kind::day;
    // For `extra`: point minus the end of the minutes (or of the day name).
    std::int64_t offset = 0;

    static TimestampPart extra(std::int64_t offset) { return {Kind::extra, offset}; }
    bool operator==(const TimestampPart&) const = default;
};

// The units by which a timestamp moves.
enum class TimestampUnit { minute, hour, day, month, year };

// Date fields as written in a stamp, with no calendar attached.
struct TimeComponents {
    std::optional<std::int64_t> year, month, day, hour, minute;
    bool operator==(const TimeComponents&) const = default;
};

struct TimestampAtPoint {
    TimestampPart part;
    MatchRanges match;
};

// A shift that would carry a stamp beyond the calendar's range.
class TimestampOutOfRange : public EmacsBuffer::UserError {
public:
    TimestampOutOfRange();
};

namespace Timestamps {

// Groups: 0 whole stamp, 1 date to end of time, 2 year, 3 month, 4 day,
// 5 day name, 6 time with its blank, 7 hour, 8 minute.
extern const std::u16string_view pattern;

// The first date in a text (time 00:00 when none is written).
std::optional<TimeComponents> parseTimeString(std::u16string_view text);

// "10:00-11:30" -> "10:00+1:30"; a lone time as written; nothing without a time.
std::optional<std::u16string> compactTimeOfDay(std::u16string_view text);

// The extra of a stamp with the field at `position` moved by n.
std::u16string modifyTimestampExtra(std::u16string_view extra, std::int64_t position, std::int64_t n,
                                    std::int64_t step);

// "-HH:MM" of the first "h:m" in a typed end time, for writing after a time.
std::optional<std::u16string> endTimeExtra(const std::optional<std::u16string>& endTime);

} // namespace Timestamps

// "<2024-01-15 Mon 10:00-11:30>": the components rolled over in the buffer's
// calendar; throws TimestampOutOfRange when they leave it.
std::u16string formatTimestamp(const EmacsBuffer& buffer, const TimeComponents& components, bool withTime,
                               bool inactive, std::optional<std::u16string_view> extra = {});

// The match of `pattern` on point's line that contains point (its end
// included); also recorded as the last match.
std::optional<MatchRanges> inRegexp(EmacsBuffer& buffer, std::u16string_view pattern);
std::optional<TimestampAtPoint> atTimestamp(EmacsBuffer& buffer);
// A range "<a>--<b>" around point: group 1 the first stamp's text, 2 the second's.
std::optional<MatchRanges> atDateRange(EmacsBuffer& buffer);
// The stamp a newly read date should replace or extend.
std::optional<std::u16string> timestampForUpdate(EmacsBuffer& buffer);
// Swaps <> and [] inside the range; point stays.
void toggleTimestampType(EmacsBuffer& buffer, TextRange range);
// The date a prompt offers for a stamp text.
std::optional<Instant> dateDefault(const EmacsBuffer& buffer, const std::optional<std::u16string>& text);
// The moment of a stamp's text (its first date) in the buffer's calendar.
std::optional<Instant> timestampInstant(const CalendarContext& calendar, std::u16string_view text);

// Moves the stamp at point by n of `what` (or of the part point is on).
// Throws "Not at a timestamp".
void changeTimestamp(EmacsBuffer& buffer, std::int64_t n, std::optional<TimestampUnit> what, bool updown,
                     bool suppressDelay, bool updateClock);
// Normalises both stamps of a closed CLOCK line on point's line and rewrites
// its duration. Point stays.
void clockUpdateTime(EmacsBuffer& buffer);

} // namespace quivane
