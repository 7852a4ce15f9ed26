/*
 * Converts between Lisp time values, seconds since 1970 and local calendar fields, and registers
 * the time functions that use these conversions. Arguments pass through decode or wholeSeconds,
 * which turn nil into the clock's current moment; results leave through sexp, which keeps the
 * fraction, or pair, which drops it. Local time depends on zoneOffset in both directions: civil
 * adds the offset to a moment, and encode subtracts it for early years. The functions share one
 * immutable clock and calendar, owned jointly by their closures. Forms that are not handled raise
 * Elisp::Unsupported instead of giving an approximate answer.
 */
#include "OrgCore/Config/ElispTime.h"

#include <cmath>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Args = std::vector<Sexp>;
using ElispBuiltins::given;
using ElispBuiltins::integerSize;
using ElispBuiltins::integerSizeError;

constexpr std::int64_t picosPerSecond = 1'000'000'000'000;
constexpr std::int64_t secondsPerDay = 86400;
// Links the two day counts in use: Days numbers 1970-01-01 as 719163, while seconds count from
// zero there. civil adds it and encode subtracts it, so both must use the same value.
constexpr std::int64_t unixEpochDay = 719163;

std::u16string printedValue(const Sexp& value) { return Elisp::printed(value, true); }

// Decimal text of a magnitude with a minimum width, padded on the left.
std::u16string padded(std::uint64_t value, int width, char16_t fill) {
    std::u16string digits;
    // The body runs before the test so that zero still gives one digit: 0 with width 2 and a blank
    // fill becomes " 0".
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), fill);
    return digits;
}
// The cast makes a negative value huge, so callers pass only days of the month and hours.
std::u16string spaces(std::int64_t value) { return padded(static_cast<std::uint64_t>(value), 2, u' '); }
// Negates in unsigned arithmetic because the smallest 64-bit integer has no positive counterpart,
// and negating it as a signed value would overflow.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Groups 2 to 4 are year, month and day; 7 and 8 are hour and minute, unmatched when no time is
// written. The pattern is not anchored, so orgTime finds the date inside brackets, as in
// "<2024-03-05 Tue 9:30>".
const Regex& orgTimeString() {
    static const Regex r(u"(([0-9]{4})-([0-9]{2})-([0-9]{2})( +[^\\]+0-9>\\r\\n \\-]+)?( +([0-9]{1,2}):([0-9]{2}))?)");
    return r;
}

// Groups 1 to 6 are year to second in the order encode expects. The end anchor, together with
// matching at position 0, makes trailing text a mismatch instead of being ignored.
const Regex& dateText() {
    static const Regex r(u"([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?\\z");
    return r;
}

// An optional group that took no part counts as 0, which is how a date without a time comes to
// mean midnight.
std::int64_t groupValue(std::u16string_view text, const Regex::Match& m, size_t g) {
    if (!m.matched(g)) return 0;
    return parseDigits(m.group(text, g)).value_or(0);
}

constexpr const char16_t* monthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                          u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr const char16_t* weekdayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                            u"Thursday", u"Friday", u"Saturday"};

// The ten time built-ins share the clock and the calendar chosen at installation.
struct TimeEnvironment {
    std::function<Instant()> now;
    CalendarContext calendar;
};
using Environment = std::shared_ptr<const TimeEnvironment>;

// Adds or subtracts whole seconds and fractions separately, then restores a fraction between 0 and
// one second. Overflowing seconds are reported through integerSizeError instead of wrapping.
Sexp timeArithmetic(const Environment& env, const Args& args, bool add, const std::u16string& name) {
    Elisp::arity(args, {2, 2}, name);
    const ElispTime a = ElispTime::decode(args[0], env->now());
    const ElispTime b = ElispTime::decode(args[1], env->now());
    ElispTime r;
    r.seconds = add ? checkedAdd(a.seconds, b.seconds, integerSizeError)
                    : checkedSub(a.seconds, b.seconds, integerSizeError);
    r.picoseconds = add ? a.picoseconds + b.picoseconds : a.picoseconds - b.picoseconds;
    // Both fractions start in range, so their sum is below two seconds and their difference above
    // minus one; a single carry or borrow is enough. For 5 s minus 0.25 s the fraction is
    // -250,000,000,000, which becomes 4 s and 750,000,000,000.
    if (r.picoseconds < 0) {
        r.seconds = checkedSub(r.seconds, 1, integerSizeError);
        r.picoseconds += picosPerSecond;
    } else if (r.picoseconds >= picosPerSecond) {
        r.seconds = checkedAdd(r.seconds, 1, integerSizeError);
        r.picoseconds -= picosPerSecond;
    }
    // The finer resolution wins, so two integers give an integer, while an integer and a (HIGH LOW
    // USEC) list give a list.
    r.resolution = std::max(a.resolution, b.resolution);
    return r.sexp();
}

