#include "OrgCore/Semantic/TableModel.h"

#include <algorithm>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Semantic/ModelText.h"

namespace quivane {

using namespace ModelText;

namespace {

bool isCell(const GreenNode::Child& c) { return c.isNode() && c.kind == SyntaxKind::tableCell; }

// Calls f(row, kind) for every row line of a table; a row without a cell is
// a rule when its text starts with "|-", else a row of no cells.
template <typename F>
void eachRow(const GreenNode& table, F&& f) {
    for (const auto child : table.children()) {
        if (!child.isNode() || child.kind != SyntaxKind::tableRow) continue;
        const GreenNode& row = *child.node;
        bool anyCell = false;
        for (const auto cell : row.children()) anyCell = anyCell || isCell(cell);
        if (anyCell) {
            f(row, TableModel::Row::Kind::cells);
        } else {
            const NodeText text(row);
            f(row, startsWith(trimBlanks(text.view()), u"|-") ? TableModel::Row::Kind::rule
                                                               : TableModel::Row::Kind::cells);
        }
    }
}

// Calls f(text) with the trimmed text of each cell of a row.
template <typename F>
void eachCell(const GreenNode& row, F&& f) {
    for (const auto cell : row.children()) {
        if (!isCell(cell)) continue;
        const NodeText text(*cell.node);
        f(trimBlanks(text.view()));
    }
}

} // namespace

TableModel::TableModel(const SyntaxNode& node, std::optional<std::int64_t> heading)
    : TableModel(*node.green(), node.offset(), heading) {}

TableModel::TableModel(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading)
    : range{offset, offset + node.length()}, heading(heading), node_(&node) {}

std::vector<TableModel::Row> TableModel::rows() const {
    std::vector<Row> out;
    if (!node_) return out;
    eachRow(*node_, [&](const GreenNode& row, Row::Kind kind) {
        if (kind == Row::Kind::rule) {
            out.push_back(Row::rule());
            return;
        }
        std::vector<std::u16string> cells;
        eachCell(row, [&](std::u16string_view cell) { cells.emplace_back(cell); });
        out.push_back(Row::ofCells(std::move(cells)));
    });
    return out;
}

std::vector<std::u16string> TableModel::formulas() const {
    std::vector<std::u16string> out;
    if (!node_) return out;
    for (const auto child : node_->children()) {
        if (!child.isNode() || child.kind != SyntaxKind::tableFormula) continue;
        const NodeText text(*child.node);
        out.emplace_back(trimBlanks(SettingsScanner::keywordValue(trimWhiteSpace(text.view()))));
    }
    return out;
}

std::vector<std::int64_t> TableModel::columnWidths() const {
    std::vector<std::int64_t> widths;
    if (!node_) return widths;
    eachRow(*node_, [&](const GreenNode& row, Row::Kind) {
        std::size_t i = 0;
        eachCell(row, [&](std::u16string_view cell) {
            if (i == widths.size()) widths.push_back(0);
            widths[i] = std::max(widths[i], displayWidth(cell));
            ++i;
        });
    });
    return widths;
}

std::int64_t TableModel::columnCount() const { return static_cast<std::int64_t>(columnWidths().size()); }

bool TableModel::operator==(const TableModel& other) const {
    if (range != other.range || heading != other.heading) return false;
    // One node gives one view; equal nodes too.
    if (node_.sameNode(other.node_) || (node_ && other.node_ && *node_ == *other.node_)) return true;
    return rows() == other.rows() && formulas() == other.formulas() && columnWidths() == other.columnWidths();
}

} // namespace quivane
