#pragma once

#include <cstdint>
#include <optional>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// The moment of a wall-clock date and time as `CalendarContext::instant`
// reads it, except that a wall time a clock change skips is the next time
// that exists (02:30 becomes 03:00 when clocks jump from 02:00 to 03:00): a
// time somebody is to meet at moves no further than the clock did.
std::optional<Instant> nextExistingInstant(const CalendarContext& calendar, std::int64_t year,
                                           std::int64_t month, std::int64_t day, std::int64_t hour,
                                           std::int64_t minute);

} // namespace quivane