Sexp floatTime(const Environment& env, const Args& args) {
    Elisp::arity(args, {0, 1}, u"float-time");
    // Floats go back unchanged here because decode would refuse them.
    if (!args.empty() && args[0].isFloat()) return args[0];
    const ElispTime t = ElispTime::decode(args.empty() ? Sexp::nil() : args[0], env->now());
    // The result is computed in whole microseconds, so a remainder below that is refused instead
    // of silently dropped. Clock values are whole milliseconds and pass.
    if (t.picoseconds % 1'000'000 != 0) throw Elisp::Unsupported(u"float-time of picoseconds");
    // Microseconds since 1970 need more than 64 bits for the largest seconds.
    const __int128 micros = static_cast<__int128>(t.seconds) * 1'000'000 + t.picoseconds / 1'000'000;
    return Sexp::floating(static_cast<double>(micros) / 1'000'000.0);
}

Sexp formatTimeString(const Environment& env, const Args& args) {
    Elisp::arity(args, {1, 3}, u"format-time-string");
    std::optional<CalendarContext> utc;
    if (args.size() > 2) {
        const Sexp& zone = args[2];
        // The symbol t, the string "UTC" and the integer 0 select UTC. A nil or absent zone keeps
        // the installed calendar, and other zones are refused.
        const bool isUTC = zone.isSymbolNamed(u"t") || (zone.isString() && zone.text() == u"UTC") ||
                           (zone.isInteger() && zone.number() == 0);
        if (isUTC) utc = CalendarContext::utc();
        else if (!Elisp::isNil(zone)) throw Elisp::Unsupported(u"format-time-string zone " + printedValue(zone));
    }
    const auto& format = Elisp::string(args[0]);
    // An absent time is treated as nil and so means now. The fraction is dropped.
    const std::int64_t seconds = ElispTime::wholeSeconds(args.size() > 1 ? args[1] : Sexp::nil(), env->now());
    return Sexp::string(ElispTime::formatTime(format, seconds, utc ? *utc : env->calendar));
}

} // namespace

// Floor division keeps the fraction non-negative before 1970: -1 ms becomes second -1 with
// 999,000,000,000 picoseconds, not second 0 with a negative fraction.
ElispTime ElispTime::from(Instant instant) {
    const std::int64_t ms = instant.time_since_epoch().count();
    return ElispTime{floorDiv(ms, 1000), floorMod(ms, 1000) * 1000 * 1'000'000, picosPerSecond};
}

Sexp ElispTime::sexp() const {
    // A resolution of 10^6 also produces all four elements, so (0 1 5) comes back as (0 1 5 0).
    if (resolution == 1) return Sexp::integer(seconds);
    // The shift rounds down and the mask keeps the low 16 bits, so LOW stays between 0 and 65535
    // for negative times too. Second -1 is written (-1 65535), and -1 * 65536 + 65535 gives -1
    // again.
    return Sexp::list({Sexp::integer(seconds >> 16), Sexp::integer(seconds & 65535),
                       Sexp::integer(picoseconds / 1'000'000), Sexp::integer(picoseconds % 1'000'000)});
}

Sexp ElispTime::pair() const { return Sexp::list({Sexp::integer(seconds >> 16), Sexp::integer(seconds & 65535)}); }

ElispTime ElispTime::decode(const Sexp& value, Instant now) {
    if (Elisp::isNil(value)) return from(now);
    if (value.isInteger()) return ElispTime{value.number(), 0, 1};
    if (value.isFloat()) throw Elisp::Unsupported(u"float times");
    // The size limits also protect the code below: parts has four places, and resolutions is
    // indexed by the size minus 2.
    if (value.isList() && value.size() >= 2 && value.size() <= 4) {
        const auto items = value.items();
        std::array<std::int64_t, 4> parts{};
        for (size_t i = 0; i < items.size(); ++i) parts[i] = Elisp::toInt(items[i]);
        // With HIGH limited to 2^40 in magnitude, multiplying by 65536 gives at most 2^56, so the
        // sum below cannot overflow.
        const std::int64_t limit = std::int64_t(1) << 40;
        const bool inRange = parts[0] >= -limit && parts[0] <= limit && parts[1] >= 0 && parts[1] <= 65535 &&
                             parts[2] >= 0 && parts[2] <= 999999 && parts[3] >= 0 && parts[3] <= 999999;
        if (!inRange) throw Elisp::Unsupported(u"time value " + value.description());
        const std::int64_t resolutions[] = {1, 1'000'000, picosPerSecond};
        // Missing USEC and PSEC are zero from the initialization of parts. The list (1 2 3) gives
        // 65538 seconds, 3,000,000 picoseconds and resolution 10^6.
        return ElispTime{parts[0] * 65536 + parts[1], parts[2] * 1'000'000 + parts[3], resolutions[items.size() - 2]};
    }
    throw Elisp::Unsupported(u"time value " + value.description());
}

