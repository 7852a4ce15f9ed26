#pragma once

// Number reading and writing shared by the plot sources, all independent of
// the process locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Time/Timestamp.h"

namespace quivane::TablePlot::detail {

// The whole text as a double: an optional sign, decimal or exponent forms,
// hexadecimal floats, inf/infinity/nan in any case; no white space anywhere
// and nothing left over.
std::optional<double> readDouble(std::u16string_view text);

// printf formatting of one double ("%f", "%.2f", "%g") in the C locale.
std::u16string cFormat(const char* format, double value);

// The shortest decimal text that reads back as the same double.
std::u16string shortestText(double value);

// A double truncated to an integer; nothing when it is not finite or lies
// outside the 64-bit range.
std::optional<std::int64_t> truncated(double value);

// The start point of the timestamp inside a cell, when the stamp scanner
// reads the text the timestamp pattern matched completely.
std::optional<Timestamp::Point> cellTimestamp(std::u16string_view cell);
// The cell matches the number pattern as a whole.
bool isNumberCell(std::u16string_view cell);

} // namespace quivane::TablePlot::detail
