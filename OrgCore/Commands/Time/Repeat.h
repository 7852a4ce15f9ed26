#pragma once

// Repeating entries: when an entry with a repeater mark is done, it opens
// again and its repeating stamps move on by their intervals.

#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/StateLogging.h"

namespace quivane {

// From the opening bracket of an active stamp to the end of its repeater
// mark; group 1 the mark with its habit part.
extern const std::u16string_view repeatPattern;

// The most shifts one "++" stamp may take to reach the future.
inline constexpr int catchUpLimit = 100000;

// The first repeater mark of the current entry ("+1w", ".+2d/3d"). Point stays.
std::optional<std::u16string> repeatCookie(EmacsBuffer& buffer);

// Reopens the entry just marked `doneWord` when it repeats and moves every
// repeating stamp of it; the log request for the repeat, when repeats are
// logged. Throws EmacsBuffer::UserError when a stamp cannot be repeated.
std::optional<LogSetup> autoRepeat(EmacsBuffer& buffer, const std::u16string& doneWord,
                                   const std::optional<std::u16string>& previous, const LogSettings& log);

} // namespace quivane