std::int64_t ElispTime::wholeSeconds(const Sexp& value, Instant now) {
    if (value.isFloat()) {
        const double x = value.real();
        // Converting a double that does not fit an integer is undefined, so NaN, infinities and
        // magnitudes from 1e15 up are refused before the cast.
        if (!std::isfinite(x) || !(std::fabs(x) < 1e15)) throw Elisp::Unsupported(u"time value " + value.description());
        // Rounds towards the past, as the other forms do: -1.5 becomes -2.
        return static_cast<std::int64_t>(std::floor(x));
    }
    return decode(value, now).seconds;
}

std::array<std::int64_t, 5> ElispTime::orgTime(const std::u16string& text) {
    const auto m = orgTimeString().search(text);
    // Text without a date raises a Lisp signal, whereas a date with a field out of range is
    // refused as unsupported.
    if (!m) throw Elisp::Signal(u"Not an Org time string: " + text);
    const std::array<std::int64_t, 5> fields = {groupValue(text, *m, 2), groupValue(text, *m, 3),
                                                groupValue(text, *m, 4), groupValue(text, *m, 7),
                                                groupValue(text, *m, 8)};
    // Each field is checked on its own; the day is not compared with the length of its month here.
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59)
        throw Elisp::Unsupported(u"time string " + text);
    return fields;
}

// Takes a moment in UTC, not a local wall-clock time. A failing zone query counts as offset 0,
// that is, as UTC.
std::int64_t ElispTime::zoneOffset(std::int64_t seconds, const CalendarContext& calendar) {
    // Zone rules are not asked about moments beyond the calendar's years;
    // there the offset at the nearest supported moment holds.
    constexpr std::int64_t bound = CalendarContext::maximumYear * 366 * secondsPerDay;
    const std::int64_t moment = std::clamp(seconds, -bound, bound);
    const auto cal = calendar.makeCalendar();
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // The false argument tells ICU that the moment is UTC. It works in milliseconds and returns
    // the standard offset and the daylight saving part separately, hence the sum and division
    // below.
    cal->getTimeZone().getOffset(static_cast<UDate>(moment) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

// Shifts the moment into local time before splitting it. Floor operations keep the second of the
// day within 0 to 86399: second -1 at offset 0 is day 719162, second 86399.
ElispTime::Civil ElispTime::civil(std::int64_t seconds, const CalendarContext& calendar) {
    const std::int64_t local = checkedAdd(seconds, zoneOffset(seconds, calendar), integerSizeError);
    return Civil{floorDiv(local, secondsPerDay) + unixEpochDay, floorMod(local, secondsPerDay)};
}

// Needs at least year, month and day in local time; absent later fields count as 0. The result has
// whole-second resolution.
ElispTime ElispTime::encode(const std::vector<std::int64_t>& fields, const CalendarContext& calendar) {
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : 0; };
    // Kept apart because the calendar call takes fields only down to the minute; both branches add
    // it afterwards.
    const std::int64_t second = field(5);
    if (field(0) >= 1583) {
        const auto instant = calendar.instant(field(0), field(1), field(2), field(3), field(4));
        if (!instant) {
            std::u16string list = u"[";
            for (size_t i = 0; i < fields.size(); ++i) {
                if (i) list += u", ";
                list += ElispText::number(fields[i]);
            }
            throw Elisp::Unsupported(u"date " + list + u"]");
        }
        const std::int64_t whole = floorDiv(instant->time_since_epoch().count(), 1000);
        return ElispTime{checkedAdd(whole, second, integerSizeError), 0, 1};
    }
    // Before the Gregorian reform the calendar would count Julian dates, so
    // the day is counted here and only the zone's offset is asked.
    std::int64_t day;
    try {
        day = Days::absolute(field(0), field(1), field(2));
    } catch (const Days::RangeError&) {
        integerSize();
    }
    const std::int64_t sinceEpoch = checkedSub(day, unixEpochDay, integerSizeError);
    // Every step is checked because the fields come straight from the caller and a distant year
    // can exceed 64 bits of seconds.
    std::int64_t local = checkedMul(sinceEpoch, secondsPerDay, integerSizeError);
    local = checkedAdd(local, checkedMul(field(3), 3600, integerSizeError), integerSizeError);
    local = checkedAdd(local, checkedMul(field(4), 60, integerSizeError), integerSizeError);
    local = checkedAdd(local, second, integerSizeError);
    // The offset depends on the UTC moment, which is not yet known. The first lookup treats local
    // time as UTC to get a guess, and the second asks at that guess, which matters when a zone
    // change lies between the two. At a constant 3600, local 7200 gives guess 3600 and result
    // 3600.
    const std::int64_t guess = checkedSub(local, zoneOffset(local, calendar), integerSizeError);
    return ElispTime{checkedSub(local, zoneOffset(guess, calendar), integerSizeError), 0, 1};
}

ElispTime ElispTime::dateToTime(const std::u16string& text, const CalendarContext& calendar) {
    const auto m = dateText().matchAt(text, 0);
    if (!m) throw Elisp::Unsupported(u"date-to-time of " + text);
    std::vector<std::int64_t> fields;
    // Pushes six fields always, with zeros for an absent time or second, so the range checks below
    // can index them freely.
    for (size_t g = 1; g <= 6; ++g) fields.push_back(groupValue(text, *m, g));
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 ||
        fields[5] > 59)
        throw Elisp::Unsupported(u"date-to-time of " + text);
    return encode(fields, calendar);
}

