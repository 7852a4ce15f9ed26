/*
 * Edits a table as text in an EmacsBuffer: field motion, adding, moving and deleting rows and
 * columns, and the formulas kept below the table. An operation works at point, usually checks that
 * point is in a table, changes the lines and calls tableAlign to bring the layout back. Changes
 * that renumber data rows or columns end in fixFormulas, which rewrites the "@" or "$" numbers in
 * the #+TBLFM lines, so the edit and this call belong together. A formula typed in a field goes
 * from tableMaybeEvalFormula through tableEvalFormula and tableGetFormula to tableStoreFormulas.
 * Refusals are thrown as UserError, and the buffer's point carries the position between steps.
 */
#include "OrgCore/Commands/Tables/TableEditing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane::Tables {

namespace {

using UserError = EmacsBuffer::UserError;

std::u16string num(std::int64_t value) { return decimalText(value); }

// A row whose first field holds "#" alone, as in "| # | 3 |"; "| #x | 3 |" does not match. The
// motions recalculate such a row before they leave it.
constexpr std::u16string_view autoRow = u"^[ \\t]*\\| *# *(\\||$)";
constexpr std::u16string_view hlinePattern = u"^[ \\t]*\\|-";

// The content of point's line: from its start to before its line feed, and
// before a carriage return directly in front of that.
std::pair<std::int64_t, std::int64_t> content(EmacsBuffer& b, std::int64_t at) {
    const std::int64_t start = b.lineStart(at);
    std::int64_t end = b.lineEnd(at);
    if (end < b.length() && end > start && b.unitAt(end - 1) == u'\r') --end;
    return {start, end};
}

std::u16string lineText(EmacsBuffer& b, std::int64_t at) {
    const auto [start, end] = content(b, at);
    return std::u16string(b.slice(start, end));
}

// Also true at the very end of the content, so callers use it to tell that point is behind the
// row's last bar, where there is no field.
bool restBlank(EmacsBuffer& b) {
    const auto [start, end] = content(b, b.point());
    (void)start;
    for (std::int64_t i = b.point(); i < end; ++i)
        if (!isBlank(b.unitAt(i))) return false;
    return true;
}

// The parsed element decides, not the look of the line: a line that starts with a bar but lies in
// another kind of element is refused.
bool tableElement(EmacsBuffer& b, std::int64_t lineStart) {
    const auto element = elementAt(b, lineStart);
    return element && (element->kind == SyntaxKind::table || element->kind == SyntaxKind::tableRow ||
                       element->kind == SyntaxKind::dynamicBlock);
}

// The line at `at` continues the table as a data row.
bool continuingRow(EmacsBuffer& b, std::int64_t at) {
    const std::u16string line = lineText(b, at);
    return isTableLine(line) && !isHline(line) && tableElement(b, b.lineStart(at));
}

// Point's line index within the table read at point.
std::size_t lineIndexOf(const TableLines& table, std::int64_t point) {
    std::int64_t at = table.begin;
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const std::int64_t next = at + static_cast<std::int64_t>(table.lines[i].size() + table.endings[i].size());
        if (point < next) return i;
        at = next;
    }
    // A point at or past the end of the last line, as at the end of the buffer, counts as on the
    // last line.
    return table.lines.empty() ? 0 : table.lines.size() - 1;
}

// Walks the lines as they stand in the buffer now instead of adding up the sizes in `table`, since
// a rewrite may have changed the lengths. The result is clamped because a last line without a line
// feed would give one past the end.
std::int64_t lineStartOf(EmacsBuffer& b, const TableLines& table, std::size_t index) {
    std::int64_t at = table.begin;
    for (std::size_t i = 0; i < index && i < table.lines.size(); ++i) at = b.lineEnd(at) + 1;
    return std::min(at, b.length());
}

// Aligns just where the line, trailing blanks aside, does not end in a bar. Callers do this before
// they copy the line's bars into a new row or rule.
void alignIfOpen(EmacsBuffer& b) {
    const std::u16string line = lineText(b, b.point());
    size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1])) --end;
    if (end == 0 || line[end - 1] != u'|') tableAlign(b);
}

// Point goes back in front of the new line feed, so it is still on the row and not on the empty
// line after it.
void newlineAtEnd(EmacsBuffer& b) {
    if (b.point() == b.length()) {
        const std::int64_t at = b.point();
        b.insert(u"\n");
        b.setPoint(at);
    }
}

// Each count is compared with the limit before the two are multiplied, so the product is formed
// just from counts within it. A zero count passes.
void checkSize(std::int64_t rows, std::int64_t columns) {
    if (rows > 0 && columns > 0 && (rows > maxTableCells || columns > maxTableCells || rows * columns > maxTableCells))
        throw UserError(std::u16string(tooManyCells));
}

// tableInsertRow, with whether point's line is known to be in a table.
void insertRow(EmacsBuffer& b, bool below, bool inTable);

} // namespace

