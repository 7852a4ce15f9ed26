/*
 * Gives the capture tests a fixed moment, a fixed time zone and a capture context with empty text,
 * so that expected dates don't depend on when or where they run.
 */
#pragma once

#include <string>
#include <string_view>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::CaptureTesting {

inline std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

// Monday 6 May 2024, 09:30:15 in Berlin (07:30:15 UTC).
inline CalendarContext berlin() {
    // Dereferenced unchecked, so the tests need the zone data for Europe/Berlin.
    return *CalendarContext::inZone(u"Europe/Berlin");
}
inline Instant fixedNow() {
    // The calendar call takes hours and minutes, so the seconds are added afterwards.
    return *berlin().instant(2024, 5, 6, 9, 30) + std::chrono::seconds(15);
}

inline CaptureContext context() {
    return CaptureContext(fixedNow(), berlin(), u"", u"", u"", u"", u"", u"", u"", {}, {}, -77);
}

} // namespace quivane::CaptureTesting
