/*
 * Builds the plain view of a table in one walk over the direct children of its green node. A row
 * child becomes trimmed cell texts or a rule, and a formula child becomes the text of its value.
 * Column widths are measured last, over the finished rows, because they need the trimmed cells.
 * The constructor that takes a syntax node passes its green node and offset to the other one,
 * which does the work.
 */
#include "OrgCore/Semantic/TableModel.h"

#include <algorithm>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Semantic/ModelText.h"

namespace quivane {

using namespace ModelText;

TableModel::TableModel(const SyntaxNode& node, std::optional<std::int64_t> heading)
    : TableModel(*node.green(), node.offset(), heading) {}

TableModel::TableModel(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading)
    : range{offset, offset + node.length()}, heading(heading) {
    // The rows and the cells of each are counted before they are read: a
    // model is kept as long as its document, and lists grown by doubling
    // would keep a third more room than they use on average.
    const auto countOf = [](const GreenNode& parent, SyntaxKind kind) {
        std::size_t n = 0;
        for (const auto c : parent.children())
            if (c.isNode() && c.kind == kind) ++n;
        return n;
    };
    rows.reserve(countOf(node, SyntaxKind::tableRow));
    std::size_t widest = 0;
    for (const auto child : node.children()) {
        if (!child.isNode()) continue;
        if (child.kind == SyntaxKind::tableRow) {
            std::vector<std::u16string> cells;
            const std::size_t cellCount = countOf(*child.node, SyntaxKind::tableCell);
            cells.reserve(cellCount);
            widest = std::max(widest, cellCount);
            bool anyCell = false;
            for (const auto cell : child.node->children()) {
                if (!cell.isNode() || cell.kind != SyntaxKind::tableCell) continue;
                anyCell = true;
                cells.emplace_back(trimBlanks(NodeText(*cell.node).view()));
            }
            if (anyCell) {
                rows.push_back(Row::ofCells(std::move(cells)));
            } else {
                // A row without cell nodes is told apart by its text: "|-" at its start after
                // trimming makes it a rule, anything else a row of zero cells, which adds nothing
                // to the widths.
                const NodeText text(*child.node);
                rows.push_back(startsWith(trimBlanks(text.view()), u"|-") ? Row::rule() : Row::ofCells({}));
            }
        } else if (child.kind == SyntaxKind::tableFormula) {
            const NodeText text(*child.node);
            formulas.emplace_back(trimBlanks(SettingsScanner::keywordValue(trimWhiteSpace(text.view()))));
        }
    }
    columnWidths.reserve(widest);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            // Rows may differ in length, so a column opens at width 0 when a row first reaches it.
            // Widths 3, 1 and then 2, 4, 5 give 3, 4, 5.
            if (i == columnWidths.size()) columnWidths.push_back(0);
            columnWidths[i] = std::max(columnWidths[i], displayWidth(row.cells[i]));
        }
    }
}

} // namespace quivane
