/*
 * Each command reads the lines or cells it needs out of the buffer, builds the new text apart from
 * it and then writes it back; the export only reads. The buffer's point is the shared state: it
 * selects the table and the field, the table functions called here work from it, and so it is set
 * again after searches and replacements, before the next such call. Unknown sort types, malformed
 * sizes and tables above maxTableCells raise a UserError before any text is changed. The commands
 * that build a new table write rough rows and leave the layout to tableAlign.
 */
#include <algorithm>
#include <cmath>

#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Tables/TableEditing.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableText.h"

// Sorting the lines of a table section, transposing, converting text into a
// table, exporting a table as text, and creating an empty table.

namespace quivane::Tables {

namespace {

using UserError = EmacsBuffer::UserError;

// The line's text without its ending. A carriage return is dropped only in front of a line feed;
// on a last line without a feed it stays part of the text.
std::u16string lineAt(EmacsBuffer& b, std::int64_t at) {
    const std::int64_t start = b.lineStart(at);
    std::int64_t end = b.lineEnd(at);
    if (end < b.length() && end > start && b.unitAt(end - 1) == u'\r') --end;
    return std::u16string(b.slice(start, end));
}

// Callers pass text that a pattern has already matched as digits, with a decimal part at most, so
// no failed conversion is looked for.
double number(const std::u16string& digits) {
    const std::string ascii = utf16ToUtf8(digits);
    return std::strtod(ascii.c_str(), nullptr);
}

} // namespace

// Reads a whole text as a duration: "1:30" gives 90, "1:30:30" gives 90.5 and "1d 3h" gives 1440 +
// 180 = 1620. Text with anything else in it gives nothing, so timeKey can go on to its looser
// search.
std::optional<double> durationMinutes(std::u16string_view text) {
    static const Regex clock(u"([0-9]+):([0-9]{2})(?::([0-9]{2}))?");
    if (auto m = clock.matchAt(text, 0); m && m->end() == static_cast<std::int64_t>(text.size())) {
        double minutes = number(std::u16string(m->group(text, 1))) * 60 + number(std::u16string(m->group(text, 2)));
        if (m->matched(3)) minutes += number(std::u16string(m->group(text, 3))) / 60;
        return minutes;
    }
    static const Regex piece(u"([0-9]+(?:\\.[0-9]+)?)(min|h|d|w|m|y)");
    double total = 0;
    bool any = false;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != u' ') ++j;
        if (j == i) break;
        const std::u16string word(text.substr(i, j - i));
        i = j;
        auto m = piece.matchAt(word, 0);
        // One word that is not entirely a number with a unit rejects the whole text.
        if (!m || m->end() != static_cast<std::int64_t>(word.size())) return std::nullopt;
        const std::u16string_view unit = m->group(word, 2);
        // Minutes per unit: a month counts as 30 days and a year as 365.25 days.
        const double factor = unit == u"min" ? 1 : unit == u"h" ? 60 : unit == u"d" ? 1440 : unit == u"w" ? 10080
                            : unit == u"m" ? 43200 : 525960;
        total += number(std::u16string(m->group(word, 1))) * factor;
        any = true;
    }
    // Empty or blank text has no duration, which is not the same as a duration of 0.
    if (!any) return std::nullopt;
    return total;
}

// The sort key of a field for the time sorts. The first reading that succeeds wins: a timestamp
// anywhere in the field, the whole field as a duration, then a clock time anywhere in it, so "at
// 9:15" gives 555. A field with none of these gets 0 and sorts with the zero durations.
double timeKey(std::u16string_view field, Instant now, const CalendarContext& calendar) {
    static const Regex stamp(u"[\\[<][0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*[\\]>]");
    if (auto m = stamp.search(field)) return TagsMatcher::seconds(m->group(field, 0), now, calendar);
    std::u16string_view trimmed = field;
    while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.back())) trimmed.remove_suffix(1);
    if (auto minutes = durationMinutes(trimmed)) return *minutes;
    static const Regex clock(u"\\b([0-9]+):([0-9]{2})\\b");
    if (auto m = clock.search(field))
        return number(std::u16string(m->group(field, 1))) * 60 + number(std::u16string(m->group(field, 2)));
    return 0;
}

