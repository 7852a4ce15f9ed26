/*
 * Converts between moments and wall-clock fields in one time zone through ICU, and fills numeric
 * date patterns from those fields. The factories find a zone and hand it to the private
 * constructor, which sets up one calendar as a prototype. Every computation then works on its own
 * clone of that prototype, so contexts that share it never see each other's field changes. Reading
 * fields goes from a moment through a clone to components, and the reverse path normalises its
 * arguments before ICU sees them.
 */
#include "OrgCore/Time/CalendarContext.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include "OrgCore/Support/Numbers.h"

namespace quivane {
namespace {

bool fitsInt32(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace

std::optional<CalendarContext> CalendarContext::inZone(std::u16string_view zoneID) {
    const icu::UnicodeString id(zoneID.data(), static_cast<int32_t>(zoneID.size()));
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString found;
    if (!zone || zone->getID(found) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return std::nullopt;
    return CalendarContext(std::move(zone));
}

CalendarContext CalendarContext::utc() {
    // ICU owns the zone getGMT returns, so the shared pointer gets a clone it may delete.
    return CalendarContext(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::getGMT()->clone()));
}

CalendarContext CalendarContext::systemZone() {
    std::shared_ptr<const icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    // The zone is looked up every time, so a change of TZ is seen at once;
    // the calendar made for it is kept while it stays: editors ask for one
    // on every key that runs a command.
    static std::mutex lock;
    // Read and replaced only under the lock; the copy returned is made before the guard lets go.
    static std::optional<CalendarContext> last;
    const std::lock_guard guard(lock);
    if (!last || !(*last->zone_ == *host)) last = CalendarContext(std::move(host));
    return *last;
}

std::u16string CalendarContext::zoneID() const {
    icu::UnicodeString id;
    zone_->getID(id);
    return std::u16string(id.getBuffer(), static_cast<size_t>(id.length()));
}

CalendarContext::CalendarContext(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone it is given, hence the clone. The concrete type is
    // needed for setGregorianChange, which icu::Calendar lacks.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone_->clone(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) std::abort(); // ICU data missing: no date works at all
    // Proleptic: the same rules for every year, as ISO 8601 and Org's
    // weekday names assume.
    calendar->setGregorianChange(U_DATE_MIN, status);
    calendar->setLenient(true);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    prototype_ = std::move(calendar);
}

std::unique_ptr<icu::Calendar> CalendarContext::makeCalendar() const {
    return std::unique_ptr<icu::Calendar>(prototype_->clone());
}

bool CalendarContext::sameDay(Instant a, Instant b) const {
    const DateComponents x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

DateComponents CalendarContext::components(Instant instant) const {
    auto calendar = makeCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(static_cast<UDate>(instant.time_since_epoch().count()), status);
    DateComponents c;
    // The extended year is signed and has a year 0 (1 BC), whereas UCAL_YEAR would need the era
    // beside it.
    c.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0.
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar->get(UCAL_MINUTE, status);
    c.second = calendar->get(UCAL_SECOND, status);
    c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

std::optional<Instant> CalendarContext::instant(std::int64_t year, std::int64_t month, std::int64_t day,
                                                std::int64_t hour, std::int64_t minute) const {
    // Normalise in 64 bits first, so that ICU's 32-bit fields only ever see
    // values inside the supported range.
    std::int64_t monthIndex = 0;
    if (__builtin_sub_overflow(month, 1, &monthIndex)) return std::nullopt;
    std::int64_t fullYear = 0;
    // Floor division carries months into years in both directions: month 0 has index -1, which
    // gives December of the year before.
    if (__builtin_add_overflow(year, floorDiv(monthIndex, 12), &fullYear)) return std::nullopt;
    if (std::llabs(fullYear) > maximumYear) return std::nullopt;

    const std::int64_t dayMinutes = 24 * 60;
    std::int64_t minutes = 0;
    if (__builtin_mul_overflow(floorMod(hour, 24), 60, &minutes)) return std::nullopt;
    // Whole days of hours and minutes move the day; the rest is the wall time.
    std::int64_t extraDays = floorDiv(hour, 24) + floorDiv(minute, dayMinutes);
    minutes += floorMod(minute, dayMinutes);
    // Hour 25 with minute -30 starts as 60 minutes and 1 - 1 = 0 extra days; adding 1410 makes
    // 1470, which carries one day and leaves 00:30.
    extraDays += minutes / dayMinutes;
    minutes %= dayMinutes;
    std::int64_t dayOffset = 0;
    if (__builtin_sub_overflow(day, 1, &dayOffset) ||
        __builtin_add_overflow(dayOffset, extraDays, &dayOffset))
        return std::nullopt;
    // The 32-bit test comes first, so llabs never meets the one value it cannot negate. The bound
    // is 80,000,000 days either way.
    if (!fitsInt32(dayOffset) || std::llabs(dayOffset) > maximumYear * 400) return std::nullopt;

    auto calendar = makeCalendar();
    // A clone carries the prototype's time, which would otherwise show through in fields not set
    // here.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(fullYear));
    calendar->set(UCAL_MONTH, static_cast<int32_t>(floorMod(monthIndex, 12)));
    // Day 1 exists in every month, so the days are added from there: 31 February 2023 is 1
    // February plus 30 days, 3 March.
    calendar->set(UCAL_DATE, 1);
    calendar->set(UCAL_HOUR_OF_DAY, 12); // any hour that exists on every day
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, static_cast<int32_t>(dayOffset), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Checked again because the days may have crossed the limit: 32 December 200000 falls in
    // 200001.
    const int32_t resultYear = calendar->get(UCAL_EXTENDED_YEAR, status);
    if (U_FAILURE(status) || std::abs(resultYear) > maximumYear) return std::nullopt;
    // The wall time is set only after the day is reached, so that skipped and repeated times are
    // resolved on the final date.
    calendar->set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(minutes / 60));
    calendar->set(UCAL_MINUTE, static_cast<int32_t>(minutes % 60));
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate time = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(time)) return std::nullopt;
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(time))));
}

std::u16string formatNumericDate(std::u16string_view pattern, const DateComponents& date) {
    std::u16string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        // Consuming the directive here keeps "%%Y" from being read twice: it gives "%Y", not a
        // percent sign and a year.
        const char16_t d = pattern[++i];
        switch (d) {
        case u'Y':
            out += decimalText(date.year, 4);
            break;
        case u'm':
            out += decimalText(date.month, 2);
            break;
        case u'd':
            out += decimalText(date.day, 2);
            break;
        case u'H':
            out += decimalText(date.hour, 2);
            break;
        case u'M':
            out += decimalText(date.minute, 2);
            break;
        case u'S':
            out += decimalText(date.second, 2);
            break;
        case u'%':
            out += u'%';
            break;
        default:
            out += u'%';
            out += d;
        }
    }
    return out;
}

} // namespace quivane
