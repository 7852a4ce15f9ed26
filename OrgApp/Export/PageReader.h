#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrgApp/Export/AttributedText.h"

namespace quivane {

// Reads an exported HTML page into attributed text in one pass over it (a
// long page in stretches side by side, see readInPieces), the way a
// browser's reading view would lay it out: block elements become
// paragraphs (with their spacing, indents and alignment), inline elements
// character attributes, list items get their markers, table cells the
// table, row and column they stand in, and <br> a line separator. The
// page's style elements and style attributes give colours, fonts and list
// markers (see PageStyle). Nothing is loaded: a picture is no text, and
// relative links resolve against `directory` when one is given.
//
// The time is linear in the page: nesting deeper than `maxDepth` elements
// is read as if the deeper start tags were not there.
namespace PageReader {

inline constexpr std::size_t maxDepth = 512;

AttributedText read(std::u16string_view html, const std::optional<std::u16string>& directory);

// The same text, a long page read in up to `pieces` stretches side by side
// on a few threads (read() cuts a page of some megabytes by itself). A
// stretch starts at a heading's start tag that begins a line, where a page's
// sections meet; it counts only if the stretch before it ends with the
// reader in the state the first heading found it in (the same open
// elements, no paragraph, list or table open, no style element read since),
// and from the first one that doesn't, the page is read on in one piece.
AttributedText readInPieces(std::u16string_view html, const std::optional<std::u16string>& directory,
                            std::size_t pieces);

} // namespace PageReader
} // namespace quivane
