#pragma once

// Shrunk table columns, from the text alone: the table around a position,
// the column a position is in, the columns that carry width cookies
// ("<10>", "<r5>"), a typed column list, and the display segments that draw
// one column narrowed to its cookie's width with "…" where text is cut off.
// Nothing here edits text or keeps state; the presentation models keep which
// columns are shrunk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::TableShrink {

// A stretch of text not drawn, and what is drawn in its place.
struct Segment {
    TextRange range;
    std::u16string display;

    bool operator==(const Segment&) const = default;
};

// The widest cookie width honoured; a larger one is read as this many
// columns, so that a cookie in a file cannot make the display build huge
// strings.
inline constexpr std::int64_t maxCookieWidth = 1000;

// From the start of the table's first line to the start of the line after
// it, when the position's line is a table line inside a table element.
std::optional<TextRange> table(std::int64_t position, const std::shared_ptr<const std::u16string>& text);

// The column of the cell holding the position (1 for the first); nothing
// before the first bar of its line or behind the last one.
std::optional<std::int64_t> column(std::int64_t position, std::u16string_view text);

// The columns in which a cell of the table is a width cookie, ascending.
std::vector<std::int64_t> cookieColumns(TextRange table, std::u16string_view text);

// The columns a typed list names ("2-4 6-", "3 1", "-2"), ascending without
// repeats; `max` closes ranges open at the top, and no range reaches past it.
std::vector<std::int64_t> columns(std::u16string_view list, std::int64_t max);

// The segments that shrink one column of the table, its cells from the top.
std::vector<Segment> segments(TextRange table, std::int64_t column, std::u16string_view text);

// The segments of one cell [start, end) of a column `width` wide aligned by
// `align` ("l", "r" or "c"); `contents` is absent on a rule line.
std::vector<Segment> shrinkField(std::int64_t width, char16_t align, std::int64_t start, std::int64_t end,
                                 const std::optional<std::u16string>& contents, std::u16string_view text);

} // namespace quivane::TableShrink
