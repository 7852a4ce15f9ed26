/*
 * Checks the commands for table.el grids, whose cells are framed by borders of +, - and | and may
 * span several rows or columns. A fixture string carries the caret as a mark; the helpers take the
 * mark out, build an edit context on what remains, run one command and give back the edited text
 * with the mark at the new selection, or the failure message. One string comparison thus covers
 * text and caret together. The geometry of merged cells is tested directly, apart from the
 * commands.
 */
#include <gtest/gtest.h>

#include "../CommandTesting.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Tables/TableElCommands.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Grid fixtures mark the caret with "▮", since "|" draws the grid.
constexpr char16_t caret = u'\u25AE';

// The mark is a single UTF-16 unit, so its index is already the right offset once that unit is
// erased. A fixture without a mark puts the point at 0.
EditContext gridContext(std::u16string_view fixture) {
    std::u16string text(fixture);
    std::int64_t point = 0;
    if (auto at = text.find(caret); at != std::u16string::npos) {
        point = static_cast<std::int64_t>(at);
        text.erase(at, 1);
    }
    auto shared = std::make_shared<const std::u16string>(text);
    return EditContext(1, shared, parseDocument(text), {TextRange{point, point}}, fixedNow(),
                       CalendarContext::utc(), {}, {}, EditingOptions::org());
}

// The selection counts in the edited text, so the mark goes back in only after the edits are
// applied. A command run through here must either fail or give an edit result that has a
// selection.
std::string run(const OrgCommand& command, std::u16string_view fixture) {
    const auto context = gridContext(fixture);
    const auto step = command.run(context);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    const auto* result = step.editResult();
    std::u16string text = applyEdits(context.text(), result->edits);
    text.insert(static_cast<size_t>(result->selection->front().start), 1, caret);
    return utf8(text);
}

// A first row whose second cell spans two columns, and a first column whose
// second cell spans two rows.
const std::u16string spanning = u"+-----+---+---+\n"
                                u"| a   | b     |\n"
                                u"+-----+---+---+\n"
                                u"| c   | d | e |\n"
                                u"|     +---+---+\n"
                                u"|     | f     |\n"
                                u"+-----+-------+\n";

// The caret goes before the first match of `before`, which must occur in the text. A leading blank
// matters: "d |" puts the caret on the letter, " d |" directly behind the cell's left bar, where
// the cell moves land.
std::u16string withCaretAt(std::u16string_view text, std::u16string_view before) {
    std::u16string out(text);
    out.insert(out.find(before), 1, caret);
    return out;
}

TEST(TableElRects, SpanningCells) {
    std::vector<TableEl::CharRow> rows;
    // Each row must end in a line feed: without the last one, `end + 1` would wrap to 0 and the
    // loop would start over.
    for (size_t start = 0; start < spanning.size();) {
        const size_t end = spanning.find(u'\n', start);
        rows.push_back(TableEl::characters(std::u16string_view(spanning).substr(start, end - start)));
        start = end + 1;
    }
    using C = TableEl::CellRect;
    EXPECT_EQ(TableEl::rects(rows), (std::vector<C>{{{0, 0, 6, 2}, 1, 1},
                                                    {{0, 6, 14, 2}, 2, 1},
                                                    {{2, 0, 6, 6}, 1, 2},
                                                    {{2, 6, 10, 4}, 1, 1},
                                                    {{2, 10, 14, 4}, 1, 1},
                                                    {{4, 6, 14, 6}, 2, 1}}));
    EXPECT_EQ(TableEl::rects({rows[0], rows[1]}), std::nullopt);
    // A corner whose cell is never closed on the right spoils the whole grid.
    EXPECT_EQ(TableEl::rects({TableEl::characters(u"+---+--"), TableEl::characters(u"| a | b"),
                              TableEl::characters(u"+---+--")}),
              std::nullopt);
    // Borders alone hold no cell: there must be a text line between two of them.
    EXPECT_EQ(TableEl::rects({TableEl::characters(u"+---+"), TableEl::characters(u"+---+"),
                              TableEl::characters(u"+---+")}),
              std::nullopt);
}

