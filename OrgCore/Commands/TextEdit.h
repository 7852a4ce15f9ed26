#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// One replacement in a text: `range` refers to the text the edit applies to.
struct TextEdit {
    TextRange range;
    std::u16string replacement;

    bool operator==(const TextEdit&) const = default;

    // The edits that turn `from` into `to`: none when they are equal, else the
    // one replacement of the stretch between their longest common prefix and
    // suffix, with neither end falling inside a surrogate pair.
    static std::vector<TextEdit> between(std::u16string_view from, std::u16string_view to);
};

// Applies edits that all refer to `text` (not to each other's results) and do
// not overlap, in any order. Throws std::out_of_range for a range outside the
// text and std::invalid_argument for reversed or overlapping ranges.
std::u16string applyEdits(std::u16string_view text, std::vector<TextEdit> edits);

} // namespace quivane
