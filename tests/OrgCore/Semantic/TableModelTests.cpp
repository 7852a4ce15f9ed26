/*
 * Checks the rows, rules, formulas and column widths that a TableModel takes from a table's syntax
 * node. tableOf() parses text and models the first table in it, while the last test builds its
 * node by hand to reach a shape that parsing does not give.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/TableModel.h"
#include "tests/OrgCore/Semantic/ModelTestSupport.h"

using namespace quivane;
using quivane::testing::firstNode;
using quivane::testing::parseOrg;
using Row = TableModel::Row;

namespace {

TableModel tableOf(std::u16string_view text, std::optional<std::int64_t> heading = std::nullopt) {
    const auto tree = parseOrg(text);
    const auto node = firstNode(tree, SyntaxKind::table);
    EXPECT_TRUE(node.has_value());
    // Without a table the failure is recorded and an empty model returned, so the optional is not
    // dereferenced.
    return node ? TableModel(*node, heading) : TableModel();
}

} // namespace

TEST(TableModel, RowsRulesFormulasAndWidths) {
    const std::u16string text = u"intro\n| Name | Qty |\n|------+-----|\n| tea  |   2 | extra |\n| x |\n"
                                u"#+TBLFM: $2=$1*2::@2$1=3\n#+tblfm:   vsum(@I..@II)  \n";
    const auto t = tableOf(text, 4);
    // The table starts at 6, after the six units of the intro line, and its range includes the
    // formula lines.
    EXPECT_EQ(t.range, (TextRange{6, static_cast<std::int64_t>(text.size())}));
    EXPECT_EQ(t.heading, 4);
    const std::vector<Row> rows{Row::ofCells({u"Name", u"Qty"}), Row::rule(), Row::ofCells({u"tea", u"2", u"extra"}),
                                Row::ofCells({u"x"})};
    EXPECT_EQ(t.rows(), rows);
    // A formula line stays one entry, double colons included.
    EXPECT_EQ(t.formulas(), (std::vector<std::u16string>{u"$2=$1*2::@2$1=3", u"vsum(@I..@II)"}));
    // The longer row adds a column whose width starts from nothing.
    EXPECT_EQ(t.columnWidths(), (std::vector<std::int64_t>{4, 3, 5}));
    EXPECT_EQ(t.columnCount(), 3);
}

TEST(TableModel, EdgeCases) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<Row> rows;
        std::vector<std::int64_t> widths;
    };
    // Widths count display cells of trimmed text and follow the longest row: in the third case
    // column one takes 2 from "bb" and the empty third column stays at 0. Rules add no columns, so
    // a table of rules alone has no widths.
    const Case cases[] = {
        {"rules only", u"|---|\n|-+-|\n", {Row::rule(), Row::rule()}, {}},
        {"indented rule", u"  | a |\n  |---|\n", {Row::ofCells({u"a"}), Row::rule()}, {1}},
        {"blank and empty cells", u"| a ||   |\n| bb | c |\n", {Row::ofCells({u"a", u"", u""}), Row::ofCells({u"bb", u"c"})},
         {2, 1, 0}},
        {"wide characters count two", u"| 漢字 | é |\n", {Row::ofCells({u"漢字", u"é"})}, {4, 1}},
        {"width cookie is plain text", u"| <10> |\n", {Row::ofCells({u"<10>"})}, {4}},
        {"a row of a bare bar has no cells", u"|\n| a |\n", {Row::ofCells({}), Row::ofCells({u"a"})}, {1}},
    };
    for (const auto& c : cases) {
        const auto t = tableOf(c.text);
        EXPECT_EQ(t.rows(), c.rows) << c.name;
        EXPECT_EQ(t.columnWidths(), c.widths) << c.name;
    }
}

TEST(TableModel, FormulaWithoutColonIsEmpty) {
    // Built by hand: the parser only makes formula lines that have a colon.
    GreenBuilder b;
    // Starts and finishes must pair up: the first finish closes the formula line, the second the
    // table, and only then is the root taken.
    b.start(SyntaxKind::table);
    b.start(SyntaxKind::tableFormula);
    b.token(SyntaxKind::text, u"  #+TBLFM $1=2 ");
    b.token(SyntaxKind::newline, u"\n");
    b.finish();
    b.finish();
    const auto green = b.takeRoot();
    const TableModel t(SyntaxNode(green, 0), std::nullopt);
    // The line still yields an entry, an empty one, rather than being left out.
    EXPECT_EQ(t.formulas(), (std::vector<std::u16string>{u""}));
    EXPECT_TRUE(t.rows().empty());
}