// The text is tested first, so the tree is asked about the element just for lines that look like a
// table.
bool atTable(EmacsBuffer& buffer) {
    const std::u16string line = lineText(buffer, buffer.point());
    return isTableLine(line) && tableElement(buffer, buffer.lineStart(buffer.point()));
}

void requireTable(EmacsBuffer& buffer) {
    if (!atTable(buffer)) throw UserError(u"Not at a table");
}

// Each lookup copies the text into a scratch buffer with default settings, so the search for an
// inherited property can move point there without touching the buffer being edited.
PropertyLookup entryProperties() {
    return [](std::u16string_view text, std::int64_t at, std::u16string_view name) -> std::optional<std::u16string> {
        EmacsBuffer scratch(std::u16string(text), at, OrgSettings::defaults());
        if (auto found = inheritedProperty(scratch, name)) return found->value;
        return std::nullopt;
    };
}

// --- Field motion ---

void moveIntoField(EmacsBuffer& b) {
    // Walks back to the bar on the left, then steps one unit into the field: in "| ab | c |" with
    // point 3, on "b", it stops at 1 and ends at 2, on "a". Callers do this before aligning, so
    // point has a fixed place in its field.
    std::int64_t p = b.point();
    const std::int64_t start = b.lineStart(p);
    while (p > start && b.unitAt(p - 1) != u'|' && b.unitAt(p - 1) != u'\n') --p;
    b.setPoint(p);
    // No bar to the left: point stays at the line's start. Testing for 0 first keeps the read of p
    // - 1 inside the buffer.
    if (p == 0 || b.unitAt(p - 1) == u'\n') return;
    if (restBlank(b)) return;
    b.setPoint(std::min(p + 1, b.lineEnd(p)));
}

// The order matters: a typed formula is evaluated while point is still where it was typed, a "#"
// row is recalculated next, and the alignment comes after both so that it lays out the new values.
void tableNextField(EmacsBuffer& b) {
    tableMaybeEvalFormula(b);
    if (lookingAtLine(b, autoRow)) tableRecalculate(b, false, std::nullopt, entryProperties());
    moveIntoField(b);
    // Asked before the alignment, which leaves every line of the table in
    // the element it was in (see tableNextRow).
    const bool inTable = atTable(b);
    tableAlign(b);
    // Read after the alignment, which may have changed the table's length.
    const std::int64_t end = tableEnd(b);
    // From a rule, going to the line's end makes the next bar found the one that opens the line
    // below.
    if (lookingAtLine(b, hlinePattern)) b.setPoint(b.lineEnd(b.point()));
    // Puts point behind the next bar. With no bar left before the table's end it adds a row, which
    // places point itself, and returns false so that the caller stops there.
    auto nextBar = [&]() {
        const std::u16string_view text = b.text();
        const size_t bar = text.find(u'|', static_cast<size_t>(b.point()));
        if (bar == std::u16string_view::npos || static_cast<std::int64_t>(bar) >= end) {
            insertRow(b, true, inTable);
            return false;
        }
        b.setPoint(static_cast<std::int64_t>(bar) + 1);
        return true;
    };
    if (!nextBar()) return;
    // The first bar may be the one closing the row. In "| a | b |" followed by "| c | d |",
    // leaving "b" finds that closing bar, and the second search finds the bar in front of "c".
    if (restBlank(b) && !nextBar()) return;
    // Point landed in a rule: go on to the first line below whose first bar is not followed by
    // "-". Group 1 is the unit after that bar, so its start is the field's start.
    if (b.point() < b.length() && b.unitAt(b.point()) == u'-') {
        if (auto m = b.searchForward(u"^[ \\t]*\\|([^-])", end)) b.setPoint((*m)[1]->start);
    }
    // Still on a rule, so no data row follows in the table. The row is added below the line before
    // the rule, which keeps a closing rule under the new row.
    if (b.point() < b.length() && b.unitAt(b.point()) == u'-') {
        const std::int64_t start = b.lineStart(b.point());
        b.setPoint(start > 0 ? b.lineStart(start - 1) : 0);
        insertRow(b, true, inTable);
        return;
    }
    if (b.point() < b.length() && b.unitAt(b.point()) == u' ') b.setPoint(b.point() + 1);
}

void tablePreviousField(EmacsBuffer& b) {
    if (lookingAtLine(b, autoRow)) tableRecalculate(b, false, std::nullopt, entryProperties());
    tableAlign(b);
    if (lookingAtLine(b, hlinePattern)) b.setPoint(b.lineEnd(b.point()));
    // Taken after the alignment, so a failed motion returns to a position that is valid in the
    // realigned text.
    const std::int64_t origin = b.point();
    const std::int64_t begin = tableBegin(b);
    auto previousBar = [&]() {
        for (std::int64_t p = b.point() - 1; p >= begin; --p)
            if (b.unitAt(p) == u'|') {
                b.setPoint(p);
                return true;
            }
        return false;
    };
    auto fail = [&] {
        b.setPoint(origin);
        throw UserError(u"Cannot move to previous table field");
    };
    // The first bar back opens the current field and the second opens the one before it, so both
    // are needed.
    if (!previousBar() || !previousBar()) fail();
    // Skips bars that open no field: those of rules, and those closing a row. From "c" in "| a | b
    // |" followed by "| c | d |", the second bar back closes the first row, so one more step
    // reaches the bar before "b".
    while (b.matchAt(u"\\|(?:-|[ \\t]*$)", b.point()))
        if (!previousBar()) fail();
    std::int64_t p = b.point() + 1;
    if (p < b.length() && b.unitAt(p) == u' ') ++p;
    b.setPoint(p);
}