// Sorts the data lines between the rule lines nearest to the point, above and below. A small
// letter sorts upwards and a capital one downwards: "a" by text, "n" by number, "t" by time. The
// point ends on the same line and display column of the section as before and does not follow its
// row.
void tableSortLines(EmacsBuffer& b, char16_t kind, std::optional<std::int64_t> column) {
    b.saveExcursion([&] {
        std::int64_t p = b.point();
        const std::int64_t start = b.lineStart(p);
        while (p > start && isBlank(b.unitAt(p - 1))) --p;
        // Only blanks lie between the line start and the point. The point goes behind the first
        // bar for the check below, so that sorting also works from the indentation; the excursion
        // then puts it back.
        if (p == start) {
            const std::int64_t end = b.lineEnd(start);
            for (std::int64_t i = start; i < end; ++i)
                if (b.unitAt(i) == u'|') {
                    p = i + 1;
                    break;
                }
            b.setPoint(p);
        }
        checkInsideDataField(b);
    });
    // The column at the point comes first. The argument counts only when the point is in no
    // column, and column 1 is the last resort.
    std::int64_t col = tableCurrentColumn(b);
    if (col <= 0) col = column.value_or(1);
    if (col < 1) col = 1;
    if (std::u16string_view(u"aAnNtT").find(kind) == std::u16string_view::npos)
        throw UserError(u"Invalid sorting type `" + std::u16string(1, kind) + u"'");

    std::int64_t start = tableBegin(b);
    std::int64_t end = tableEnd(b);
    const std::int64_t point = b.point();
    // Narrows the range to the section: it starts below the nearest rule line above the point and
    // ends at the start of the next one below. Both searches move the point, so it is restored
    // after each.
    if (b.searchBackward(u"^[ \\t]*\\|-", start)) {
        const std::int64_t lineEnd = b.lineEnd(b.point());
        start = lineEnd < b.length() ? lineEnd + 1 : b.length();
    }
    b.setPoint(point);
    if (b.searchForward(u"^[ \\t]*\\|-", std::min(end, b.length()))) end = b.lineStart(b.point());
    b.setPoint(point);

    // Taken before the edit, because the rows' offsets shift when lines of different lengths
    // change places.
    const std::int64_t lineOffset = b.countLines(start, b.lineStart(point));
    const std::int64_t displayColumn = b.currentColumn();

    // The place of one data line and its text. The end leaves out the line ending, so endings stay
    // where they are while the texts move.
    struct Slot {
        std::int64_t start, end;
        std::u16string text;
    };
    std::vector<Slot> slots;
    for (std::int64_t at = start; at < end;) {
        const std::int64_t lineEnd = b.lineEnd(at);
        const std::u16string line = lineAt(b, at);
        // Other lines in the section get no slot and keep their place.
        if (isDataLine(line)) slots.push_back({at, at + static_cast<std::int64_t>(line.size()), line});
        if (lineEnd >= b.length()) break;
        at = lineEnd + 1;
    }

    struct Key {
        bool isNumber = false;
        double value = 0;
        std::u32string text;
    };
    const char16_t lower = kind >= u'A' && kind <= u'Z' ? static_cast<char16_t>(kind + 32) : kind;
    static const Regex emphasis(u"(^|[\\s(])[*/_+=~]([^\\s*/_+=~](?:.*?[^\\s])?)[*/_+=~](?=$|[\\s.,;:!?)])");
    std::vector<Key> keys;
    for (const auto& slot : slots) {
        std::u16string_view trimmed = slot.text;
        while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.front())) trimmed.remove_prefix(1);
        while (!trimmed.empty() && isWhiteSpaceScalar(trimmed.back())) trimmed.remove_suffix(1);
        const auto fields = splitFields(trimmed, u" *\\| *");
        // A row too short to have the column sorts by an empty field.
        std::u16string field = static_cast<size_t>(col - 1) < fields.size() ? fields[static_cast<size_t>(col - 1)] : u"";
        auto isTrim = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
        while (!field.empty() && isTrim(field.front())) field.erase(0, 1);
        while (!field.empty() && isTrim(field.back())) field.pop_back();
        Key key;
        if (lower == u'n') {
            key.isNumber = true;
            key.value = stringToNumber(field);
        } else if (lower == u't') {
            key.isNumber = true;
            key.value = timeKey(field, b.now, b.calendar);
        } else {
            // Text is compared as it reads on screen: links by their displayed form, emphasis
            // markers dropped, so "*b*" sorts as "b", and letter case ignored. Composing the
            // characters makes equal-looking spellings equal, and comparing scalars instead of
            // UTF-16 units keeps characters beyond the basic plane in code point order.
            const std::u16string shown = emphasis.replaceAll(Links::displayFormat(field), u"$1$2");
            key.text = toScalars(toNFC(toLowerFull(shown)));
        }
        keys.push_back(std::move(key));
    }
    std::vector<std::size_t> order(slots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool reversed = kind != lower;
    // Reversing before and after the sort gives a falling order in which equal rows still keep
    // their order. For the keys 2, 1, 2 the rows start as 2, 1, 0, sort to 1, 2, 0 and are
    // reversed to 0, 2, 1: the two equal rows stay first row before third.
    if (reversed) std::reverse(order.begin(), order.end());
    std::vector<std::pair<std::size_t, std::size_t>> pairs; // (index, position)
    for (std::size_t pos = 0; pos < order.size(); ++pos) pairs.emplace_back(order[pos], pos);
    std::sort(pairs.begin(), pairs.end(), [&](const auto& x, const auto& y) {
        const Key& a = keys[x.first];
        const Key& c = keys[y.first];
        if (a.isNumber != c.isNumber) return a.isNumber;
        if (a.isNumber) {
            if (a.value < c.value) return true;
            if (c.value < a.value) return false;
            // Equal keys are ordered by position, because std::sort alone does not keep the order
            // of equal elements.
            return x.second < y.second;
        }
        if (a.text < c.text) return true;
        if (c.text < a.text) return false;
        return x.second < y.second;
    });
    std::vector<std::size_t> sorted;
    for (const auto& pr : pairs) sorted.push_back(pr.first);
    if (reversed) std::reverse(sorted.begin(), sorted.end());
    // Written from the bottom up, so that a text of another length does not shift the slots still
    // to be filled.
    for (std::size_t i = slots.size(); i-- > 0;)
        b.replace({slots[i].start, slots[i].end}, slots[sorted[i]].text);
    b.setPoint(start);
    b.forwardLine(lineOffset);
    b.moveToColumn(displayColumn);
}

