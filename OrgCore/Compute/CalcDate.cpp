/*
 * Converts between written dates, calendar fields and day numbers, and between calendar days and
 * counts of working days. Text goes through parseDate to absoluteDay, and dateTime adds a time as
 * a fraction of a day; dateParts takes such a value apart again and formatDate prints from its
 * fields. Years are shifted at this boundary, because the shared numbering has a year 0 and
 * calendar years do not. Results with a time depend on the working precision in force during the
 * call.
 */
#include "OrgCore/Compute/CalcDate.h"

#include <memory>

#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Compute/CalcArithmetic.h"

namespace quivane::Calc {
namespace {

[[noreturn]] void fail(const char* reason) { throw Unsupported(reason); }

constexpr std::int64_t lastBusinessDate = 999'668; // 2737-12-31, checked by a test

} // namespace

const std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Turns the range error of the day numbering into Unsupported, so callers handle one kind of
// failure. The year is already in the numbering's form here; calendar years go through absolute
// first.
std::int64_t absoluteDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    try {
        return Days::absolute(year, month, day);
    } catch (const Days::RangeError&) {
        fail("number size");
    }
}

Value parseDate(std::u16string_view text) {
    // yyyy-mm-dd, an optional weekday word, an optional h:mm or hh:mm[:ss].
    size_t i = 0;
    // Consumes exactly count digits. On failure i stays where the scan stopped, which is harmless
    // because callers then give up instead of trying another reading.
    auto digits = [&](size_t count) -> std::optional<std::int64_t> {
        std::int64_t v = 0;
        for (size_t k = 0; k < count; ++k, ++i) {
            if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return std::nullopt;
            v = v * 10 + (text[i] - u'0');
        }
        return v;
    };
    auto expect = [&](char16_t c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    auto isAsciiLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

    const auto year = digits(4);
    if (!year || !expect(u'-')) fail("date syntax");
    const auto month = digits(2);
    if (!month || !expect(u'-')) fail("date syntax");
    const auto day = digits(2);
    if (!day) fail("date syntax");

    // " +word": the weekday is never compared with the date.
    size_t save = i;
    while (i < text.size() && text[i] == u' ') ++i;
    // A word counts only after at least one space. Otherwise i goes back to before the spaces,
    // since the time below needs to see them itself: in "2024-01-05 9:30" both scans start at the
    // same space.
    if (i > save && i < text.size() && isAsciiLetter(text[i])) {
        while (i < text.size() && isAsciiLetter(text[i])) ++i;
    } else {
        i = save;
    }
    std::optional<std::int64_t> seconds;
    save = i;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i > save && i < text.size() && isDigit(text[i])) {
        // Hour, minute and second are not held to clock ranges: 25:00 becomes 90000 seconds, which
        // dateTime carries into the next day.
        std::int64_t hour = text[i++] - u'0';
        if (i < text.size() && isDigit(text[i])) hour = hour * 10 + (text[i++] - u'0');
        if (!expect(u':')) fail("date syntax");
        const auto minute = digits(2);
        if (!minute) fail("date syntax");
        std::int64_t second = 0;
        if (expect(u':')) {
            const auto s = digits(2);
            if (!s) fail("date syntax");
            second = *s;
        }
        seconds = hour * 3600 + *minute * 60 + second;
    } else {
        i = save;
    }
    // Both optional parts restore i when they do not match, so leftover text, even a trailing
    // space, is rejected here.
    if (i != text.size()) fail("date syntax");

    std::int64_t y = *year;
    // 0039 becomes 2039, 0040 becomes 1940, and 0100 stays year 100.
    if (y < 100) y += y < 40 ? 2000 : 1900; // two-digit years written with leading zeros
    const std::int64_t dayNumber = absoluteDay(y, *month, *day);
    if (seconds) return dateTime(dayNumber, *seconds);
    return Value::ofDate(Value::ofInt(dayNumber));
}

Value dateTime(std::int64_t day, std::int64_t seconds) {
    // The divisor is the float 86400, so 21600 seconds become 0.25 of a day.
    const Value fractionOfDay = divide(Value::ofInt(seconds), Value::ofFloat(864, 2), false);
    return Value::ofDate(add(makeFloat(day, 0), fractionOfDay));
}

// Reverses the year shift of dateParts: -44 becomes -43 here and -44 again there. parseDate skips
// this step because its four digits cannot give a negative year.
std::int64_t absolute(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year > 999999999 || year < -999999999) fail("number size");
    if (year < 0) year += 1; // calendar year -1 is the numbering's year 0
    return absoluteDay(year, month, day);
}

Value dateValue(std::int64_t year, std::int64_t month, std::int64_t day, std::optional<TimeOfDay> time) {
    if (month < 1 || month > 12 || day < 1 || day > 31) fail("arguments");
    const std::int64_t dayNumber = absolute(year, month, day);
    if (!time) return Value::ofDate(Value::ofInt(dayNumber));
    // The bound keeps the sum of seconds below about 3.7 billion in size, far from overflow.
    // Negative parts are accepted: an hour of -1 gives 23:00 on the day before.
    for (const std::int64_t part : {time->hour, time->minute, time->second})
        if (part >= 1000000 || part <= -1000000) fail("arguments");
    return dateTime(dayNumber, time->hour * 3600 + time->minute * 60 + time->second);
}