void tableNextRow(EmacsBuffer& b) {
    tableMaybeEvalFormula(b);
    if (lookingAtLine(b, autoRow)) tableRecalculate(b, false, std::nullopt, entryProperties());
    moveIntoField(b);
    // The alignment rewrites rows as rows and rules as rules, so every line
    // stays in the element it was in: whether point's line and the next are
    // in a table is asked of the tree before it, as afterwards the question
    // would parse every realigned row again.
    const bool inTable = atTable(b);
    // Stays false on the buffer's last line, so a row is added there.
    bool nextRow = false;
    if (const std::int64_t feed = b.lineEnd(b.point()); feed < b.length()) nextRow = continuingRow(b, feed + 1);
    tableAlign(b);
    // Read after the alignment and before point leaves the row, to return to the same column in
    // the next one.
    const std::int64_t column = tableCurrentColumn(b);
    const std::int64_t end = b.lineEnd(b.point());
    b.setPoint(end < b.length() ? end + 1 : b.length());
    if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
    // Point is already on the line after the row, so it goes back one line and the new row is put
    // below the row it came from, also when a rule or other text follows.
    if (!nextRow) {
        const std::int64_t start = b.lineStart(b.point());
        b.setPoint(start > 0 ? b.lineStart(start - 1) : 0);
        insertRow(b, true, inTable);
    }
    tableGotoColumn(b, column, false, false);
    // Settles point at the start of the field: back to just behind its bar, then over one padding
    // space if there is one.
    std::int64_t p = b.point();
    const std::int64_t start = b.lineStart(p);
    while (p > start && b.unitAt(p - 1) != u'|' && b.unitAt(p - 1) != u'\r' && b.unitAt(p - 1) != u'\n') --p;
    if (p > start && p < b.length() && b.unitAt(p) == u' ') ++p;
    b.setPoint(p);
}

// --- Rows and columns ---

void tableInsertRow(EmacsBuffer& b, bool below) { insertRow(b, below, false); }

namespace {

// Builds the new row from point's own line through cleanTableLine, so it has that line's bars,
// puts it above or below, aligns, and then renumbers the "@" references. `inTable` spares callers
// that already asked the tree a second parse of changed text.
void insertRow(EmacsBuffer& b, bool below, bool inTable) {
    if (!inTable) requireTable(b);
    // A table of more than maxTableCells cells has more lines times its
    // widest line's bars than that, so the count below would refuse too.
    if (b.tableTooLarge) throw UserError(std::u16string(tooManyCells));
    {
        // Counted in the text, without a copy of the table's lines.
        const std::u16string_view text = b.text();
        const std::int64_t begin = tableBegin(b);
        const std::int64_t end = tableEnd(b);
        std::int64_t lines = 0;
        std::int64_t widest = 0;
        std::int64_t bars = 0;
        for (std::int64_t i = begin; i < end; ++i) {
            const char16_t c = text[static_cast<size_t>(i)];
            if (c == u'|') ++bars;
            // A last line without a line feed is closed by the end of the table, so it is counted
            // too.
            if (c == u'\n' || i + 1 == end) {
                ++lines;
                widest = std::max(widest, bars);
                bars = 0;
            }
        }
        // Counts the row to be added, and bars instead of fields: three lines like "| a | b |"
        // give 4 rows times 3 bars, 12 cells. It runs before the first edit, so a refusal leaves
        // the text as it was.
        checkSize(lines + 1, widest);
    }
    newlineAtEnd(b);
    alignIfOpen(b);
    const std::u16string line = lineText(b, b.point());
    std::u16string row = cleanTableLine(b, line);
    // A row marked "#", "*" or "$" in its first field passes the mark on: below "| # | 5 |" the
    // new row also starts with "| # |".
    static const Regex marked(u"^[ \\t]*\\| *[#*$] *\\|");
    if (auto m = marked.matchAt(line, 0)) {
        static const Regex opening(u"^[ \\t]*\\|[^|]*\\|");
        if (auto o = opening.matchAt(row, 0))
            row.replace(0, static_cast<size_t>(o->end()), m->group(line, 0));
    }
    if (below)
        b.forwardLine(1);
    else
        b.setPoint(b.lineStart(b.point()));
    // Going below a last line that has no line feed leaves point at that line's end, so the line
    // must be closed before the row goes in.
    if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
    const std::int64_t rowStart = b.point();
    b.insertBeforeMarkers(row + u"\n");
    b.setPoint(rowStart);
    if (auto m = b.matchAt(u"[^|\\n]*\\| ?", rowStart, b.lineEnd(rowStart))) b.setPoint((*m)[0]->end);
    tableAlign(b);
    // The new row's own number. References above n - 1 go up by one: for a row added as data row
    // 3, "@3" becomes "@4" and "@2" stays.
    const std::int64_t n = tableCurrentDataLine(b);
    b.saveExcursion([&] { fixFormulas(b, u'@', {}, n - 1, 1, std::nullopt); });
}

} // namespace

