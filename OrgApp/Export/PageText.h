#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgApp/Export/PageStyle.h"

namespace quivane {

// The texts the page reader makes out of an HTML page's own: a list item's
// marker from its list's marker style and number ("3.", "c.", "iii.",
// bullets), and a stretch of text or an attribute value with its character
// references decoded. Pure functions over their arguments.
namespace PageText {

// A unit that may stand in a tag's, an attribute's or a named reference's name.
inline bool isNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u':' || c == u'_';
}

// The marker an item numbered `number` shows in a list of `marker`s; none for
// an unset marker. A number the style cannot write (roman past 3,999, letters
// for zero or less) is written in digits.
std::u16string markerText(PageStyle::ListMarker marker, std::int64_t number);

// `raw` appended to `out` with its character references decoded; a malformed
// or unknown one stays as written.
void decodeInto(std::u16string& out, std::u16string_view raw);

} // namespace PageText
} // namespace quivane
