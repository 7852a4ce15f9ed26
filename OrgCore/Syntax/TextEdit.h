#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// One replacement in a text: `range` refers to the text the edit applies to,
// in UTF-16 code units.
struct TextEdit {
    TextRange range;
    std::u16string replacement;

    bool operator==(const TextEdit&) const = default;

    // The text with this edit applied. Throws std::out_of_range for a range
    // outside the text and std::invalid_argument for a reversed one.
    std::u16string apply(std::u16string_view text) const;

    // The edits that turn `from` into `to`: none when they are equal, else the
    // one replacement of the stretch between their longest common prefix and
    // suffix, with neither end falling inside a surrogate pair.
    static std::vector<TextEdit> between(std::u16string_view from, std::u16string_view to);
};

} // namespace quivane
