/*
 * Turns day numbers, instants and habit cells into the texts an agenda shows. Names and clock
 * style come from ICU for a locale passed in as a string, which locale() can supply from the
 * environment. Day numbers are formatted at noon in GMT, while instants are read through the
 * calendar given. Where ICU reports an error, the result is an empty text, no text or the plain
 * 24-hour time.
 */
#include "Quivane/Agenda/AgendaTexts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Agenda/AgendaRow.h"

namespace quivane::AgendaTexts {

namespace {

std::u16string fromICU(const icu::UnicodeString& s) {
    // Takes the length from ICU, as the buffer need not end in a zero.
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), std::size_t(s.length()));
}

// Two digits are a minimum: 7 and 5 give "07:05", while a larger number keeps its digits. The
// casts match %lld on platforms where int64_t is a long.
std::u16string twoDigits(std::int64_t a, std::int64_t b) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(a),
                  static_cast<long long>(b));
    return utf8ToUtf16(buffer);
}

} // namespace

std::string locale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so the next one is asked.
        if (!value || !*value) continue;
        std::string text(value);
        // Without either character find_first_of gives npos and the whole text stays. "C.UTF-8"
        // becomes "C" and so ends as "en_US"; LC_ALL=C settles it that way even when LANG names
        // another locale.
        text = text.substr(0, text.find_first_of(".@"));
        if (text == "C" || text == "POSIX") return "en_US";
        return text;
    }
    return "en_US";
}

std::optional<std::u16string> relativeName(std::int64_t day, std::int64_t today) {
    switch (day - today) {
    case -1:
        return AgendaText::localized(u"Yesterday");
    case 0:
        return AgendaText::localized(u"Today");
    case 1:
        return AgendaText::localized(u"Tomorrow");
    default:
        return std::nullopt;
    }
}

std::u16string dateText(std::int64_t day, std::int64_t today, const std::string& locale) {
    const Days::Date date = Days::date(day);
    const bool sameYear = date.year == Days::date(today).year;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.c_str());
    icu::SimpleDateFormat format(icu::UnicodeString(sameYear ? u"EEEE d MMMM" : u"EEEE d MMMM yyyy"), where,
                                 status);
    // The day's noon in UTC names the same calendar day in every zone.
    format.setTimeZone(*icu::TimeZone::getGMT());
    if (U_FAILURE(status)) return u"";
    // ICU takes milliseconds since the start of 1970 in UTC. Day 719163 gives 43200 * 1000, noon
    // on 1 January 1970, and each later day adds 86400 seconds.
    const double millis = double((day - 719163) * 86400 + 43200) * 1000;
    icu::UnicodeString out;
    format.format(millis, out);
    return fromICU(out);
}

std::u16string dayText(std::int64_t day, std::u16string_view pattern, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // Passes the size along, since a string_view need not end in a zero.
    icu::SimpleDateFormat format(icu::UnicodeString(pattern.data(), int32_t(pattern.size())),
                                 icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) return u"";
    // The day's noon in UTC names the same calendar day in every zone.
    format.setTimeZone(*icu::TimeZone::getGMT());
    const double millis = double((day - 719163) * 86400 + 43200) * 1000;
    icu::UnicodeString out;
    format.format(millis, out);
    return fromICU(out);
}

// Splits an hour * 100 + minute number: 1430 gives 14 and 30, so "14:30".
std::u16string gridLabel(std::int64_t time) {
    return twoDigits(time / 100, time % 100);
}

// Fit for comparing times but not for subtracting them: 09:59 is 959 and 10:00 is 1000, one minute
// but 41 apart.
std::int64_t hhmm(Instant now, const CalendarContext& calendar) {
    const DateComponents c = calendar.components(now);
    return c.hour * 100 + c.minute;
}

std::u16string nowLabel(Instant now, const CalendarContext& calendar, const std::string& locale) {
    const DateComponents c = calendar.components(now);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    // Stays the 24-hour value if ICU fails below or the locale counts hours from 0 to 23.
    std::int64_t hour = c.hour;
    if (U_SUCCESS(status)) {
        const UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
        if (U_SUCCESS(status)) {
            // Midnight and 14:00 become 12 and 2 in the 12-hour cycle, 0 and 2 in the 11-hour one,
            // and 24 and 14 in the 24-hour one.
            if (cycle == UDAT_HOUR_CYCLE_12)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            else if (cycle == UDAT_HOUR_CYCLE_11)
                hour = hour % 12;
            else if (cycle == UDAT_HOUR_CYCLE_24)
                hour = hour == 0 ? 24 : hour;
        }
    }
    return twoDigits(hour, c.minute);
}

std::optional<std::u16string> reminderStatus(bool remindersOn, bool canNotify,
                                             const std::optional<Instant>& scheduledThrough,
                                             const CalendarContext& calendar, const std::string& locale) {
    if (!remindersOn) return std::nullopt;
    // Comes before the check of scheduledThrough, so the notice shows even when nothing is
    // scheduled.
    if (!canNotify) return u"Notifications are off: the desktop has no notification service.";
    if (!scheduledThrough) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status)) return std::nullopt;
    // The j asks for the locale's preferred hour format. A failure here stays in status, which the
    // formatter's constructor leaves set, so the one check after it covers both.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEdMMMjmm"), status);
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::u16string zone = calendar.zoneID();
    // createTimeZone returns a new object that adoptTimeZone takes over; an ID that ICU does not
    // know gives a zone that behaves as GMT.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(zone.data(), int32_t(zone.size()))));
    icu::UnicodeString out;
    // ICU reads this number as milliseconds, so Instant has to count in them.
    format.format(double(scheduledThrough->time_since_epoch().count()), out);
    return u"Reminders are set through " + fromICU(out) + u".";
}

std::u16string habitLabel(const Habit::Cell& cell) {
    const Days::Date d = Days::date(cell.day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(d.year),
                  static_cast<long long>(d.month), static_cast<long long>(d.day));
    std::u16string out = utf8ToUtf16(buffer);
    // The glyph alone decides whether a day is done, here and in habitSummary.
    if (cell.glyph == u'*') out += u" DONE";
    return out;
}

std::u16string habitSummary(const std::vector<Habit::Cell>& cells) {
    std::int64_t done = 0;
    for (const Habit::Cell& c : cells)
        if (c.glyph == u'*') ++done;
    // The total is the constant precedingDays, whatever the number of cells; with no cells the
    // text starts with a count of 0.
    return AgendaText::localized(u"Done ") + utf8ToUtf16(std::to_string(done)) + u" of the last " +
           utf8ToUtf16(std::to_string(Habit::precedingDays)) + u" days";
}

} // namespace quivane::AgendaTexts
