/*
 * Reads the system clock and the process's default time zone, the latter through ICU, for commands
 * that work with dates.
 */
#include "OrgCore/Commands/CommandTime.h"

#include <memory>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quivane {

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    Calendar calendar;
    // Without a zone or with an empty ID, the default UTC stays.
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        if (!id.isEmpty()) calendar.timeZone.assign(id.getBuffer(), static_cast<size_t>(id.length()));
    }
    return calendar;
}

} // namespace quivane
