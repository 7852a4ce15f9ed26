#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane::ISODate {

// "2026-03-02T08:30:00Z": UTC, whole seconds (a fraction is dropped toward
// the past).
std::string format(Instant instant);
// That form, or one ending in "+hh:mm" or "-hh:mm" for the zone's offset;
// fractions of a second, other separators and out-of-range fields give nothing.
std::optional<Instant> parse(std::string_view text);

} // namespace quivane::ISODate