TEST(TableElAlign, ColumnsAsWideAsTheirWidestEntry) {
    // Bars need not line up with the borders beforehand, and the first line's indent is used for
    // the whole table. Blanks at the end of an entry don't count: " abcdefg" gives 8 dashes. Width
    // is counted in characters, not screen columns, so " 日本" needs only 3.
    EXPECT_EQ(run(TableElAlign(), u"Text\n"
                                  u"  +-----+---+\n"
                                  u"  | ab | ▮c |\n"
                                  u"  +-----+---+\n"
                                  u"    | abcdefg   | 日本 |\n"
                                  u"  +-----+---+\n"
                                  u"\n"
                                  u"after\n"),
              "Text\n"
              "  +--------+---+\n"
              "  | ab     | ▮c |\n"
              "  +--------+---+\n"
              "  | abcdefg| 日本|\n"
              "  +--------+---+\n"
              "\n"
              "after\n");
    // The caret keeps its offset inside its cell as far as the cell is wide.
    EXPECT_EQ(run(TableElAlign(), u"+--+\n| abcdef▮ |\n+--+\n| x|\n+--+\n"),
              "+-------+\n| abcdef▮|\n+-------+\n| x     |\n+-------+\n");
    EXPECT_EQ(run(TableElAlign(), withCaretAt(spanning, u"d |")),
              "failed: Can't align a table.el table with merged cells");
    EXPECT_EQ(run(TableElAlign(), u"▮Text\n"), "failed: Not in a table.el table");
    // Blanks inside an entry are kept, so " a  b" widens the column from 3 to 5.
    EXPECT_EQ(run(TableElAlign(), u"+---+\n| ▮a  b |\n+---+\n"), "+-----+\n| ▮a  b|\n+-----+\n");
}

TEST(TableElAlign, LineEndsStayAsTheyAre) {
    EXPECT_EQ(run(TableElAlign(), u"+-+\r\n| ▮abc |\r\n+-+\r\nafter"),
              "+----+\r\n| ▮abc|\r\n+----+\r\nafter");
}

// Cells follow each other by top line, then left column: a, b, c, d, e, f. The grid has merged
// cells, which aligning refuses, yet a move still succeeds and leaves the text as it is.
TEST(TableElMoveCell, ThroughMergedCellsWithWrapAround) {
    const TableElMoveCell next(true), previous(false);
    EXPECT_EQ(run(next, withCaretAt(spanning, u"c   |")), utf8(withCaretAt(spanning, u" d |")));
    EXPECT_EQ(run(next, withCaretAt(spanning, u"f ")), utf8(withCaretAt(spanning, u" a ")));
    EXPECT_EQ(run(previous, withCaretAt(spanning, u"a ")), utf8(withCaretAt(spanning, u" f ")));
    EXPECT_EQ(run(previous, withCaretAt(spanning, u"e |")), utf8(withCaretAt(spanning, u" d |")));
    // From the top border: the first cell forward, the last one backward.
    std::u16string onBorder = spanning;
    // Offset 3 lies within the top border, so the caret is in the table but in no cell.
    onBorder.insert(3, 1, caret);
    EXPECT_EQ(run(next, onBorder), utf8(withCaretAt(spanning, u" a ")));
    EXPECT_EQ(run(previous, onBorder), utf8(withCaretAt(spanning, u" f ")));
    EXPECT_EQ(run(next, u"+-+\n+-+\n▮"), "failed: Not in a table.el table");
}

TEST(TableElMoveCell, MovingAlsoAligns) {
    EXPECT_EQ(run(TableElMoveCell(true), u"+-+--+\n| ▮abc | d |\n+-+--+\n"),
              "+----+--+\n| abc|▮ d|\n+----+--+\n");
    EXPECT_EQ(Commands::command(u"org.table-el.next-cell")->title(), u"Next table.el Cell");
    EXPECT_EQ(Commands::command(u"org.table-el.align")->title(), u"Align table.el Table");
    EXPECT_TRUE(TableElAlign().applies(gridContext(u"+-+\n|▮a|\n+-+\n")));
    // Bars without a border line make an Org table, which these commands leave alone.
    EXPECT_FALSE(TableElAlign().applies(gridContext(u"▮| a |\n")));
}

} // namespace