void tableInsertHline(EmacsBuffer& b, bool above) {
    requireTable(b);
    newlineAtEnd(b);
    alignIfOpen(b);
    std::u16string hline = cleanTableLine(b, lineText(b, b.point()));
    // Each turn makes one run of spaces between two bars into dashes and its left bar into "+", so
    // the search moves on by itself and ends. "|   |  |" becomes "+---|  |" and then "+---+--|".
    // The closing bar is written back because it opens the next field.
    while (true) {
        size_t at = std::u16string::npos;
        size_t close = 0;
        for (size_t i = 0; i < hline.size(); ++i) {
            if (hline[i] != u'|') continue;
            size_t j = i + 1;
            while (j < hline.size() && hline[j] == u' ') ++j;
            if (j > i + 1 && j < hline.size() && hline[j] == u'|') {
                at = i;
                close = j;
                break;
            }
        }
        if (at == std::u16string::npos) break;
        hline.replace(at, close - at + 1, u"+" + std::u16string(close - at - 1, u'-') + u"|");
    }
    // The first "+" stands for the line's opening bar, so "+---+--|" ends as "|---+--|".
    if (size_t plus = hline.find(u'+'); plus != std::u16string::npos) hline[plus] = u'|';
    const std::int64_t column = b.currentColumn();
    if (above) {
        b.setPoint(b.lineStart(b.point()));
    } else {
        const std::int64_t end = b.lineEnd(b.point());
        b.setPoint(end < b.length() ? end + 1 : b.length());
        if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
    }
    b.insert(hline + u"\n");
    // Point is now behind the new rule, so two lines back is the row it started on. With the rule
    // above, point is already on that row.
    if (!above) b.forwardLine(-2);
    b.moveToColumn(column);
}

void tableKillRow(EmacsBuffer& b) {
    requireTable(b);
    const std::int64_t column = b.currentColumn();
    const bool hline = isHline(lineText(b, b.point()));
    // The number must be read before the row is gone. A rule has none, and deleting one leaves the
    // formulas alone.
    const std::int64_t d = hline ? 0 : tableCurrentDataLine(b);
    const std::int64_t start = b.lineStart(b.point());
    const std::int64_t end = b.lineEnd(b.point());
    b.deleteRegion(start, end < b.length() ? end + 1 : b.length());
    b.setPoint(start);
    // After the table's last row is deleted, point is on whatever follows. Going up one line
    // brings it back into the table, which fixFormulas needs to find the formulas below it.
    if (!atTable(b)) b.setPoint(start > 0 ? b.lineStart(start - 1) : 0);
    b.moveToColumn(column);
    // For data row 2, "@2" in a formula becomes "@INVALID", "@3" becomes "@2", and a formula
    // assigning to a field of row 2, such as "@2$1=5", is dropped.
    if (!hline) b.saveExcursion([&] { fixFormulas(b, u'@', {{d, u"INVALID"}}, d, -1, d); });
}

// Cuts the line and puts it back on the far side of its neighbour. The tests come before the first
// edit, so a refusal restores point and leaves the text unchanged.
void tableMoveRow(EmacsBuffer& b, bool up) {
    const std::int64_t column = b.currentColumn();
    const std::int64_t origin = b.point();
    const bool hline = isHline(lineText(b, origin));
    const std::int64_t d = tableCurrentDataLine(b);
    const std::int64_t other = up ? d - 1 : d + 1;
    auto fail = [&] {
        b.setPoint(origin);
        throw UserError(u"Cannot move row further");
    };
    const std::int64_t start = b.lineStart(origin);
    const std::int64_t end = b.lineEnd(origin);
    if (up) {
        if (start == 0) fail();
        b.setPoint(b.lineStart(start - 1));
    } else {
        if (end + 1 >= b.length()) fail();
        b.setPoint(end + 1);
    }
    if (!atTable(b)) fail();
    const bool otherHline = isHline(lineText(b, b.point()));
    b.setPoint(origin);
    std::u16string cut(b.slice(start, end < b.length() ? end + 1 : b.length()));
    b.deleteRegion(start, end < b.length() ? end + 1 : b.length());
    b.setPoint(start);
    // The cut left point at the start of the line that followed. One line down is past the
    // neighbour, one line up is in front of it.
    b.forwardLine(up ? -1 : 1);
    // The neighbour, or the moved line itself at the insert further on, may have been the last
    // line without a line feed. Without these breaks the two would run together.
    if (!b.bolp()) b.insert(u"\n");
    const std::int64_t movedStart = b.point();
    b.insert(cut);
    if (!b.bolp()) b.insert(u"\n");
    b.setPoint(movedStart);
    b.moveToColumn(column);
    // Data numbers change just when two data rows trade places; a row moved across a rule keeps
    // its number. For rows 2 and 3 the map turns "@2" into "@3" and "@3" into "@2" in one pass.
    if (!hline && !otherHline)
        b.saveExcursion([&] { fixFormulas(b, u'@', {{d, num(other)}, {other, num(d)}}, std::nullopt, 0, std::nullopt); });
}