DateParts dateParts(const Value& date) {
    const Value x = date.isDate() ? date.dayNumber() : date;
    if (!x.isNumber()) fail("arguments");
    // Floor, not truncation, keeps the time of day from going negative before day 1: -0.25 splits
    // into day -1 and 0.75, which is 18:00.
    const std::int64_t d = floorInt(x);
    if (d > 99999999999 || d < -99999999999) fail("number size");
    const Days::Date civil = Days::date(d);
    DateParts result{civil.year, civil.month, civil.day, std::nullopt};
    if (result.year <= 0) result.year -= 1;
    // The kind of number decides whether there is a time: a float without a fractional part still
    // reports 0:00:00.
    if (x.isInt()) return result;
    if (precision() > 12) fail("calc precision");
    const Value ofDay = multiply(subtract(x, Value::ofInt(d)), Value::ofInt(86400));
    const std::int64_t s = trunc(round(ofDay, false, false));
    // 45296 seconds give 12 hours, 754 - 720 = 34 minutes and 56 seconds.
    result.time = TimeOfDay{s / 3600, s / 60 - (s / 3600) * 60, s % 60};
    return result;
}

std::u16string formatDate(const Value& dayNumber) {
    const DateParts fields = dateParts(dayNumber);
    std::string text;
    if (fields.year >= 1 && fields.year <= 99) text += "+";
    text += std::to_string(fields.year);
    auto two = [&](std::int64_t n) {
        if (n >= 0 && n < 10) text += '0';
        text += std::to_string(n);
    };
    text += '-';
    two(fields.month);
    text += '-';
    two(fields.day);
    text += ' ';
    const Value x = dayNumber.isDate() ? dayNumber.dayNumber() : dayNumber;
    // The remainder takes the sign of the day number, so day -1 gives -1 and needs the 7 to become
    // index 6, Saturday.
    std::int64_t w = floorInt(x) % 7;
    if (w < 0) w += 7;
    text += weekdays[size_t(w)];
    if (fields.time) {
        text += ' ';
        two(fields.time->hour);
        text += ':';
        two(fields.time->minute);
    }
    return std::u16string(text.begin(), text.end());
}

BusinessDay toBusinessDay(const Value& date) {
    const Value x = date.isDate() ? date.dayNumber() : date;
    if (!x.isNumber()) fail("arguments");
    const std::int64_t d = floorInt(x);
    if (d < 1 || d > lastBusinessDate) fail("arguments");
    const std::int64_t w = d % 7;
    // Takes off two days per full week and one more inside a started week, so Monday, day 1, is 0
    // and Friday, day 5, is 4. Saturday 6, Sunday 7 and Monday 8 all give 5; the holiday flag
    // tells the weekend from the Monday.
    const std::int64_t number = d - (2 * (d / 7) + (w != 0 ? 1 : 0));
    const Value value = x.isInt() ? Value::ofInt(number) : add(Value::ofInt(number), subtract(x, Value::ofInt(d)));
    return {value, w == 0 || w == 6};
}

Value fromBusinessDay(const Value& b) {
    const std::int64_t q = floorInt(b);
    const Value f = subtract(b, Value::ofInt(q));
    if (q < 0) fail("arguments");
    // Below the limit checked next, so no overflow.
    if (q / 5 > lastBusinessDate) fail("arguments");
    // Stretches five-day weeks back to seven: 4 gives day 5, a Friday, and 5 gives day 8, the next
    // Monday. A weekend day therefore comes back as the Monday after it.
    const std::int64_t day = 7 * (q / 5) + (q % 5) + 1;
    if (day < 1 || day > lastBusinessDate) fail("arguments");
    return Value::ofDate(add(Value::ofInt(day), f));
}

std::int64_t zoneOffset(std::u16string_view zone) {
    // This constructor refers to the caller's characters without copying them; false says that no
    // terminator need follow the view.
    const icu::UnicodeString id(false, zone.data(), static_cast<int32_t>(zone.size()));
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(id));
    const UDate now = ucal_getNow();
    UErrorCode status = U_ZERO_ERROR;
    const bool inDaylight = tz->inDaylightTime(now, status);
    if (U_FAILURE(status)) fail("arguments");
    if (inDaylight || tz->useDaylightTime()) fail("daylight saving time");
    std::int32_t raw = 0, dst = 0;
    tz->getOffset(now, false, raw, dst, status);
    if (U_FAILURE(status)) fail("arguments");
    // ICU reports milliseconds east of Greenwich, hence the sign change: 19800000 for India gives
    // -19800.
    return -(std::int64_t(raw) + dst) / 1000;
}

} // namespace quivane::Calc
