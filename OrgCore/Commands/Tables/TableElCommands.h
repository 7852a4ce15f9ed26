#pragma once

// table.el grid tables at the character level: the drawing around the caret,
// aligning a grid without merged cells so that every column is as wide as its
// widest entry, and moving to the next or previous cell (merged cells
// included). Columns count characters (grapheme clusters), not display
// widths. Lines keep their own endings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Export/GridTable.h"

namespace quivane {

// A position inside a drawing: a line and a column of characters after the
// common indentation.
struct TableElPosition {
    std::int64_t line = 0;
    std::int64_t column = 0;
    bool operator==(const TableElPosition&) const = default;
};

struct TableElDrawing {
    std::vector<std::int64_t> lineStarts;
    std::vector<TableEl::CharRow> rows; // without line ends and common indentation
    std::u16string indent;
    std::vector<std::u16string> endings; // each line's own ending ("" for the text's last line)

    // The drawing of the innermost table.el table holding the caret.
    static std::optional<TableElDrawing> around(std::u16string_view text, const OrgTree& tree,
                                                std::int64_t caret);
    static std::optional<TableElDrawing> around(const EditContext& context) {
        return around(context.text(), context.tree(), context.caret());
    }

    std::optional<TableElPosition> position(std::int64_t offset, std::u16string_view text) const;
    std::int64_t offset(TableElPosition position) const;
    // The end of the last line, before its ending.
    std::int64_t end() const;
};

namespace TableEl {

// The rows aligned; nothing for merged cells or an irregular grid.
std::optional<std::vector<CharRow>> aligned(const std::vector<CharRow>& rows);
// The start of the next or previous cell, wrapping around; nothing without cells.
std::optional<TableElPosition> move(const TableElDrawing& drawing, TableElPosition from, bool forward);

} // namespace TableEl

class TableElAlign final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.table-el.align"; }
    std::u16string title() const override { return u"Align table.el Table"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class TableElMoveCell final : public OrgCommand {
  public:
    explicit TableElMoveCell(bool forward) : forward_(forward) {}
    std::u16string id() const override {
        return forward_ ? u"org.table-el.next-cell" : u"org.table-el.previous-cell";
    }
    std::u16string title() const override {
        return forward_ ? u"Next table.el Cell" : u"Previous table.el Cell";
    }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

  private:
    bool forward_;
};

} // namespace quivane