// The number of the data line at the point, counted from 1 at the top of the table; rule lines are
// not counted. From a rule line the count runs on to the next data line below, or stays at the
// last one if none follows.
std::int64_t tableCurrentLine(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        const std::int64_t point = b.point();
        const std::int64_t end = std::min(tableEnd(b), b.length());
        std::int64_t count = 0;
        for (std::int64_t at = tableBegin(b); at < end;) {
            const std::int64_t lineEnd = b.lineEnd(at);
            if (isDataLine(lineAt(b, at))) {
                ++count;
                if (lineEnd >= point) break;
            }
            if (lineEnd >= b.length()) break;
            at = lineEnd + 1;
        }
        return count;
    });
}

// Moves the point to the start of the nth data line. Below 1 it goes to the table's start. With
// too few data lines it ends up in the last one, two units behind the first bar or at the line end
// if that comes sooner.
void tableGotoLine(EmacsBuffer& b, std::int64_t n) {
    const std::int64_t begin = tableBegin(b);
    const std::int64_t end = std::min(tableEnd(b), b.length());
    b.setPoint(begin);
    if (n < 1) return;
    std::int64_t count = 0;
    for (std::int64_t at = begin; at < end;) {
        const std::int64_t lineEnd = b.lineEnd(at);
        const std::u16string line = lineAt(b, at);
        if (isDataLine(line)) {
            ++count;
            if (count == n) {
                b.setPoint(at);
                return;
            }
            const size_t bar = line.find(u'|');
            b.setPoint(std::min(at + static_cast<std::int64_t>(bar) + 2, lineEnd));
        }
        if (lineEnd >= b.length()) break;
        at = lineEnd + 1;
    }
}