// Column commands need a data row to count columns in. From a rule, point goes down to the first
// data row in the table and back to its old text column; with none below, the command is refused.
void findDataLine(EmacsBuffer& b) {
    if (!isHline(lineText(b, b.point()))) return;
    const std::int64_t column = b.currentColumn();
    const std::int64_t end = tableEnd(b);
    while (b.point() < end && isHline(lineText(b, b.point()))) {
        const std::int64_t lineEnd = b.lineEnd(b.point());
        b.setPoint(lineEnd < b.length() ? lineEnd + 1 : b.length());
        if (lineEnd >= b.length()) break;
    }
    if (b.point() >= end) throw UserError(u"Cannot find data row for column operation");
    b.moveToColumn(column);
}

// Refuses the three places that are in no field: before the first bar, on a rule, and behind the
// last bar.
void checkInsideDataField(EmacsBuffer& b) {
    const std::int64_t start = b.lineStart(b.point());
    bool onlyBlanks = true;
    for (std::int64_t i = start; i < b.point(); ++i)
        if (!isBlank(b.unitAt(i))) onlyBlanks = false;
    if (onlyBlanks || isHline(lineText(b, b.point())) || restBlank(b)) throw UserError(u"Not in table data field");
}

namespace {

// Applies `edit` to every data line of the table at point, then puts point
// in column `column` of the line it was on.
template <typename F>
void editColumns(EmacsBuffer& b, std::int64_t column, F&& edit) {
    // The table is read once, changed in memory and written back whole. `edit` changes lines but
    // not their number, so the line index taken here still names the same line afterwards.
    const TableLines table = readTable(b);
    const std::size_t index = lineIndexOf(table, b.point());
    std::vector<std::u16string> lines = table.lines;
    for (auto& line : lines)
        if (isDataLine(line)) edit(line);
    writeTable(b, table, lines);
    b.setPoint(lineStartOf(b, table, index));
    tableGotoColumn(b, column, false, false);
}

} // namespace

void tableMoveColumn(EmacsBuffer& b, bool left) {
    requireTable(b);
    findDataLine(b);
    checkInsideDataField(b);
    const std::int64_t c = tableCurrentColumn(b);
    const std::int64_t t = left ? c - 1 : c + 1;
    // The left column of the pair to swap: moving column 3 left and moving column 2 right both
    // give 2.
    const std::int64_t p = left ? c - 1 : c;
    // Only one bar left on the line means point is in its last column.
    if (!left && b.matchAt(u"[^|\\n]*\\|[^|\\n]*$", b.point()))
        throw UserError(u"Cannot move column further right");
    if (left && c == 1) throw UserError(u"Cannot move column further left");
    editColumns(b, t, [&](std::u16string& line) {
        // `bar` opens the left field of the pair. In "| a | b | c |" with p = 2 the three bars are
        // at 4, 8 and 12, and swapping what lies between them gives "| a | c | b |". A line
        // without both fields, or with two of these bars side by side, is left as it is.
        const auto bar = static_cast<size_t>(lineGotoColumn(line, p, true, false));
        if (bar >= line.size() || line[bar] != u'|') return;
        const size_t second = line.find(u'|', bar + 1);
        if (second == std::u16string::npos || second == bar + 1) return;
        const size_t third = line.find(u'|', second + 1);
        if (third == std::u16string::npos || third == second + 1) return;
        const std::u16string a = line.substr(bar + 1, second - bar - 1);
        const std::u16string c2 = line.substr(second + 1, third - second - 1);
        line.replace(bar + 1, third - bar - 1, c2 + u"|" + a);
    });
    tableAlign(b);
    b.saveExcursion([&] { fixFormulas(b, u'$', {{c, num(t)}, {t, num(c)}}, std::nullopt, 0, std::nullopt); });
}

