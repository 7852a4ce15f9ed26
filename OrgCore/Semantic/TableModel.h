#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The plain view of one Org table (kind `table`) that the document model
// keeps: trimmed cell texts or rules per row, the formula texts, and the
// widest cell of each column in grid cells.
struct TableModel {
    struct Row {
        enum class Kind { cells, rule };

        Kind kind = Kind::cells;
        std::vector<std::u16string> cells; // empty for a rule

        static Row rule() { return Row{Kind::rule, {}}; }
        static Row ofCells(std::vector<std::u16string> cells) { return Row{Kind::cells, std::move(cells)}; }

        bool operator==(const Row&) const = default;
    };

    TextRange range;
    std::optional<std::int64_t> heading;
    std::vector<Row> rows;
    std::vector<std::u16string> formulas;
    std::vector<std::int64_t> columnWidths;

    TableModel() = default;
    // `node` is a node of kind `table`.
    TableModel(const SyntaxNode& node, std::optional<std::int64_t> heading);
    // The same from a green node at a document offset.
    TableModel(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading);

    std::int64_t columnCount() const { return static_cast<std::int64_t>(columnWidths.size()); }

    bool operator==(const TableModel&) const = default;
};

} // namespace quivane
