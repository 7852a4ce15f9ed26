#pragma once

// Which columns of which tables a document shows shrunk, with the segments
// that draw them. The editor keeps one value per open document: it fills it
// when the file opens, changes it with the shrink, expand and column-width
// commands, and carries it through every edit.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Commands/Tables/TableShrink.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

struct ShrunkColumns {
    using Text = std::shared_ptr<const std::u16string>;
    using Columns = std::map<std::int64_t, std::vector<TableShrink::Segment>>;

    // Table start → shrunk column → its segments. A table with no shrunk
    // column has no entry.
    std::map<std::int64_t, Columns> tables;

    // The decision of one column-width command.
    struct Set {
        std::vector<std::int64_t> columns; // exactly these shrunk; none expands all
        TextRange table;
        bool operator==(const Set&) const = default;
    };
    struct Ask {
        TextRange table;
        std::vector<std::int64_t> current; // the table's shrunk columns
        std::int64_t max = 0;              // the largest column the answer may name
        bool operator==(const Ask&) const = default;
    };
    struct NotInTable {
        bool operator==(const NotInTable&) const = default;
    };
    using Change = std::variant<Set, Ask, NotInTable>;

    bool isEmpty() const { return tables.empty(); }
    // Every segment of every shrunk column; the order carries no meaning.
    std::vector<TableShrink::Segment> segments() const;
    // The shrunk columns of the table starting there, ascending.
    std::vector<std::int64_t> columns(std::int64_t tableStart) const;

    // Makes exactly these columns (sorted, without repeats) of the table shrunk.
    void set(const std::vector<std::int64_t>& columns, TextRange table, std::u16string_view text);

    // With the start-up word "shrink", every table's cookie columns.
    static ShrunkColumns startup(const OrgTree& tree);

    // "org.table.shrink" shrinks the cookie columns, "org.table.expand"
    // expands all, any other command toggles the column at the position, or
    // asks for columns where the position is in no column.
    Change change(std::u16string_view commandId, std::int64_t position, const Text& text) const;

    // The symmetric difference, ascending.
    static std::vector<std::int64_t> toggled(const std::vector<std::int64_t>& current,
                                             const std::vector<std::int64_t>& toggle);

    // Follows one edit (`text` is the text after it): typing into a shrunk
    // cell expands that column, a command's edit keeps every column and only
    // recomputes segments. Returns the table ranges to draw again.
    std::vector<TextRange> map(const TextEdit& edit, const Text& text, bool command);

    bool operator==(const ShrunkColumns&) const = default;
};

} // namespace quivane