void tableInsertColumn(EmacsBuffer& b) {
    requireTable(b);
    newlineAtEnd(b);
    alignIfOpen(b);
    findDataLine(b);
    const std::int64_t c = std::max<std::int64_t>(1, tableCurrentColumn(b));
    {
        // Checked against the widest line with one more bar before anything is inserted in the
        // rows.
        const TableLines table = readTable(b);
        std::int64_t rows = 0;
        std::int64_t widest = 0;
        for (const auto& line : table.lines) {
            ++rows;
            widest = std::max<std::int64_t>(widest, static_cast<std::int64_t>(std::count(line.begin(), line.end(), u'|')));
        }
        checkSize(rows, widest + 1);
    }
    editColumns(b, c, [&](std::u16string& line) {
        // A second bar in front of the column's own opens an empty field: for c = 2, "| a | b |"
        // becomes "| a || b |", and the alignment pads it. Where the position lies past a short
        // line, the bar goes to its end.
        const auto bar = static_cast<size_t>(lineGotoColumn(line, c, true, false));
        line.insert(std::min(bar, line.size()), u"|");
    });
    tableAlign(b);
    // The old column c and those right of it move up by one: for c = 2, "$2" becomes "$3" and "$1"
    // stays.
    b.saveExcursion([&] { fixFormulas(b, u'$', {}, c - 1, 1, std::nullopt); });
}

void tableDeleteColumn(EmacsBuffer& b) {
    requireTable(b);
    findDataLine(b);
    // Behind the last bar, point goes back onto that bar, where the last column is the current
    // one. The check below would refuse it otherwise.
    if (restBlank(b)) {
        std::int64_t p = b.point();
        const std::int64_t start = b.lineStart(p);
        // At the end of a file that ends in the row there is no unit at point.
        while (p > start && (p >= b.length() || b.unitAt(p) != u'|')) --p;
        b.setPoint(p);
    }
    checkInsideDataField(b);
    const std::int64_t c = tableCurrentColumn(b);
    editColumns(b, c, [&](std::u16string& line) {
        // Removes the field with the bar that opens it, so the bar after it takes over: deleting
        // column 1 of "| a | b |" leaves "| b |".
        const auto bar = static_cast<size_t>(lineGotoColumn(line, c, true, false));
        if (bar >= line.size() || line[bar] != u'|') return;
        const size_t next = line.find(u'|', bar + 1);
        if (next == std::u16string::npos || next == bar + 1) return;
        line.erase(bar, next - bar);
    });
    tableAlign(b);
    b.saveExcursion([&] { fixFormulas(b, u'$', {{c, u"INVALID"}}, c, -1, c); });
}

// Walks the #+TBLFM lines directly below the table and stops at the first other line. Numbers
// after `key` found in `replace` take its text, others above `limit` shift by `delta`, and
// formulas assigning to `remove` are dropped. Deleting column 2 turns "$2=$1::$3=$2+$4" into
// "$2=$INVALID+$3".
void fixFormulas(EmacsBuffer& b, char16_t key, const std::map<std::int64_t, std::u16string>& replace,
                 std::optional<std::int64_t> limit, std::int64_t delta, std::optional<std::int64_t> remove) {
    b.saveExcursion([&] {
        b.setPoint(tableEnd(b));
        static const Regex tblfm(u"^[ \\t]*#\\+tblfm:", Regex::caseInsensitive);
        while (b.point() < b.length()) {
            const auto [start, end] = content(b, b.point());
            std::u16string line(b.slice(start, end));
            if (!tblfm.matchAt(line, 0)) break;
            std::u16string fixed = line;
            // Must come before the renumbering. Done after it, the formula of old column 3, by
            // then "$2=", would be taken for the deleted one.
            if (remove) {
                const std::u16string pattern = key == u'$' ? u"(@[0-9]+)?\\$" + num(*remove) + u"=.*?(::|$)"
                                                           : u"@" + num(*remove) + u"\\$[0-9]+=.*?(::|$)";
                const Regex removal(pattern);
                std::int64_t from = 0;
                while (auto m = removal.search(fixed, from)) {
                    if (m->end() == m->start()) break;
                    fixed.erase(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()));
                    // The text behind the match closed up to its start, so the search goes on from
                    // there and not from the old end.
                    from = m->start();
                }
            }
            // Built in a single pass from left to right, so a number just written is not looked up
            // again; a swap of 2 and 3 depends on that. The key must be directly followed by a
            // digit, so "$name" and "@-1" pass through, as do digits too long for 64 bits.
            std::u16string out;
            for (size_t i = 0; i < fixed.size();) {
                if (fixed[i] == key && i + 1 < fixed.size() && fixed[i + 1] >= u'0' && fixed[i + 1] <= u'9') {
                    size_t j = i + 1;
                    while (j < fixed.size() && fixed[j] >= u'0' && fixed[j] <= u'9') ++j;
                    const std::u16string digits = fixed.substr(i + 1, j - i - 1);
                    const auto n = parseInt64(digits);
                    out += key;
                    if (n && replace.count(*n))
                        out += replace.at(*n);
                    else if (n && limit && *n > *limit)
                        out += num(*n + delta);
                    else
                        out += digits;
                    i = j;
                    continue;
                }
                out += fixed[i++];
            }
            if (out != line) b.replace({start, end}, out);
            // Asked of the buffer again, as the replacement may have changed the line's length. On
            // a last line without a line feed the walk must stop, since there is no next line to
            // go to.
            const std::int64_t next = b.lineEnd(start);
            if (next >= b.length()) break;
            b.setPoint(next + 1);
        }
    });
}

