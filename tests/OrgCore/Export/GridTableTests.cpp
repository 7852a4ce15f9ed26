#include <gtest/gtest.h>

#include "OrgCore/Export/GridTable.h"

using namespace quivane;

namespace {
std::vector<std::int64_t> rowsOf(const std::vector<TableEl::Cell>& cells) {
    std::vector<std::int64_t> out;
    for (const auto& c : cells)
        out.push_back(c.row);
    return out;
}
} // namespace

TEST(TableElCells, AGridGivesItsCellsWithSpansAndText) {
    const auto grid = TableEl::cells(u"+---+---+\n| a | b |\n+---+---+\n| c | d |\n+---+---+\n");
    ASSERT_TRUE(grid);
    EXPECT_EQ(rowsOf(*grid), (std::vector<std::int64_t>{0, 0, 2, 2}));
    EXPECT_EQ((*grid)[3], (TableEl::Cell{2, {u"d"}, 1, 1}));

    // The inner corner of the top row stands only on the lines below it.
    const auto wide = TableEl::cells(u"+-------+\n| wide  |\n+---+---+\n| c | d |\n+---+---+\n");
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[0], (TableEl::Cell{0, {u"wide"}, 2, 1}));

    // A cell over two rows keeps the middle border's columns inside it.
    const auto tall = TableEl::cells(u"+---+---+\n| a | b |\n+   +---+\n| x | d |\n+---+---+\n");
    ASSERT_TRUE(tall);
    EXPECT_EQ((*tall)[0], (TableEl::Cell{0, {u"a", u"", u"x"}, 1, 2}));
    EXPECT_EQ(rowsOf(*tall), (std::vector<std::int64_t>{0, 0, 2}));
}

TEST(TableElCells, TheLinesArePreparedBeforeTheGridIsRead) {
    // Blank lines go, and the smallest indentation (two columns here, from
    // the last line) comes off every line: removing four would cut that line.
    const auto grid = TableEl::cells(u"    +----+---+\n\n  \t\n    | ab | c |\n  x +----+---+\n");
    ASSERT_TRUE(grid);
    EXPECT_EQ(*grid, (std::vector<TableEl::Cell>{{0, {u"ab"}, 1, 1}, {0, {u"c"}, 1, 1}}));
    // A line shorter than its cell is cut at its end; one ending before the
    // cell gives an empty text line.
    const auto cut = TableEl::cells(u"+----+-----+\n| ab | cd  |\n| e  | f\n|\n+----+-----+\n");
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)[0].lines, (std::vector<std::u16string>{u"ab", u"e", u""}));
    EXPECT_EQ((*cut)[1].lines, (std::vector<std::u16string>{u"cd", u"f", u""}));
    // Lines split at line feeds only: a CR is a character of its line.
    const auto cr = TableEl::cells(u"+---+\r\n| x |\r\n+---+\r\n");
    ASSERT_TRUE(cr);
    EXPECT_EQ((*cr)[0].lines, std::vector<std::u16string>{u"x"});
    EXPECT_EQ(GridTable::cells(u"+---+\n| x |\n+---+\n"), TableEl::cells(u"+---+\n| x |\n+---+\n"));
}

TEST(TableElCells, IncompleteDrawingsGiveNone) {
    const char16_t* cases[] = {
        u"+---+\n| a |\n",                // fewer than three lines
        u"just\nplain\ntext\n",           // no border line
        u"+---+---\n| a | b\n+---+---\n", // a corner without a right edge
        u"+---+\n+---+\n| a |\n+---+\n",  // two border lines on top of each other
        u"+---+\n| a |\n| a |\n",         // no bottom border
    };
    for (const auto* text : cases)
        EXPECT_FALSE(TableEl::cells(text)) << std::u16string_view(text).size();
}
