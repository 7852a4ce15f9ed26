#pragma once

#include <string>
#include <string_view>

namespace quivane {
namespace Links {

// The one display and matching form of a heading title: a leading
// "COMMENT" keyword dropped, statistics cookies ("[33%]", "[1/3]") and runs
// of spaces and tabs made single spaces, blanks trimmed at both ends.
std::u16string normalizedTitle(std::u16string_view title);

// The text with every bracket link "[[target][description]]" shown as its
// description, or as its target when it has none; other text unchanged.
std::u16string displayFormat(std::u16string_view text);

} // namespace Links
} // namespace quivane
