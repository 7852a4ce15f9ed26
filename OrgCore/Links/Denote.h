#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivane {
namespace Denote {

// The Denote identifier in the last component of a path: a leading
// "20240305T101500" followed by "--", "__", "==", "@@", "." or the end of the
// name; otherwise the text after the first "@@" up to the next of those
// separators or the end. Nothing when the name carries neither, or when the
// text after "@@" is empty.
std::optional<std::u16string> identifier(std::u16string_view path);

} // namespace Denote
} // namespace quivane
