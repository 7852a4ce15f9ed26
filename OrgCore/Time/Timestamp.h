#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// One Org timestamp: "<2024-03-05 Tue 10:00-11:30 +1w -3d>", "[2024-03-05]",
// or a date range "<...>--<...>". Values are kept exactly as written: only digit
// counts are checked, so month 13 or hour 25 survive a scan unchanged and
// nothing checks that the date exists. The record has no printing and no date
// arithmetic; the code that shows or shifts stamps works on its fields.
struct Timestamp {
    enum class Unit : char { hour = 'h', day = 'd', week = 'w', month = 'm', year = 'y' };

    enum class RepeaterKind { cumulate, catchUp, restart };

    struct Point {
        std::int64_t year = 0;
        std::int64_t month = 0;
        std::int64_t day = 0;
        // Set together or not at all by the scanner.
        std::optional<std::int64_t> hour;
        std::optional<std::int64_t> minute;
        bool operator==(const Point&) const = default;
    };

    struct Interval {
        std::int64_t value = 0;
        Unit unit = Unit::day;
        bool operator==(const Interval&) const = default;
    };

    struct Repeater {
        RepeaterKind kind = RepeaterKind::cumulate;
        Interval interval;
        // The interval after "/" of a habit, as the 4d of ".+2d/4d".
        std::optional<Interval> habitDeadline;
        bool operator==(const Repeater&) const = default;
    };

    struct Warning {
        // Written with "--" rather than "-".
        bool firstOccurrenceOnly = false;
        Interval interval;
        bool operator==(const Warning&) const = default;
    };

    bool active = false;
    Point start;
    // The end of a time range (same date as start) or the start of the
    // second stamp of a date range.
    std::optional<Point> end;
    std::optional<Repeater> repeater;
    std::optional<Warning> warning;

    bool operator==(const Timestamp&) const = default;

    // The stamp only when the whole text is one timestamp or date range; no
    // white space is trimmed.
    static std::optional<Timestamp> parse(std::u16string_view text);

    // Raw values: exactly "h", "d", "w", "m", "y" and "+", "++", ".+".
    static std::optional<Unit> unitFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(Unit unit);
    static std::optional<RepeaterKind> repeaterKindFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(RepeaterKind kind);
};

struct ScannedTimestamp {
    Timestamp stamp;
    std::int64_t end = 0; // just past the last closing bracket
};

// The scanners index an array of Unicode scalars; `at`, `limit` and the end
// they return count scalars. Nothing at or after `limit` is read. A position
// outside the array (negative `at`, `limit` beyond the end) finds nothing.

// One stamp, or a date range of two stamps of the same kind, starting at `at`.
std::optional<ScannedTimestamp> scanTimestamp(std::u32string_view scalars, std::int64_t at,
                                              std::int64_t limit);

// Where a timestamp starting at `at` ends: the strict scan first, then a
// lenient form that still delimits malformed stamps such as "[2024-03-05 Tue>".
std::optional<std::int64_t> timestampEnd(std::u32string_view scalars, std::int64_t at, std::int64_t limit);

} // namespace quivane
