#pragma once

#include <cstdint>
#include <string_view>

namespace quivane {

// The width in cells of a fixed-pitch grid of one character (an extended
// grapheme cluster): 0 when empty; 2 when its first scalar has emoji
// presentation, is an East Asian wide or full-width character, or is a control
// character standing alone (tab and line feed excluded); 1 otherwise.
std::int64_t displayWidthOf(std::u16string_view character);

// The sum of the widths of the characters of a text; no tab expansion.
std::int64_t displayWidth(std::u16string_view text);

} // namespace quivane
