#include "OrgApp/Shell/DatePicker.h"

#include <cstdio>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

namespace quivane::DatePicker {

namespace {

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string fromICU(const icu::UnicodeString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length()));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
    static constexpr std::int64_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[(month - 1) % 12];
}

std::int64_t weekday(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t days = daysFromCivil(year, month, day);
    // 1970-01-01 was a Thursday (5).
    return ((days % 7 + 7) % 7 + 4) % 7 + 1;
}

std::u16string stamp(const ReadDate::Answer& reading, const CalendarContext& calendar, bool inactive) {
    const std::optional<DateComponents> date = reading.components(calendar);
    if (!date) {
        return {};
    }
    static constexpr const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %s", static_cast<long long>(date->year),
                  static_cast<long long>(date->month), static_cast<long long>(date->day),
                  names[(weekday(date->year, date->month, date->day) - 1) % 7]);
    std::u16string result = ascii(text);
    if (reading.timeGiven) {
        std::snprintf(text, sizeof text, " %02lld:%02lld", static_cast<long long>(date->hour),
                      static_cast<long long>(date->minute));
        result += ascii(text);
        if (reading.endTime) {
            result += u"-" + *reading.endTime;
        }
    }
    return inactive ? u"[" + result + u"]" : u"<" + result + u">";
}

std::u16string answerFor(std::int64_t year, std::int64_t month, std::int64_t day, const ReadDate::Answer& keeping) {
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    std::u16string result = ascii(text);
    if (keeping.timeGiven) {
        std::snprintf(text, sizeof text, " %02lld:%02lld", static_cast<long long>(keeping.hour),
                      static_cast<long long>(keeping.minute));
        result += ascii(text);
        if (keeping.endTime) {
            result += u"-" + *keeping.endTime;
        }
    }
    return result;
}

std::u16string shifted(std::u16string_view text, const Prompt::DateRead& read, std::int64_t days, Instant now,
                       const CalendarContext& calendar) {
    const ReadDate::Answer reading = ReadDate::read(text, read.defaultDate, now, calendar);
    const std::optional<DateComponents> date = reading.components(calendar);
    if (!date) {
        return std::u16string(text);
    }
    // Noon keeps a clock change from moving the day.
    const std::optional<Instant> moved = calendar.instant(date->year, date->month, date->day + days, 12, 0);
    if (!moved) {
        return std::u16string(text);
    }
    const DateComponents target = calendar.components(*moved);
    ReadDate::Answer keeping = reading;
    keeping.hour = date->hour;
    keeping.minute = date->minute;
    return answerFor(target.year, target.month, target.day, keeping);
}

std::vector<Week> weeks(std::int64_t year, std::int64_t month, std::int64_t firstWeekday) {
    const std::int64_t leading = (weekday(year, month, 1) - firstWeekday + 7) % 7;
    const std::int64_t count = daysInMonth(year, month);
    std::vector<std::optional<std::int64_t>> cells(static_cast<std::size_t>(leading));
    for (std::int64_t day = 1; day <= count; ++day) {
        cells.emplace_back(day);
    }
    while (cells.size() % 7 != 0) {
        cells.emplace_back();
    }
    std::vector<Week> rows;
    for (std::size_t at = 0; at < cells.size(); at += 7) {
        Week week;
        std::copy(cells.begin() + static_cast<std::ptrdiff_t>(at), cells.begin() + static_cast<std::ptrdiff_t>(at + 7),
                  week.begin());
        rows.push_back(week);
    }
    return rows;
}

std::int64_t firstWeekday(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !calendar) {
        return 1;
    }
    return calendar->getFirstDayOfWeek(status);
}

std::vector<std::u16string> weekdaySymbols(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), status);
    std::vector<std::u16string> sundayFirst;
    if (U_SUCCESS(status)) {
        std::int32_t count = 0;
        const icu::UnicodeString* names =
            symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
        // ICU's list starts with an empty entry so that Sunday is at 1.
        for (std::int32_t index = 1; index < count && sundayFirst.size() < 7; ++index) {
            sundayFirst.push_back(fromICU(names[index]));
        }
    }
    if (sundayFirst.size() != 7) {
        sundayFirst = {u"S", u"M", u"T", u"W", u"T", u"F", u"S"};
    }
    const std::size_t first = static_cast<std::size_t>(firstWeekday(locale) - 1) % 7;
    std::vector<std::u16string> result(sundayFirst.begin() + static_cast<std::ptrdiff_t>(first), sundayFirst.end());
    result.insert(result.end(), sundayFirst.begin(), sundayFirst.begin() + static_cast<std::ptrdiff_t>(first));
    return result;
}

std::u16string monthTitle(std::int64_t year, std::int64_t month, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"LLLL y"), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) {
        return {};
    }
    format.setTimeZone(*icu::TimeZone::getGMT());
    const std::int64_t days = daysFromCivil(year, month, 1);
    icu::UnicodeString text;
    format.format(static_cast<UDate>(days) * 86400000.0 + 43200000.0, text);
    return fromICU(text);
}

} // namespace quivane::DatePicker
