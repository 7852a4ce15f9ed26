#include "OrgCore/Time/NextExistingTime.h"

#include <cmath>

#include <unicode/basictz.h>
#include <unicode/tztrans.h>

namespace quivane {

std::optional<Instant> nextExistingInstant(const CalendarContext& calendar, std::int64_t year,
                                           std::int64_t month, std::int64_t day, std::int64_t hour,
                                           std::int64_t minute) {
    const std::optional<Instant> read = calendar.instant(year, month, day, hour, minute);
    if (!read) return read;
    // A wall time that exists reads back as itself (hours and minutes past a
    // day carried over as the reading carries them).
    const std::int64_t dayMinutes = 24 * 60;
    const auto floorMod = [](std::int64_t a, std::int64_t b) { return ((a % b) + b) % b; };
    const std::int64_t wanted = floorMod(floorMod(hour, 24) * 60 + floorMod(minute, dayMinutes), dayMinutes);
    const DateComponents got = calendar.components(*read);
    if (got.hour * 60 + got.minute == wanted) return read;
    // A skipped one was read with the offset before the change, which puts it
    // past the change: the change itself is the next time that exists.
    const std::unique_ptr<icu::Calendar> cal = calendar.makeCalendar();
    const auto* zone = dynamic_cast<const icu::BasicTimeZone*>(&cal->getTimeZone());
    if (!zone) return read;
    icu::TimeZoneTransition change;
    const UDate at = static_cast<UDate>(read->time_since_epoch().count());
    if (!zone->getPreviousTransition(at, true, change)) return read;
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(change.getTime()))));
}

} // namespace quivane
