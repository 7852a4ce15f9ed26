/*
 * Aligns table.el drawings, the grids drawn with +, - and |, and moves the caret from cell to cell
 * in them. TableElDrawing::around finds the drawing at the caret in the syntax tree and splits it
 * into a common indentation, rows of characters and line endings. The work is then done in rows
 * and columns, with position and offset translating from and to text offsets. alignedTable packs
 * the new grid into one edit, and the commands parse the edited text again to learn where the
 * caret belongs. A grid that can't be aligned is still moved through as it is drawn.
 */
#include "OrgCore/Commands/Tables/TableElCommands.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

using TableEl::CharRow;

// A line's content end and the end of its ending: LF, CR, CR LF, NEL, LS and
// PS end a line.
std::pair<std::int64_t, std::int64_t> lineAt(std::u16string_view text, std::int64_t start) {
    const auto n = static_cast<std::int64_t>(text.size());
    std::int64_t i = start;
    while (i < n) {
        const char16_t c = text[size_t(i)];
        if (c == u'\n' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029') return {i, i + 1};
        // CR LF is one ending of two units; taken apart, it would yield an extra empty line.
        if (c == u'\r') return {i, i + 1 < n && text[size_t(i + 1)] == u'\n' ? i + 2 : i + 1};
        ++i;
    }
    // The last line may have no ending, and then both values are the end of the text.
    return {n, n};
}

std::u16string joined(const CharRow& row, size_t from = 0, size_t to = SIZE_MAX) {
    std::u16string out;
    for (size_t i = from; i < std::min(to, row.size()); ++i)
        out += row[i];
    return out;
}

bool isDelimiter(const std::u16string& c) {
    return c == u"|" || c == u"+";
}

std::u16string_view trimmedWhite(std::u16string_view text) { return trimScalars(text, isWhiteSpaceScalar); }

// The caret is a row and a character column in the aligned grid, not an offset, since the new text
// hasn't been laid out in the document yet.
struct Aligned {
    TextEdit edit;
    TableElPosition caret;
};

// The one edit that aligns the drawing, and the caret's place in the result:
// the same cell, the same offset inside it as far as the cell is wide.
std::optional<Aligned> alignedTable(const TableElDrawing& drawing, std::u16string_view text,
                                    std::int64_t caret) {
    const auto rows = TableEl::aligned(drawing.rows);
    if (!rows) return std::nullopt;
    const TableElPosition at = drawing.position(caret, text).value_or(TableElPosition{});
    const CharRow& old = drawing.rows[size_t(at.line)];
    // d counts the bars and plus signs before the caret, k the characters since the last of them.
    // Aligning changes only blanks and the lengths of borders, so the d-th delimiter of the old
    // row is also the d-th of the new one.
    std::int64_t d = 0, k = 0;
    for (std::int64_t i = 0; i < std::min<std::int64_t>(at.column, std::int64_t(old.size())); ++i) {
        if (isDelimiter(old[size_t(i)])) {
            ++d;
            k = 0;
        } else {
            ++k;
        }
    }
    const CharRow& row = (*rows)[size_t(at.line)];
    std::int64_t p = 0;
    // If "|ab|c|" becomes "|ab  |c|", a caret at column 4 has d = 2 and k = 0, and p comes out as
    // 6. With d = 0 the caret goes to the row's start.
    for (std::int64_t i = 0, seen = 0; seen < d && i < std::int64_t(row.size()); ++i)
        if (isDelimiter(row[size_t(i)]) && ++seen == d) p = i + 1;
    std::int64_t q = p;
    while (q < std::int64_t(row.size()) && !isDelimiter(row[size_t(q)]))
        ++q;
    Aligned out;
    // k is cut to the new cell's width. When "|ab    |" shrinks to "|ab|", a caret at column 6 has
    // k = 5 and lands at column 3, before the closing bar.
    out.caret = {at.line, p + std::min(std::max<std::int64_t>(q - p, 0), k)};
    std::u16string replacement;
    for (size_t i = 0; i < rows->size(); ++i) {
        replacement += drawing.indent + joined((*rows)[i]);
        // The last row's ending lies outside the range, which stops at end(), so adding it here
        // would double it.
        if (i + 1 < rows->size()) replacement += drawing.endings[i];
    }
    out.edit = TextEdit{{drawing.lineStarts.front(), drawing.end()}, std::move(replacement)};
    return out;
}

// The edits' offsets belong to the text of the base revision, while the caret counts in the text
// after the edits.
EditResult commitOf(const EditContext& context, std::vector<TextEdit> edits, std::int64_t caret) {
    EditResult result;
    result.baseRevision = context.revision();
    result.edits = std::move(edits);
    result.selection = std::vector<TextRange>{{caret, caret}};
    return result;
}

} // namespace

