#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// Applies edits that all refer to `text` (not to each other's results) and do
// not overlap, in any order. Throws std::out_of_range for a range outside the
// text and std::invalid_argument for reversed or overlapping ranges.
std::u16string applyEdits(std::u16string_view text, std::vector<TextEdit> edits);

} // namespace quivane
