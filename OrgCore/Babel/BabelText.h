#pragma once

// Small text rules every code-block part shares: trimming, splitting, and the
// one normal form of number texts.

#include "OrgCore/Compute/BabelJob.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::Babel {

// Trimmed of white space and line ends (the Unicode property).
std::u16string trimWhite(std::u16string_view text);
// Words separated by runs of white space; no empty words.
std::vector<std::u16string> splitWhite(std::u16string_view text);
// Pieces between line feeds, empty ones kept.
std::vector<std::u16string> splitLines(std::u16string_view text);
std::u16string join(const std::vector<std::u16string>& pieces, std::u16string_view separator);

// The normal form of a number text, or nothing when the text is not a number.
std::optional<std::u16string> number(std::u16string_view text);
// Whole values below 1e16 with one decimal; others the shortest round trip.
std::u16string emacsFloat(double value);
// A table cell or list item: quotes taken off, a number in its normal form.
Cell cell(std::u16string_view text);

} // namespace quivane::Babel
