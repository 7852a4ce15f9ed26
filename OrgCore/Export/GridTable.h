#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// A table.el grid table ("+---+---+" rules, "|" walls) read into its cells.
namespace GridTable {

struct Cell {
    std::int64_t row = 0;
    std::vector<std::u16string> lines;
    std::int64_t colspan = 1;
    std::int64_t rowspan = 1;
    bool operator==(const Cell&) const = default;
};

// The cells in the order of `TableEl::rects`, with the text lines of each:
// blank lines dropped, the common indentation removed, lines split at line
// feeds only; none when the text is not a complete grid. `row` is the line
// of the cell's top border among those lines.
std::optional<std::vector<Cell>> cells(std::u16string_view text);

} // namespace GridTable

// The cells of a grid drawing as rectangles of its character grid, for the
// commands that move between cells.
namespace TableEl {

// One character (a grapheme cluster) per entry.
using CharRow = std::vector<std::u16string>;

struct Rect {
    std::int64_t top = 0;    // line of the cell's top border
    std::int64_t left = 0;   // column of its top-left "+"
    std::int64_t right = 0;  // column of its top-right "+"
    std::int64_t bottom = 0; // line of its bottom border
    bool operator==(const Rect&) const = default;
};

struct CellRect {
    Rect rect;
    std::int64_t colspan = 1;
    std::int64_t rowspan = 1;
    bool operator==(const CellRect&) const = default;
};

// The cells by top border, then left column; nothing when the lines are
// fewer than three or do not close every cell they open.
std::optional<std::vector<CellRect>> rects(const std::vector<CharRow>& lines);

// A text split into grapheme clusters.
CharRow characters(std::u16string_view text);

using Cell = GridTable::Cell;
// The grid's cells with their text; the same reading as `GridTable::cells`.
std::optional<std::vector<Cell>> cells(std::u16string_view text);

} // namespace TableEl
} // namespace quivane
