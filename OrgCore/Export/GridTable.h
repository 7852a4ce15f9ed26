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

// The cells in reading order; none when the text is not a valid grid.
std::optional<std::vector<Cell>> cells(std::u16string_view text);

} // namespace GridTable
} // namespace quivane
