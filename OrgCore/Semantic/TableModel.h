#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Semantic/CompactRange.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The plain view of one Org table (kind `table`) that the document model
// keeps: trimmed cell texts or rules per row, the formula texts, and the
// widest cell of each column in grid cells.
//
// The model holds the table's green node, which the tree shares, and reads
// rows, formulas and widths from it when asked: a table of a million rows
// then costs the model a few bytes instead of a string per cell, and a key
// typed into it makes the model again without reading a row. Green nodes are
// immutable and position-free, so the view a model gives never changes.
struct TableModel {
    struct Row {
        enum class Kind { cells, rule };

        Kind kind = Kind::cells;
        std::vector<std::u16string> cells; // empty for a rule

        static Row rule() { return Row{Kind::rule, {}}; }
        static Row ofCells(std::vector<std::u16string> cells) { return Row{Kind::cells, std::move(cells)}; }

        bool operator==(const Row&) const = default;
    };

    CompactRange range;
    std::optional<std::int32_t> heading;

    TableModel() = default;
    // `node` is a node of kind `table`.
    TableModel(const SyntaxNode& node, std::optional<std::int64_t> heading);
    // The same from a green node at a document offset.
    TableModel(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading);

    // One entry per row line, in text order.
    std::vector<Row> rows() const;
    // One entry per formula line, in text order.
    std::vector<std::u16string> formulas() const;
    // For each column, the largest display width of a cell in it.
    std::vector<std::int64_t> columnWidths() const;
    std::int64_t columnCount() const;

    // By value: range, heading, rows, formulas and widths.
    bool operator==(const TableModel& other) const;

private:
    GreenNodePtr node_;
};

} // namespace quivane