std::u16string ElispTime::formatTime(const std::u16string& format, std::int64_t seconds,
                                     const CalendarContext& calendar) {
    // Splits the moment once, so the date and time directives agree with each other. Second 45296
    // of a day becomes 12:34:56.
    const Civil c = civil(seconds, calendar);
    const Days::Date date = Days::date(c.day);
    const std::int64_t hour = c.second / 3600;
    const std::int64_t minute = c.second % 3600 / 60;
    const std::int64_t second = c.second % 60;
    const int weekday = Days::weekday(c.day);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // The magnitude is used because the remainder of a negative year would be negative.
    const std::int64_t shortYear = static_cast<std::int64_t>(magnitude(date.year) % 100);
    const std::u16string yearText = decimalText(date.year, 4); // "-%03d" of the magnitude when negative
    const std::u16string monthName = monthNames[date.month - 1];
    // Weekday 0 is Sunday, which is why %u below turns 0 into 7 while %w prints it as it is.
    const std::u16string weekdayName = weekdayNames[weekday];

    std::u16string out;
    // Works on whole scalars so that a character outside the basic plane is copied, or named in an
    // error, in one piece.
    const std::u32string scalars = toScalars(format);
    for (size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] != U'%') {
            appendScalar(out, scalars[i]);
            continue;
        }
        if (i + 1 >= scalars.size()) throw Elisp::Unsupported(u"format-time-string %");
        // Steps over the directive character too, so the loop resumes after the pair.
        const char32_t d = scalars[++i];
        switch (d) {
        case U'Y': out += yearText; break;
        case U'y': out += decimalText(shortYear, 2); break;
        case U'm': out += decimalText(date.month, 2); break;
        case U'd': out += decimalText(date.day, 2); break;
        case U'e': out += spaces(date.day); break;
        case U'H': out += decimalText(hour, 2); break;
        case U'k': out += spaces(hour); break;
        case U'I': out += decimalText(hour12, 2); break;
        case U'l': out += spaces(hour12); break;
        case U'M': out += decimalText(minute, 2); break;
        case U'S': out += decimalText(second, 2); break;
        // Second 43200 is noon, which already counts as PM.
        case U'p': out += c.second < 43200 ? u"AM" : u"PM"; break;
        case U'a': out += weekdayName.substr(0, 3); break;
        case U'A': out += weekdayName; break;
        case U'b':
        case U'h': out += monthName.substr(0, 3); break;
        case U'B': out += monthName; break;
        case U'u': out += decimalText(weekday == 0 ? 7 : weekday, 1); break;
        case U'w': out += decimalText(weekday, 1); break;
        // Subtracts the number of January 1 and adds 1, so the year starts at "001".
        case U'j': out += decimalText(c.day - Days::absolute(date.year, 1, 1) + 1, 3); break;
        case U'F':
            // Only %F marks a year of five or more digits with a plus sign; %Y prints it without
            // one.
            if (date.year >= 10000) out += u"+";
            out += yearText + u"-" + decimalText(date.month, 2) + u"-" + decimalText(date.day, 2);
            break;
        case U'D':
            out += decimalText(date.month, 2) + u"/" + decimalText(date.day, 2) + u"/";
            out += decimalText(shortYear, 2);
            break;
        case U'R': out += decimalText(hour, 2) + u":" + decimalText(minute, 2); break;
        case U'T':
            out += decimalText(hour, 2) + u":" + decimalText(minute, 2) + u":" + decimalText(second, 2);
            break;
        // Prints the moment itself, not the local time, so the zone has no effect.
        case U's': out += ElispText::number(seconds); break;
        case U'z': {
            const std::int64_t offset = zoneOffset(seconds, calendar);
            const std::int64_t minutes = magnitude(offset / 60);
            // An offset less than a minute west rounds to zero minutes and must not print as
            // "-0000". An offset of -12600 s is 210 minutes and prints "-0330".
            out += offset < -59 ? u"-" : u"+";
            out += decimalText(minutes / 60, 2) + decimalText(minutes % 60, 2);
            break;
        }
        case U'n': out += u"\n"; break;
        case U't': out += u"\t"; break;
        case U'%': out += u"%"; break;
        // Flags and widths end up here as well: in "%-d" the character after the percent sign is
        // "-", which is refused.
        default: {
            std::u16string what = u"format-time-string %";
            appendScalar(what, d);
            throw Elisp::Unsupported(what);
        }
        }
    }
    return out;
}