std::optional<TableElDrawing> TableElDrawing::around(std::u16string_view text, const OrgTree& tree,
                                                     std::int64_t caret) {
    std::optional<SyntaxNode> found;
    SyntaxNode node = tree.root();
    // Goes down from the root into the child that holds the caret and remembers the deepest
    // table.el node met. Ranges are half open, so a caret exactly at a node's end is outside it.
    // The early break relies on children standing in text order.
    for (;;) {
        std::optional<SyntaxNode> next;
        for (const auto& child : node.children()) {
            const TextRange r = child.range();
            if (r.start <= caret && caret < r.end) {
                next = child;
                break;
            }
            if (r.start > caret) break;
        }
        if (!next) break;
        if (next->kind() == SyntaxKind::tableEl) found = next;
        node = *next;
    }
    if (!found) return std::nullopt;

    TableElDrawing drawing;
    std::vector<CharRow> lines;
    std::vector<std::int64_t> contentEnds;
    const TextRange range = found->range();
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t start = range.start; start < range.end && start < n;) {
        const auto [contentEnd, next] = lineAt(text, start);
        const std::u16string_view content = text.substr(size_t(start), size_t(contentEnd - start));
        // A blank line ends the drawing, which keeps blank lines at the end of the node's range
        // out of the rows.
        if (trimmedWhite(content).empty()) break;
        drawing.lineStarts.push_back(start);
        drawing.endings.emplace_back(text.substr(size_t(contentEnd), size_t(next - contentEnd)));
        lines.push_back(TableEl::characters(content));
        if (next == start) break;
        start = next;
    }
    if (lines.empty()) return std::nullopt;
    // The common indentation is the smallest number of leading blanks on a line. With lines
    // indented by 2 and 4, two blanks are cut from both and the second row keeps the other two, so
    // columns still line up.
    size_t indent = SIZE_MAX;
    for (const auto& line : lines) {
        size_t blanks = 0;
        while (blanks < line.size() && (line[blanks] == u" " || line[blanks] == u"\t"))
            ++blanks;
        indent = std::min(indent, blanks);
    }
    drawing.indent = joined(lines.front(), 0, indent);
    for (auto& line : lines)
        drawing.rows.emplace_back(line.begin() + std::ptrdiff_t(indent), line.end());
    return drawing;
}

std::optional<TableElPosition> TableElDrawing::position(std::int64_t offset, std::u16string_view text) const {
    offset = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size()));
    // Searching from the last line up gives an offset behind the drawing a place on the last line;
    // one before the first line gets none. Inside the indentation the column is negative: -2 at
    // the start of a line indented by two blanks.
    for (size_t i = lineStarts.size(); i-- > 0;)
        if (lineStarts[i] <= offset) {
            const auto before = text.substr(size_t(lineStarts[i]), size_t(offset - lineStarts[i]));
            return TableElPosition{std::int64_t(i), graphemeCount(before) - graphemeCount(indent)};
        }
    return std::nullopt;
}

// The column is held between 0 and the row's length, so a negative one gives the first character
// behind the indentation. The characters before it are joined to count their units, as one
// character can take several. p.line has to be an existing row.
std::int64_t TableElDrawing::offset(TableElPosition p) const {
    const CharRow& row = rows[size_t(p.line)];
    const size_t count = std::min<size_t>(size_t(std::max<std::int64_t>(p.column, 0)), row.size());
    return lineStarts[size_t(p.line)] + std::int64_t(indent.size() + joined(row, 0, count).size());
}

std::int64_t TableElDrawing::end() const {
    // The common indentation is as many blanks, one unit each, on every line.
    return lineStarts.back() + std::int64_t(indent.size()) + std::int64_t(joined(rows.back()).size());
}

