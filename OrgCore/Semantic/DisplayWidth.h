#pragma once

#include <cstdint>
#include <string_view>

namespace quivane {

// Widths in the cells of a fixed-pitch grid: wide East Asian characters and
// emoji count two cells, everything else one (control characters aside).

// The width of one character (one extended grapheme cluster): 0, 1 or 2.
// Only its first scalar decides, apart from a lone control character.
std::int64_t displayWidthOf(std::u16string_view character);

// The sum of the widths of the characters of a text.
std::int64_t displayWidth(std::u16string_view text);

} // namespace quivane