// Turns columns into rows and drops the rule lines. The point moves with its cell, the old column
// giving the new line and the old line the new column, so both are read before the text is
// replaced.
void tableTranspose(EmacsBuffer& b) {
    std::vector<std::vector<std::u16string>> rows;
    for (auto& row : tableToLisp(b))
        if (row) rows.push_back(std::move(*row));
    const std::int64_t oldLine = tableCurrentLine(b);
    const std::int64_t oldColumn = tableCurrentColumn(b);
    // Every field is kept: the widest row, not the first, sets the width.
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.size());
    if (rows.empty() || width == 0) return;
    if (static_cast<std::int64_t>(width) * static_cast<std::int64_t>(rows.size()) > maxTableCells)
        throw UserError(u"Tables are limited to 1,000,000 cells");
    std::u16string text;
    // One line for each old column; a row that lacks the cell leaves it empty. The rows {1, 2} and
    // {3} become "| 1 | 3  |" and "| 2 |   |".
    for (std::size_t c = 0; c < width; ++c) {
        text += u"| ";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r > 0) text += u" | ";
            if (c < rows[r].size()) text += rows[r][c];
        }
        text += u"  |\n";
    }
    const std::int64_t begin = tableBegin(b);
    const std::int64_t end = tableEnd(b);
    std::int64_t bar = begin;
    while (bar < end && b.unitAt(bar) != u'|') ++bar;
    // The table's own line endings: a CRLF table stays CRLF.
    const std::int64_t firstEnd = b.lineEnd(begin);
    if (firstEnd < b.length() && firstEnd > begin && b.unitAt(firstEnd - 1) == u'\r') {
        std::u16string crlf;
        for (char16_t c : text) {
            if (c == u'\n') crlf += u'\r';
            crlf += c;
        }
        text = std::move(crlf);
    }
    // Replaces from the first bar, so the first line keeps its indentation.
    b.replace({bar, end}, text);
    // The point must be inside the new table before tableGotoLine looks for the table's start.
    b.setPoint(bar);
    tableGotoLine(b, oldColumn);
    tableGotoColumn(b, oldLine, false, false);
    tableAlign(b);
}

// Writes the rows of the table at the point separated by line feeds, with none after the last, and
// leaves out rule lines. Fields are separated by commas or by tabs; only the comma form quotes,
// while the tab form writes each field as it is.
std::u16string tableExportText(EmacsBuffer& b, bool csv) {
    std::u16string out;
    bool first = true;
    for (const auto& row : tableToLisp(b)) {
        if (!row) continue;
        if (!first) out += u'\n';
        first = false;
        for (std::size_t i = 0; i < row->size(); ++i) {
            if (i > 0) out += csv ? u',' : u'\t';
            const std::u16string& field = (*row)[i];
            // A field is quoted only if it holds a quote or a comma, and its own quotes are
            // doubled: a"b becomes "a""b".
            if (csv && field.find_first_of(u"\",") != std::u16string::npos) {
                out += u'"';
                for (char16_t c : field) {
                    if (c == u'"') out += u'"';
                    out += c;
                }
                out += u'"';
            } else {
                out += field;
            }
        }
    }
    return out;
}

namespace {

// Lines separated by tabs, else by runs of blanks (a tab with the blanks
// around it counting as one separator), as table rows.
std::u16string rowsOfSeparatedLines(const std::vector<std::u16string>& lines, bool tabs) {
    std::u16string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        const std::u16string& line = lines[i];
        out += u"| ";
        size_t j = 0;
        // Leading spaces would otherwise open an empty first field. With tabs as separators they
        // belong to the field.
        if (!tabs)
            while (j < line.size() && line[j] == u' ') ++j;
        while (j < line.size()) {
            // With tabs, each tab ends a field, so two in a row leave an empty one between them:
            // "a\t\tb" becomes "| a| | b". Otherwise a whole run of blanks is one separator. The
            // rows get no closing bar here.
            if (line[j] == u'\t' || (!tabs && line[j] == u' ')) {
                size_t k = j;
                if (tabs) {
                    ++k;
                } else {
                    // " *\t *" or a run of spaces.
                    while (k < line.size() && line[k] == u' ') ++k;
                    if (k < line.size() && line[k] == u'\t') {
                        ++k;
                        while (k < line.size() && line[k] == u' ') ++k;
                    }
                }
                out += u"| ";
                j = k;
                continue;
            }
            out += line[j++];
        }
    }
    return out;
}