// --- Formulas ---

std::optional<std::u16string> tblfmLine(std::u16string_view text, std::int64_t caret) {
    // A caret outside the text is taken as the nearest end. The result is the whole line with its
    // keyword, not just the formulas.
    caret = std::clamp<std::int64_t>(caret, 0, static_cast<std::int64_t>(text.size()));
    std::int64_t start = caret;
    while (start > 0 && text[static_cast<size_t>(start - 1)] != u'\n') --start;
    size_t end = text.find(u'\n', static_cast<size_t>(start));
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view line = text.substr(static_cast<size_t>(start), end - static_cast<size_t>(start));
    static const Regex tblfm(u"^[ \\t]*#\\+TBLFM: *(.*)", Regex::caseInsensitive);
    if (!tblfm.matchAt(line, 0)) return std::nullopt;
    return std::u16string(line);
}

void tableMaybeEvalFormula(EmacsBuffer& b) {
    const std::int64_t origin = b.point();
    std::int64_t p = origin;
    const std::int64_t lineStart = b.lineStart(p);
    while (p > lineStart && b.unitAt(p - 1) != u'|' && b.unitAt(p - 1) != u'\n') --p;
    // No bar on the left, so this is no field, and point has not been moved yet.
    if (p == 0 || b.unitAt(p - 1) == u'\n') return;
    b.setPoint(p);
    if (restBlank(b)) {
        b.setPoint(origin);
        return;
    }
    std::int64_t end = p;
    while (end < b.length() && b.unitAt(end) != u'|' && b.unitAt(end) != u'\r' && b.unitAt(end) != u'\n') ++end;
    // Point goes inside the field, where the evaluation expects it. It stays there even when the
    // field turns out to hold no formula.
    b.setPoint(std::min(p + 1, b.lineEnd(p)));
    std::u16string_view field = b.slice(p, end);
    while (!field.empty() && (isBlank(field.front()) || field.front() == u'\n' || field.front() == u'\r')) field.remove_prefix(1);
    while (!field.empty() && (isBlank(field.back()) || field.back() == u'\n' || field.back() == u'\r')) field.remove_suffix(1);
    // "=$1+$2" sets a column formula and ":=$1+$2" one for this field alone. At least one unit
    // must follow the "=", and the last may not be "=", so a lone "=" and "=code=" are ordinary
    // text.
    static const Regex typed(u"^:?=(.*[^=])$");
    const std::u16string text(field);
    if (auto m = typed.matchAt(text, 0); m && m->end() == static_cast<std::int64_t>(text.size()))
        tableEvalFormula(b, std::u16string(m->group(text, 1)), text[0] == u':', false);
}

void tableEvalFormula(EmacsBuffer& b, const std::u16string& equation, bool named, bool read) {
    checkInsideDataField(b);
    const TableLines table = readTable(b);
    const TableAnalysis analysis = tableAnalyze(table.lines, table.begin);
    auto formula = tableGetFormula(b, equation, named, read, analysis);
    // The formula was removed, so there is nothing to evaluate; the message is already set.
    if (!formula) return;
    // The formula is in the text by now. A calculation that is not supported therefore ends in a
    // message, and the table is still aligned; other errors go on to the caller.
    try {
        tableEvalFormulaAtPoint(b, *formula, entryProperties());
    } catch (const Calc::Unsupported& refusal) {
        b.message = (EmacsFallback::offered() ? u"The formula was stored; recalculating it needs Emacs: "
                                              : u"The formula was stored; it can't be calculated here: ") +
                    utf8ToUtf16(refusal.reason());
    }
    tableAlign(b);
}

std::optional<std::u16string> tableGetFormula(EmacsBuffer& b, const std::u16string& equation, bool named, bool read,
                                              const TableAnalysis& analysis) {
    std::vector<Formula> stored = storedFormulas(firstTblfm(b.text(), tableEnd(b)).value_or(u""));
    // In data row 2, column 3, the reference is "@2$3" and the column key is "$3". `named` picks
    // which of the two the formula is stored under.
    const std::u16string reference = u"@" + num(tableCurrentDataLine(b)) + u"$" + num(tableCurrentColumn(b));
    const std::u16string key = named ? reference : u"$" + num(tableCurrentColumn(b));
    std::optional<std::u16string> old;
    for (const auto& f : stored)
        if (f.lhs == key) {
            old = f.rhs;
            break;
        }
    std::u16string text = equation;
    static const Regex lone(u"^ *=? *$");
    // Blank input or a lone "=" takes up the stored formula again when `read` is false. With none
    // stored, blank input goes on to the removal below.
    if (!read && old && lone.matchesWhole(equation)) text = *old;
    bool blank = true;
    for (char16_t c : text)
        if (!isWhiteSpaceScalar(c)) blank = false;
    if (blank) {
        std::erase_if(stored, [&](const Formula& f) { return f.lhs == key; });
        tableStoreFormulas(b, stored, analysis);
        b.message = u"Formula removed";
        return std::nullopt;
    }
    size_t from = 0;
    while (from < text.size() && text[from] == u' ') ++from;
    if (from < text.size() && text[from] == u'=') ++from;
    text.erase(0, from);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    bool force = false;
    // A column formula replaces the one this very field had. `force` then makes the list be
    // written even if the column formula itself is the same as before.
    if (!named && !stored.empty()) {
        auto it = std::find_if(stored.begin(), stored.end(), [&](const Formula& f) { return f.lhs == reference; });
        if (it != stored.end()) {
            stored.erase(it);
            force = true;
        }
    }
    auto it = std::find_if(stored.begin(), stored.end(), [&](const Formula& f) { return f.lhs == key; });
    if (it != stored.end())
        it->rhs = text;
    else
        stored.insert(stored.begin(), Formula{key, text});
    // An unchanged formula leaves the text untouched.
    if (force || !old || *old != text) tableStoreFormulas(b, stored, analysis);
    return text;
}