void Elisp::standardTime(std::function<Instant()> now, const CalendarContext& calendar) {
    // The calendar is always the proleptic Gregorian one in the given zone.
    const Environment env = std::make_shared<const TimeEnvironment>(TimeEnvironment{std::move(now), calendar});
    installDiaryCalendar(*this);
    define(u"current-time", [env](Elisp&, const Args& args) {
        arity(args, {0, 0}, u"current-time");
        return ElispTime::from(env->now()).sexp();
    });
    define(u"format-time-string", [env](Elisp&, const Args& args) { return formatTimeString(env, args); });
    define(u"org-time-string-to-time", [env](Elisp&, const Args& args) {
        arity(args, {1, 1}, u"org-time-string-to-time");
        const auto f = ElispTime::orgTime(string(args[0]));
        return ElispTime::encode({f.begin(), f.end()}, env->calendar).pair();
    });
    // Uses only the written date, without clock or zone, so no environment is captured. A date of
    // 1970-01-01 gives 719163.
    define(u"org-time-string-to-absolute", [](Elisp&, const Args& args) {
        arity(args, {1, 5}, u"org-time-string-to-absolute");
        // The arity admits up to five arguments, but a call with more than one is refused.
        if (args.size() > 1) throw Unsupported(u"org-time-string-to-absolute with a day");
        const auto f = ElispTime::orgTime(string(args[0]));
        return Sexp::integer(Days::absolute(f[0], f[1], f[2]));
    });
    define(u"time-add", [env](Elisp&, const Args& args) { return timeArithmetic(env, args, true, u"time-add"); });
    define(u"time-subtract",
           [env](Elisp&, const Args& args) { return timeArithmetic(env, args, false, u"time-subtract"); });
    define(u"float-time", [env](Elisp&, const Args& args) { return floatTime(env, args); });
    define(u"date-to-time", [env](Elisp&, const Args& args) {
        arity(args, {1, 1}, u"date-to-time");
        return ElispTime::dateToTime(string(args[0]), env->calendar).pair();
    });
    // Counts the local day, so one moment can give different numbers in different zones. Floats
    // are accepted because wholeSeconds handles them.
    define(u"time-to-days", [env](Elisp&, const Args& args) {
        arity(args, {1, 1}, u"time-to-days");
        const std::int64_t seconds = ElispTime::wholeSeconds(args[0], env->now());
        return Sexp::integer(ElispTime::civil(seconds, env->calendar).day);
    });
    // Compares local day numbers instead of dividing seconds by 86400, so a day shortened by
    // daylight saving still counts as one and times of day do not matter. "2024-03-02" and
    // "2024-02-28" give 3; the result is negative when the first date is earlier.
    define(u"days-between", [env](Elisp&, const Args& args) {
        arity(args, {2, 2}, u"days-between");
        const auto& first = string(args[0]);
        const auto& second = string(args[1]);
        const auto a = ElispTime::civil(ElispTime::dateToTime(first, env->calendar).seconds, env->calendar);
        const auto b = ElispTime::civil(ElispTime::dateToTime(second, env->calendar).seconds, env->calendar);
        return Sexp::integer(a.day - b.day);
    });
}

} // namespace quivane