namespace TableEl {

// Accepts plain grids only: borders run across all columns, and other rows begin and end with a
// bar and have as many cells as the borders have segments. Any other shape, as merged cells
// produce, gives nothing.
std::optional<std::vector<CharRow>> aligned(const std::vector<CharRow>& rows) {
    static const Regex border(u"\\+(?:-+\\+)+");
    struct Line {
        bool border = false;
        std::vector<std::u16string> cells; // border segments or cell texts
    };
    std::vector<Line> lines;
    std::optional<size_t> columns;
    for (const auto& row : rows) {
        const std::u16string whole = joined(row);
        const std::u16string trimmed(trimmedWhite(whole));
        Line line;
        if (border.matchesWhole(trimmed)) {
            line.border = true;
            // Cuts the border after its first plus sign: +--+-+ gives the segments -- and -, whose
            // lengths count as column widths below.
            size_t start = 1;
            for (size_t i = 1; i < trimmed.size(); ++i)
                if (trimmed[i] == u'+') {
                    line.cells.push_back(trimmed.substr(start, i - start));
                    start = i + 1;
                }
            if (columns && *columns != line.cells.size()) return std::nullopt;
            columns = line.cells.size();
        } else {
            const CharRow chars = characters(trimmed);
            // The length test keeps a lone bar from passing as both the opening and the closing
            // one.
            if (chars.size() < 2 || chars.front() != u"|" || chars.back() != u"|") return std::nullopt;
            std::u16string cell;
            for (size_t i = 1; i + 1 < chars.size(); ++i) {
                // Only a bar parts the cells of a text row; a plus sign in it is kept as text.
                if (chars[i] == u"|") {
                    line.cells.push_back(cell);
                    cell.clear();
                } else {
                    cell += chars[i];
                }
            }
            line.cells.push_back(cell);
            // Trailing blanks are old padding and would otherwise count as width. Leading blanks
            // belong to the cell and stay.
            for (auto& c : line.cells)
                while (!c.empty() && (c.back() == u' ' || c.back() == u'\t'))
                    c.pop_back();
        }
        lines.push_back(std::move(line));
    }
    if (!columns) return std::nullopt;
    std::vector<std::int64_t> widths(*columns, 0);
    for (const auto& line : lines) {
        // Text rows are tested only now, because one can stand before the first border, when the
        // number of columns isn't known yet.
        if (!line.border && line.cells.size() != *columns) return std::nullopt;
        // Border segments count as well, so a column grows with its text but doesn't get narrower
        // than its longest segment. With the border +--+ and the cell abc the width is 3, and the
        // border becomes +---+.
        for (size_t k = 0; k < line.cells.size(); ++k)
            widths[k] = std::max(widths[k], graphemeCount(line.cells[k]));
    }
    std::vector<CharRow> out;
    for (const auto& line : lines) {
        std::u16string text = line.border ? u"+" : u"|";
        for (size_t k = 0; k < widths.size(); ++k) {
            if (line.border) {
                text += std::u16string(size_t(widths[k]), u'-') + u"+";
            } else {
                // The width is the maximum over the column's cells, so this difference can't fall
                // below zero.
                text += line.cells[k] +
                        std::u16string(size_t(widths[k] - graphemeCount(line.cells[k])), u' ') + u"|";
            }
        }
        out.push_back(characters(text));
    }
    return out;
}

// Steps through the cells in reading order, by top edge and then by left edge, and wraps round at
// both ends. The result is the first place inside the target cell, one row below and one column
// right of its top left corner.
std::optional<TableElPosition> move(const TableElDrawing& drawing, TableElPosition from, bool forward) {
    auto found = rects(drawing.rows);
    if (!found || found->empty()) return std::nullopt;
    std::vector<Rect> cells;
    for (const auto& c : *found)
        cells.push_back(c.rect);
    std::sort(cells.begin(), cells.end(), [](const Rect& a, const Rect& b) {
        return std::pair(a.top, a.left) < std::pair(b.top, b.left);
    });
    const auto start = [](const Rect& r) { return TableElPosition{r.top + 1, r.left + 1}; };
    // n is unsigned, so a step back adds it before subtracting: from cell 0 of 3 the index is (0 +
    // 3 - 1) % 3 = 2.
    const auto n = cells.size();
    for (size_t i = 0; i < n; ++i) {
        const Rect& r = cells[i];
        // The right edge counts as inside, since a caret there stands behind the cell's last
        // character and before its closing bar. The left edge doesn't. In |abc|def| column 4
        // therefore belongs to the first cell, and a step forward leads to column 5.
        if (r.top < from.line && from.line < r.bottom && r.left < from.column && from.column <= r.right)
            return start(cells[forward ? (i + 1) % n : (i + n - 1) % n]);
    }
    // A caret on a border or outside the grid is in no cell. It goes to the nearest cell start
    // after or before it, compared by line and then column, and wraps round when there is none.
    const auto key = [](TableElPosition p) { return std::pair(p.line, p.column); };
    if (forward) {
        for (const auto& r : cells)
            if (key(start(r)) > key(from)) return start(r);
        return start(cells.front());
    }
    for (size_t i = n; i-- > 0;)
        if (key(start(cells[i])) < key(from)) return start(cells[i]);
    return start(cells.back());
}

} // namespace TableEl