// Rewrites the formulas of the first #+TBLFM line, which may follow after blank lines, or adds
// such a line right below the table. An empty list leaves the keyword with nothing behind it.
void tableStoreFormulas(EmacsBuffer& b, const std::vector<Formula>& formulas, const TableAnalysis& analysis) {
    const auto sorted = sortFormulas(formulas, analysis);
    b.saveExcursion([&] {
        b.setPoint(tableEnd(b));
        if (auto m = b.looking(u"([ \\t]*\\r?\\n)*[ \\t]*(#\\+TBLFM:)(.*\\r?\\n?)", true, false)) {
            // Group 3 is what follows the keyword. Just that part is deleted, so the blank lines,
            // the indentation and the keyword's spelling stay.
            const std::int64_t group = (*m)[3]->start;
            b.deleteRegion(group, (*m)[0]->end);
            b.setPoint(group);
        } else {
            if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
            b.insert(u"#+TBLFM:");
        }
        std::u16string line = u" ";
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0) line += u"::";
            line += sorted[i].lhs + u"=" + sorted[i].rhs;
        }
        line += u"\n";
        b.insert(line);
    });
}

// Makes a key whose text order is the number order: "@2$3" gives "@00002$00003", and "$00002"
// sorts before "$00010" where "$2" would come after "$10". Column keys start with "$" and so sort
// before "@" keys; names get "@@" and come after the numbered fields.
std::optional<std::u16string> formulaSortKey(const std::u16string& lhs, const TableAnalysis& analysis) {
    std::u16string text = lhs;
    if (lhs.size() >= 2 && lhs[0] == u'$' && (lhs[1] == u'<' || lhs[1] == u'>')) {
        std::u16string substituted = lhs;
        // A reference that can't be resolved must not keep the formulas from being stored, so the
        // left side is then used as it was written.
        try {
            substituted = handleFirstLast(lhs, analysis);
        } catch (const std::exception&) {
        }
        const double value = stringToNumber(std::u16string_view(substituted).substr(1));
        // The bound keeps the conversion to an integer defined. The offsets put first and last
        // columns behind ordinary ones: a "$>" resolved to "$4" sorts as "$10004", a "$<" resolved
        // to "$1" as "$9001".
        const auto n = std::isfinite(value) && std::fabs(value) < 1e15 ? static_cast<std::int64_t>(value) : 0;
        text = u"$" + num(n + (lhs[1] == u'<' ? 9000 : 10000));
    }
    static const Regex key(u"^(@([0-9]+))?(\\$?([0-9]+))?(\\$?[a-zA-Z0-9]+)?");
    auto m = key.matchAt(text, 0);
    if (!m) return std::nullopt;
    auto padded = [&](char16_t prefix, std::u16string_view digits) {
        const std::int64_t n = parseInt64(digits).value_or(0);
        return std::u16string(1, prefix) + decimalText(n, 5);
    };
    std::u16string out;
    if (m->matched(2)) out += padded(u'@', m->group(text, 2));
    if (m->matched(4)) out += padded(u'$', m->group(text, 4));
    if (m->matched(5)) out += u"@@" + std::u16string(m->group(text, 5));
    return out;
}

std::vector<Formula> sortFormulas(const std::vector<Formula>& formulas, const TableAnalysis& analysis) {
    std::vector<std::pair<std::u16string, Formula>> keyed;
    for (const auto& f : formulas) keyed.emplace_back(formulaSortKey(f.lhs, analysis).value_or(u""), f);
    auto codePointLess = [](const std::u16string& a, const std::u16string& b) {
        return toScalars(a) < toScalars(b);
    };
    // Stable, so formulas with equal keys keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& x, const auto& y) { return codePointLess(x.first, y.first); });
    std::vector<Formula> out;
    for (auto& [k, f] : keyed) out.push_back(std::move(f));
    return out;
}

} // namespace quivane::Tables
