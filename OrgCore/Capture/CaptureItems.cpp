// Captured list items and table rows: added to the first list or table under
// the target, or starting one.

#include <algorithm>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Capture/CaptureLines.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane::Capture {

namespace {

// The marker needs a space or tab after it, so "-text" and a rule such as "-----" are not items.
// Group 1 is the indentation and group 2 the marker.
const Regex& itemLine() {
    static const Regex pattern(u"^([ \\t]*)([-+*]|[0-9]+[.)])[ \\t]");
    return pattern;
}

// The indentation of an item line; nothing for other lines and for a "*" at
// column 0, which starts a heading.
std::optional<std::u16string> itemIndent(std::u16string_view line) {
    const auto m = itemLine().matchAt(line, 0);
    if (!m) return std::nullopt;
    const auto indent = m->group(line, 1);
    if (indent.empty() && m->group(line, 2) == u"*") return std::nullopt;
    return std::u16string(indent);
}

// Counts units, not columns, so a tab weighs as much as one space. Callers compare the result with
// the size of an indentation string, which is measured the same way.
std::size_t leadingBlanks(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
        ++k;
    return k;
}

// A half-open range of buffer offsets. It is taken before anything is inserted, so it describes
// the text as it was then.
struct Region {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The entry's own body under a heading, the stretch from an exact position to
// the next heading, or the whole text.
Region searchRegion(EmacsBuffer& buffer, std::optional<std::int64_t> heading,
                    std::optional<std::int64_t> exact) {
    // An exact position wins over a heading when both are given. The end is read from the point
    // that nextHeading leaves behind, so calling this moves the buffer's point.
    if (exact) {
        buffer.setPoint(*exact);
        nextHeading(buffer);
        return {buffer.lineStart(*exact), buffer.point()};
    }
    if (heading) {
        buffer.setPoint(*heading);
        nextHeading(buffer);
        return {Lines::nextLine(buffer, *heading), buffer.point()};
    }
    return {0, buffer.length()};
}

// The result is a view and not a copy, so use it before the next edit of the buffer.
std::u16string_view lineText(const EmacsBuffer& buffer, std::int64_t start) {
    return buffer.slice(start, buffer.lineContentEnd(start));
}

// The line patterns only see a leading bar. This asks the parser what the line belongs to, so a
// bar line inside some other kind of element is not taken for a table. It accepts the dynamic
// block kind besides the table kinds.
bool isTableElement(EmacsBuffer& buffer, std::int64_t at) {
    const auto element = elementAt(buffer, at);
    return element && (element->kind == SyntaxKind::table || element->kind == SyntaxKind::tableRow ||
                       element->kind == SyntaxKind::dynamicBlock);
}

} // namespace

// Normalizes the text to one item, finds the first list of the region, then inserts beside that
// list's items or starts a new list. Returns the offset where the inserted text begins, after any
// blank lines put before it.
std::int64_t placeItem(std::u16string_view given, bool checkbox, const CaptureTemplate::Options& options,
                       std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                       EmacsBuffer& buffer) {
    // Outer line feeds are dropped because the insertion adds its own final one and the options
    // decide the blank lines around the item.
    std::u16string text(given);
    while (!text.empty() && text.front() == u'\n')
        text.erase(0, 1);
    while (!text.empty() && text.back() == u'\n')
        text.pop_back();

    static const Regex bullet(u"^[ \\t]*([-+*]|[0-9]+[.)])[ \\t]");
    static const Regex startsWithBox(u"^\\[[ X-]\\]");
    static const Regex bulletWithBox(u"^[ \\t]*([-+*]|[0-9]+[.)])[ \\t]+\\[[ X-]\\]");
    static const Regex bulletPrefix(u"^([ \\t]*([-+*]|[0-9]+[.)])[ \\t]+)");
    // Text that already has a bullet keeps it. With checkbox set, "milk" becomes "- [ ] milk",
    // "[X] milk" becomes "- [X] milk" and "+ milk" becomes "+ [ ] milk".
    if (!bullet.matchAt(text, 0)) {
        text = (checkbox && !startsWithBox.matchAt(text, 0) ? u"- [ ] " : u"- ") + text;
    } else if (checkbox && !bulletWithBox.matchAt(text, 0)) {
        // This match cannot fail here, since the bullet pattern above has already found a marker
        // followed by a blank. Its end lies after all the blanks, so the box lands directly before
        // the item's words.
        const auto m = bulletPrefix.matchAt(text, 0);
        text.insert(static_cast<std::size_t>(m->end()), u"[ ] ");
    }

    const Region region = searchRegion(buffer, heading, exact);
    struct Item {
        std::int64_t start;
        std::int64_t end;
    };
    // The items of one list level in text order, each reaching to where the next begins.
    // listIndent is set together with the first entry, so it has a value whenever items is not
    // empty.
    std::vector<Item> items;
    std::optional<std::u16string> listIndent;
    // The first item line fixes the list's indentation. Later items with exactly that indentation
    // are siblings, while blank lines and deeper lines, nested items among them, extend the last
    // sibling.
    for (std::int64_t line = region.start; line < region.end;) {
        const std::int64_t next = Lines::nextLine(buffer, line);
        const std::u16string_view content = lineText(buffer, line);
        const auto indent = itemIndent(content);
        if (!listIndent) {
            if (indent) {
                listIndent = *indent;
                items.push_back({line, next});
            }
        } else if (indent && *indent == *listIndent) {
            // A non-blank line that is no item and is indented no deeper than the bullets ends the
            // list. With bullets at indentation 2, a paragraph indented by 2 stops the scan, and
            // one indented by 4 belongs to the item above.
            items.push_back({line, next});
        } else if (!indent && !Lines::isBlank(content) && leadingBlanks(content) <= listIndent->size()) {
            break;
        } else {
            items.back().end = next;
        }
        // On the last line nextLine can return its own argument, and without this check the loop
        // could stand still.
        if (next == line) break;
        line = next;
    }

    // An exact position may fall on an item in the middle of a list. The walk upwards moves the
    // first item's start to the earliest sibling, so that prepending goes to the top of the list
    // and not to the given line. Deeper lines are stepped over, and a blank or shallower line ends
    // the walk.
    if (exact && !items.empty() && items.front().start == region.start) {
        std::int64_t line = region.start;
        while (line > 0) {
            line = buffer.lineStart(line - 1);
            const std::u16string_view content = lineText(buffer, line);
            const auto indent = itemIndent(content);
            if (indent && *indent == *listIndent) {
                items.front().start = line;
            } else if (Lines::isBlank(content) || leadingBlanks(content) <= listIndent->size()) {
                break;
            }
        }
    }

    const std::int64_t before = linesBefore(options, 0);
    const std::int64_t after = linesAfter(options);
    std::int64_t start = 0;
    if (!items.empty()) {
        // Every line of the text, not just the first, gets the list's indentation, so continuation
        // lines keep their place relative to the bullet. With an indentation of two spaces, "- a\n
        // b" becomes "  - a\n    b".
        std::u16string indented;
        std::size_t from = 0;
        while (true) {
            const auto nl = text.find(u'\n', from);
            indented += *listIndent;
            indented += std::u16string_view(text).substr(
                from, nl == std::u16string::npos ? std::u16string::npos : nl + 1 - from);
            if (nl == std::u16string::npos) break;
            from = nl + 1;
        }
        if (options.prepend) {
            buffer.setPoint(items.front().start);
        } else {
            // The last item's range includes the blank lines that follow the list. Stepping back
            // over them puts the new item right after the list's content: in "- a\n\n\n", p goes
            // from 6 to 5 to 4, the offset just after the first line feed.
            std::int64_t p = items.back().end;
            while (p > items.front().start) {
                const bool atLineStart = buffer.unitAt(p - 1) == u'\n';
                // At a line start the line to test is the one before p. Otherwise p stands at the
                // end of a text without a final line feed, and the line to test is the one holding
                // p.
                const std::int64_t line = atLineStart ? buffer.lineStart(p - 1) : buffer.lineStart(p);
                if (line < items.front().start || line == p) break;
                if (!Lines::isBlank(buffer.slice(line, atLineStart ? p - 1 : p))) break;
                p = line;
            }
            buffer.setPoint(p);
        }
        // Needed when the list's last line ends the text without a line feed, as the new item
        // would otherwise be joined to it.
        if (!buffer.bolp()) buffer.insert(u"\n");
        if (!options.prepend) {
            // Existing blank lines are removed first, so the option sets the distance instead of
            // adding to it. Inside a list the count is capped at one, because two blank lines in a
            // row end a list in Org.
            deleteEmptyLinesBefore(buffer);
            buffer.insert(std::u16string(static_cast<std::size_t>(std::min<std::int64_t>(before, 1)), u'\n'));
        }
        start = buffer.point();
        buffer.insert(indented + u"\n");
        if (options.prepend) emptyLinesAfter(buffer, std::min<std::int64_t>(after, 1));
    } else {
        // Without a list the item stands alone at the start or end of the region, so the blank
        // line counts apply without the cap of one.
        buffer.setPoint(options.prepend ? region.start : region.end);
        if (!buffer.bolp()) buffer.insert(u"\n");
        deleteEmptyLinesBefore(buffer);
        buffer.insert(std::u16string(static_cast<std::size_t>(before), u'\n'));
        start = buffer.point();
        buffer.insert(text + u"\n");
        emptyLinesAfter(buffer, after);
    }
    return start;
}

namespace {

// The row a table-line template gives, a bar put in front of plain text.
std::u16string tableRow(std::u16string_view given) {
    // Trimming includes line feeds, so the single one added below is the row's only final line
    // feed. "a | b" becomes "| a | b", while text that starts with a bar is kept. Blank text
    // yields just a line feed, which placeTableLine then does not treat as a table row.
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; };
    std::u16string_view trimmed = given;
    while (!trimmed.empty() && isSpace(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && isSpace(trimmed.back()))
        trimmed.remove_suffix(1);
    static const Regex plainStart(u"^[ \\t]*[^| \\t]");
    return plainStart.matchAt(trimmed, 0) ? u"| " + std::u16string(trimmed) + u"\n"
                                          : std::u16string(trimmed) + u"\n";
}

// Where a table starts and where its last line ends.
struct TableSpan {
    std::int64_t start = 0;
    std::int64_t stop = 0;
};

// The first table of the region, else a new empty one with a rule at its
// end.
TableSpan findOrMakeTable(EmacsBuffer& buffer, const Region& region) {
    // The pattern skips rules, so a table is found by its first line that is not one. A rejected
    // match leaves the point behind it, which lets the next search go on from there.
    buffer.setPoint(region.start);
    while (const auto m = buffer.searchForward(u"^[ \\t]*\\|[^-]", region.end)) {
        const std::int64_t line = buffer.lineStart((*m)[0]->start);
        if (!isTableElement(buffer, line)) continue;
        const std::int64_t after = buffer.point();
        // tableBegin and tableEnd work from the point, so it has to stand in the table while they
        // run. It is put back behind the match afterwards.
        buffer.setPoint(line);
        TableSpan table{Tables::tableBegin(buffer), Tables::tableEnd(buffer)};
        buffer.setPoint(after);
        return table;
    }
    buffer.setPoint(region.end);
    if (!buffer.bolp()) buffer.insert(u"\n");
    TableSpan table;
    table.start = buffer.point();
    // The rule gives rowPosition something to count from. With no position set, prepending finds
    // no data line below it and appending uses the end, so both put the first row under the rule.
    buffer.insert(u"|   |\n|---|\n");
    table.stop = buffer.point();
    return table;
}

// Where the row goes: the table-line position (a rule counted from the top
// and an offset from it), else before the first data line after the first
// rule for prepending, else after the table.
std::int64_t rowPosition(EmacsBuffer& buffer, const TableSpan& table,
                         const CaptureTemplate::Options& options) {
    // The table's lines as starts, numbered from 0.
    std::vector<std::int64_t> lineStarts;
    for (std::int64_t line = table.start; line < table.stop;) {
        lineStarts.push_back(line);
        const std::int64_t next = Lines::nextLine(buffer, line);
        if (next == line) break;
        line = next;
    }
    // Out-of-range numbers are clamped: up to 0 gives the table's start, and from the line count
    // on gives its end.
    auto startOfLine = [&](std::int64_t n) {
        if (n <= 0) return table.start;
        if (n >= static_cast<std::int64_t>(lineStarts.size())) return table.stop;
        return lineStarts[static_cast<std::size_t>(n)];
    };
    static const Regex hline(u"^[ \\t]*\\|-");
    static const Regex dataLine(u"^[ \\t]*\\|[^-]");
    // Holds line numbers within the table, not buffer offsets, in ascending order.
    std::vector<std::int64_t> hlines;
    for (std::size_t i = 0; i < lineStarts.size(); ++i)
        if (hline.matchAt(lineText(buffer, lineStarts[i]), 0)) hlines.push_back(static_cast<std::int64_t>(i));

    if (options.tableLinePos) {
        const std::u16string& setting = *options.tableLinePos;
        auto invalid = [&] { return Failure(u"Invalid table line specification \"" + setting + u"\""); };
        static const Regex position(u"(I+)([-+][0-9]+)");
        const auto m = position.search(setting);
        if (!m) throw invalid();
        const auto count = static_cast<std::size_t>(m->end(1) - m->start(1));
        if (hlines.size() < count) throw invalid();
        std::u16string offsetText(m->group(setting, 2));
        if (offsetText.front() == u'+') offsetText.erase(0, 1);
        const auto offset = parseInt64(offsetText);
        // The limit keeps the sums below far from overflow.
        if (!offset || *offset < -999999 || *offset > 999999) throw invalid();
        const std::int64_t h = hlines[count - 1];
        const std::int64_t line = *offset >= 0 ? std::max<std::int64_t>(h + *offset - 1, 0) + 1
                                               : std::max<std::int64_t>(h + *offset, 0) + 1;
        return startOfLine(line);
    }
    if (!options.prepend) return table.stop;
    // Without a rule there is no header to keep on top, so the row becomes the first line.
    if (hlines.empty()) return table.start;
    for (std::size_t i = static_cast<std::size_t>(hlines.front()) + 1; i < lineStarts.size(); ++i)
        if (dataLine.matchAt(lineText(buffer, lineStarts[i]), 0)) return lineStarts[i];
    return table.stop;
}

// The #+TBLFM lines from `end` on refer to the rows from `dataLineNumber` on
// by numbers `inserted` higher.
void renumberFormulaRows(EmacsBuffer& buffer, std::int64_t end, std::int64_t dataLineNumber,
                         std::int64_t inserted) {
    // Only "@" followed directly by digits is renumbered, so forms such as "@-1", "@I" or "@>"
    // stay as written. With dataLineNumber 2 and one inserted line, "@3$2=@1$2+@2$2" becomes
    // "@4$2=@1$2+@3$2".
    static const Regex tblfmLine(u"^[ \\t]*#\\+tblfm:", Regex::caseInsensitive);
    static const Regex rowReference(u"@([0-9]+)");
    for (std::int64_t line = end; line < buffer.length();) {
        const std::int64_t lineEnd = buffer.lineEnd(line);
        // A copy is needed, since the matches are read from it and the buffer line is then
        // replaced.
        const std::u16string content(buffer.slice(line, lineEnd));
        if (!tblfmLine.matchAt(content, 0)) break;
        std::u16string rewritten;
        std::size_t copied = 0;
        for (const auto& m : rowReference.findAll(content)) {
            const auto n = parseDigits(m.group(content, 1));
            // Skipping leaves `copied` where it is, so the untouched reference is carried over
            // with the next stretch of text.
            if (!n || *n < dataLineNumber) continue;
            rewritten +=
                std::u16string_view(content).substr(copied, static_cast<std::size_t>(m.start()) - copied);
            rewritten += u"@" + decimalText(*n + inserted);
            copied = static_cast<std::size_t>(m.end());
        }
        rewritten += std::u16string_view(content).substr(copied);
        if (rewritten != content) buffer.replace(TextRange{line, lineEnd}, rewritten);
        // Computed after the replacement, because a line can grow, as when "@9" becomes "@10".
        const std::int64_t next = Lines::nextLine(buffer, line);
        if (next == line) break;
        line = next;
    }
}

// A table with formulas is recalculated with its row references moved past
// the new rows; one without is aligned.
void settleTable(EmacsBuffer& buffer, std::int64_t rowStart, std::int64_t inserted) {
    // Expects the point to be inside the table, where placeTableLine has left it.
    const std::int64_t end = Tables::tableEnd(buffer);
    buffer.setPoint(rowStart);
    if (!Tables::firstTblfm(buffer.text(), end)) {
        Tables::tableAlign(buffer);
        return;
    }
    // The row is already in place, so its own data line number is the one its displaced neighbour
    // had before. References from that number on must move, and they must do so before the
    // recalculation reads them.
    renumberFormulaRows(buffer, end, Tables::tableCurrentDataLine(buffer), inserted);
    buffer.setPoint(rowStart);
    try {
        Tables::tableRecalculate(buffer, true, std::nullopt);
    } catch (const Calc::Unsupported& refusal) {
        // Formulas that the calculator does not support become a Failure that carries its reason.
        throw Failure(u"The table's formulas need Emacs: " + utf8ToUtf16(refusal.reason()));
    }
}

} // namespace

// Runs in a fixed order: shape the row, find or make the table, pick the position, insert, then
// align or recalculate. Returns the start of the row as it stands after that last step.
std::int64_t placeTableLine(std::u16string_view given, const CaptureTemplate::Options& options,
                            std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                            EmacsBuffer& buffer) {
    const std::u16string row = tableRow(given);
    const TableSpan table = findOrMakeTable(buffer, searchRegion(buffer, heading, exact));
    buffer.setPoint(rowPosition(buffer, table, options));
    if (!buffer.bolp()) buffer.insert(u"\n");
    const std::int64_t rowStart = buffer.point();
    // Aligning or recalculating can change the length of lines above the row, which makes rowStart
    // stale. The line number still holds, so the row is found again by counting lines from the
    // top.
    std::int64_t lineNumber = 0;
    for (char16_t c : buffer.slice(0, rowStart))
        if (c == u'\n') ++lineNumber;
    // The template may give several lines, so the shift for formula references is counted from the
    // text.
    const auto inserted = static_cast<std::int64_t>(std::count(row.begin(), row.end(), u'\n'));
    buffer.insert(row);
    buffer.setPoint(rowStart);
    // Text that did not become a table line is left as inserted, without aligning or
    // recalculating.
    if (Tables::lookingAtLine(buffer, u"^[ \\t]*\\|") && isTableElement(buffer, rowStart))
        settleTable(buffer, rowStart, inserted);
    buffer.setPoint(0);
    buffer.forwardLine(lineNumber);
    return buffer.point();
}

} // namespace quivane::Capture