bool TableElAlign::applies(const EditContext& context) const {
    return TableElDrawing::around(context).has_value();
}

CommandStep TableElAlign::run(const EditContext& context) const {
    const auto drawing = TableElDrawing::around(context);
    if (!drawing) return CommandStep::failed(u"Not in a table.el table");
    auto aligned = alignedTable(*drawing, context.text(), context.caret());
    if (!aligned) return CommandStep::failed(u"Can't align a table.el table with merged cells");
    // The new caret is a place in a grid the document doesn't hold yet. The edit is therefore
    // tried on a copy, which is parsed with the same settings, and the offset comes from the
    // drawing found there. The edit begins at the first line's start, so that offset means the
    // same place in both texts.
    const std::u16string text = applyEdits(context.text(), {aligned->edit});
    const OrgTree tree = OrgParser::parse(text, context.tree().settings());
    const auto after = TableElDrawing::around(text, tree, drawing->lineStarts.front());
    if (!after) return CommandStep::failed(u"Not in a table.el table");
    return CommandStep::commit(commitOf(context, {aligned->edit}, after->offset(aligned->caret)));
}

bool TableElMoveCell::applies(const EditContext& context) const {
    return TableElDrawing::around(context).has_value();
}

CommandStep TableElMoveCell::run(const EditContext& context) const {
    const auto drawing = TableElDrawing::around(context);
    if (!drawing) return CommandStep::failed(u"Not in a table.el table");
    const std::u16string_view text = context.text();
    TableElPosition from = drawing->position(context.caret(), text).value_or(TableElPosition{});
    std::optional<TableElDrawing> rebuilt;
    std::vector<TextEdit> edits;
    // Moving also aligns the grid whenever it can be aligned.
    if (auto aligned = alignedTable(*drawing, text, context.caret())) {
        const TextRange r = aligned->edit.range;
        // A grid that is already aligned gets no edit, so moving through it changes only the
        // caret.
        if (aligned->edit.replacement != text.substr(size_t(r.start), size_t(r.length()))) {
            const std::u16string changed = applyEdits(text, {aligned->edit});
            const OrgTree tree = OrgParser::parse(changed, context.tree().settings());
            rebuilt = TableElDrawing::around(
                changed, tree, drawing->lineStarts.front() + std::int64_t(drawing->indent.size()));
            if (!rebuilt) return CommandStep::failed(u"Not in a table.el table");
            // Columns may have shifted, and the old place could fall into another cell of the new
            // grid.
            from = aligned->caret;
            edits.push_back(aligned->edit);
        }
    }
    // The target's offset has to fit the text as committed: the rebuilt drawing when an edit goes
    // along, otherwise the one in the document.
    const TableElDrawing& current = rebuilt ? *rebuilt : *drawing;
    const auto target = TableEl::move(current, from, forward_);
    if (!target) return CommandStep::failed(u"Not a table.el table with cells");
    return CommandStep::commit(commitOf(context, std::move(edits), current.offset(*target)));
}

} // namespace quivane
