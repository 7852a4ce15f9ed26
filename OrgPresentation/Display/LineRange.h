#pragma once

// The one rule for where a line of the editor's text begins and ends, shared
// by every display model that walks lines: a line runs from the character
// after the previous terminator through its own terminator, which is a line
// feed, a carriage return, a carriage return and line feed together, U+0085,
// U+2028 or U+2029. The Qt editor must cut lines by the same rule.

#include <cstdint>
#include <string_view>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::Presentation {

constexpr bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// The end (after its terminator) of the line that starts at `start`.
std::int64_t lineEndFrom(std::u16string_view text, std::int64_t start);

// The line holding `offset` (clamped into the text), terminator included.
// At the end of a text that ends with a terminator it is the empty line there.
TextRange lineRange(std::u16string_view text, std::int64_t offset);

} // namespace quivane::Presentation