// Comma-separated values as table rows: quoted fields may run over lines
// but never past the region; an unterminated quote takes the rest as one
// field.
std::u16string rowsOfCommaSeparated(const std::u16string& region) {
    std::u16string out;
    const size_t n = region.size();
    size_t i = 0;
    bool lineStart = true;
    // A line start still pending keeps the loop going at the end of the region, so that an empty
    // region or a last empty line also gets its opening bar.
    while (i < n || lineStart) {
        if (lineStart) {
            out += u"| ";
            lineStart = false;
            if (i >= n) break;
            continue;
        }
        size_t j = i;
        while (j < n && isBlank(region[j])) ++j;
        // Nothing but blanks is left on the line: they are dropped and the row is closed. A last
        // field that reaches the end of the region leaves the loop without a closing bar, so a,"b,
        // c" gives "| a | b, c".
        if (j >= n || region[j] == u'\n') {
            out += u" |";
            if (j >= n) break;
            out += u'\n';
            i = j + 1;
            lineStart = true;
            continue;
        }
        if (region[j] == u'"') {
            size_t close = region.find(u'"', j + 1);
            if (close == std::u16string::npos) close = n;
            // A table row is a single line, so a line feed inside quotes becomes a blank.
            for (size_t k = j + 1; k < close; ++k) out += region[k] == u'\n' ? u' ' : region[k];
            i = std::min(close + 1, n);
            // The second quote of a doubled pair opens the field's next part.
            if (i < n && region[i] == u'"') out += u'"';
            continue;
        }
        // An unquoted field is copied with its blanks up to the next comma or line feed, and
        // quotes within it are plain characters.
        if (region[i] != u',' && region[i] != u'\n') {
            while (i < n && region[i] != u',' && region[i] != u'\n') out += region[i++];
            continue;
        }
        if (region[i] == u',') {
            out += u" | ";
            ++i;
            continue;
        }
        out += u'\n';
        ++i;
        lineStart = true;
    }
    return out;
}

// The aligned table has as many cells as rows times its widest row.
void checkCells(std::u16string_view rows) {
    std::int64_t count = 1;
    std::int64_t widest = 0;
    std::int64_t bars = 0;
    for (char16_t c : rows) {
        if (c == u'|') ++bars;
        if (c == u'\n') {
            ++count;
            widest = std::max(widest, bars);
            bars = 0;
        }
    }
    widest = std::max(widest, bars);
    if (count * std::max<std::int64_t>(widest - 1, 1) > maxTableCells)
        throw UserError(u"Tables are limited to 1,000,000 cells");
}

} // namespace

// Converts whole lines: the ends may come in either order and are widened to the lines they touch.
// The separator is chosen once for the region, and the point ends at the start of the new table.
void tableConvertRegion(EmacsBuffer& b, std::int64_t from, std::int64_t to) {
    const std::int64_t lo = std::clamp<std::int64_t>(std::min(from, to), 0, b.length());
    const std::int64_t hi = std::clamp<std::int64_t>(std::max(from, to), 0, b.length());
    const std::int64_t regionStart = b.lineStart(lo);
    // A region that ends right behind a line feed stops before that feed, so the line after it is
    // not drawn in. An empty region at the start of a later line thus ends before it begins, and
    // nothing is done.
    const std::int64_t regionEnd = hi > 0 && b.unitAt(hi - 1) == u'\n' ? hi - 1 : b.lineEnd(hi);
    if (regionEnd < regionStart) return;
    // The lines of the region, converted in one pass and written back once.
    // CR LF lines read as LF ones, so no CR lands in a last field; the
    // commit ends the table's lines like the document's.
    std::u16string region;
    for (char16_t c : b.slice(regionStart, regionEnd)) {
        if (c == u'\n' && !region.empty() && region.back() == u'\r') region.pop_back();
        region.push_back(c);
    }
    if (!region.empty() && region.back() == u'\r') region.pop_back();
    std::vector<std::u16string> lines;
    for (size_t at = 0;;) {
        const size_t feed = region.find(u'\n', at);
        lines.push_back(region.substr(at, feed == std::u16string::npos ? std::u16string::npos : feed - at));
        if (feed == std::u16string::npos) break;
        at = feed + 1;
    }
    // Whether each line has the character, empty lines aside. Tabs win, then commas, and otherwise
    // blanks separate the fields. One line without a comma is enough to rule commas out: "a,b"
    // above "c d" becomes "| a,b" and "| c| d".
    auto everyNonEmpty = [&](char16_t c) {
        for (const auto& line : lines)
            if (!line.empty() && line.find(c) == std::u16string::npos) return false;
        return true;
    };
    const std::u16string out = everyNonEmpty(u'\t') || !everyNonEmpty(u',')
                                   ? rowsOfSeparatedLines(lines, everyNonEmpty(u'\t'))
                                   : rowsOfCommaSeparated(region);
    checkCells(out);
    b.replace({regionStart, regionEnd}, out);
    // The alignment acts on the table at the point, so the point has to be in the new rows first.
    b.setPoint(regionStart);
    tableAlign(b);
    b.setPoint(regionStart);
}

// Inserts an empty table at the point; the size gives columns, then rows, so "5x2" has five
// columns and two rows.
void tableCreate(EmacsBuffer& b, std::u16string_view size) {
    auto bad = [] { return UserError(u"Size must be like 5x2"); };
    std::vector<std::u16string> pieces;
    for (size_t at = 0; at <= size.size();) {
        const size_t x = size.find(u'x', at);
        std::u16string_view piece = size.substr(at, x == std::u16string_view::npos ? std::u16string_view::npos : x - at);
        // Empty pieces are dropped, so a doubled "x" does no harm: "5xx2" reads as "5x2".
        if (!piece.empty()) pieces.emplace_back(piece);
        if (x == std::u16string_view::npos) break;
        at = x + 1;
    }
    std::vector<std::int64_t> numbers;
    for (auto& piece : pieces) {
        std::u16string_view t = piece;
        while (!t.empty() && (isBlank(t.front()) || (t.front() > 0x7F && isWhiteSpaceScalar(t.front())))) t.remove_prefix(1);
        while (!t.empty() && (isBlank(t.back()) || (t.back() > 0x7F && isWhiteSpaceScalar(t.back())))) t.remove_suffix(1);
        if (t.empty()) continue;
        std::u16string_view digits = t;
        // One leading plus is allowed. It is kept in front of another sign, so that "+-5" does not
        // turn into "-5".
        if (digits.size() > 1 && digits[0] == u'+' && digits[1] != u'-' && digits[1] != u'+') digits.remove_prefix(1);
        auto n = parseInt64(digits);
        if (!n) throw bad();
        numbers.push_back(*n);
    }
    if (pieces.size() != 2 || numbers.size() != 2 || numbers[0] < 0 || numbers[1] < 0) throw bad();
    const std::int64_t columns = numbers[0];
    const std::int64_t rows = numbers[1];
    // Each number is checked by itself first, so the product is only formed from small factors and
    // cannot overflow.
    if (columns > maxTableCells || rows > maxTableCells || columns * rows > maxTableCells)
        throw UserError(u"Tables are limited to 1,000,000 cells");
    // Every row is indented to the column of the point. Two columns without indentation give the
    // row "|  |  |".
    const std::int64_t indent = b.currentColumn();
    std::u16string row(static_cast<size_t>(indent), u' ');
    row += u"|";
    for (std::int64_t c = 0; c < columns; ++c) row += u"  |";
    row += u"\n";
    const std::int64_t origin = b.point();
    const std::int64_t lineStart = b.lineStart(origin);
    bool blanksOnly = true;
    for (std::int64_t i = lineStart; i < origin; ++i)
        if (!isBlank(b.unitAt(i))) blanksOnly = false;
    // After blanks alone the rows go in at the line's start, since they bring their own
    // indentation. After other text a new line is begun first.
    if (blanksOnly)
        b.setPoint(lineStart);
    else
        b.insert(u"\n");
    std::u16string all;
    for (std::int64_t r = 0; r < rows; ++r) all += row;
    b.insert(all);
    b.setPoint(std::min(origin, b.length()));
    if (rows >= 2) {
        b.setPoint(b.lineEnd(b.point()));
        b.insert(u"\n|-");
        b.setPoint(std::min(origin, b.length()));
    }
    // With no rows there is no table at the point to align.
    if (rows > 0 && columns >= 0) tableAlign(b);
}

} // namespace quivane::Tables
