// The sheet: one table's lines while its formulas are evaluated. References,
// names, constants and remote tables are read from it; each formula's text
// is expanded, evaluated by the calculator or the Lisp evaluator, and
// written back into its field; the recalculation runs the formulas in order.

#include "OrgCore/Tables/TableFormulas.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "OrgCore/Babel/BabelSbe.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/FormulaText.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane::Tables {

using namespace formula_text;

// --- The sheet ---

TableSheet::TableSheet(std::vector<std::u16string> lines_, std::int64_t begin, FormulaContext context)
    : lines(std::move(lines_)), context_(std::move(context)) {
    // The analysis is made once, from the lines as they come in. Later writes change text inside
    // lines but neither add nor remove lines, so the line and row numbers it holds stay usable
    // through a whole recalculation.
    analysis = tableAnalyze(lines, begin);
    std::int64_t count = 0;
    dataRows_.reserve(lines.size());
    // Data rows are numbered in step with the lines: data, rule, data gives 1, 1, 2. A rule thus
    // carries the number of the data line above it, and 0 if there is none.
    for (const auto& line : lines) {
        if (isDataLine(line)) ++count;
        dataRows_.push_back(count);
        length_ += line.size();
    }
    // The limit is set from the starting length and never moved, so the growth caused by all
    // formulas together is measured against one bound, while length_ follows each change of a
    // line.
    lengthLimit_ = tableGrowthLimit(length_);
}

std::int64_t TableSheet::dataRowOf(std::size_t line) const {
    return line < dataRows_.size() ? dataRows_[line] : 0;
}

// Finding the rectangle and reading its fields are separate steps so that expandReferences can
// look up a span's kept text before it reads any field.
TableRangeValue TableSheet::tableRange(std::u16string_view input, std::int64_t thisline, std::int64_t col) const {
    return read(span(input, thisline, col));
}

// Turns a reference into line indexes and column numbers without reading a field. thisline is an
// index into lines, and an empty row part stands for it; col is the column that relative column
// parts count from.
TableSheet::Span TableSheet::span(std::u16string_view input, std::int64_t thisline, std::int64_t col) const {
    std::u16string ref(input);
    static const Regex columnsOnly(u"^\\$[0-9]+\\.\\.\\$[0-9]+$");
    // A range of bare columns gets a row part at both ends, since the rest of the method works on
    // row and column pairs: "$2..$4" becomes "@0$2..@0$4", where row 0 is the current row.
    if (columnsOnly.matchesWhole(ref)) {
        std::u16string rewritten;
        for (char16_t c : ref) {
            if (c == u'$')
                rewritten += u"@0$";
            else
                rewritten += c;
        }
        ref = rewritten;
    }
    auto m = findRef(ref);
    if (!m) throw UserError(u"Invalid table range specifier `" + ref + u"'");
    auto row = [&](const std::u16string& part) {
        return whiteOnly(part) ? thisline : descriptorLine(part, thisline, analysis);
    };
    const std::int64_t r1 = row(m->row1);
    // A reference to one field uses its first corner for both ends, so the test for a single field
    // below holds for it as well.
    const std::int64_t r2 = m->range ? row(m->row2) : r1;
    const std::int64_t c1 = columnOf(m->col1, col);
    const std::int64_t c2 = m->range ? columnOf(m->col2, col) : c1;
    const auto count = static_cast<std::int64_t>(lines.size());
    // Moves down from a line to the first data line, so a reference that lands on a rule means the
    // row under it. A negative line moves up to index 0 first and never indexes the vector.
    auto dataAtOrBelow = [&](std::int64_t line) {
        while (line < count && (line < 0 || !isDataLine(lines[static_cast<size_t>(line)]))) ++line;
        if (line >= count) unsupported("reference outside table");
        return line;
    };
    Span where;
    // The corners are compared as they were resolved, before rules are skipped: "@2$3..@2$3" is a
    // field, while two different lines that end up on the same data line are still a range.
    if (!m->range || (r1 == r2 && c1 == c2)) {
        where.field = true;
        where.top = where.bottom = dataAtOrBelow(r1);
        where.left = where.right = c1;
        return where;
    }
    where.top = dataAtOrBelow(std::min(r1, r2));
    // The lower edge is cut to the table and then moves up to a data line, the opposite way from
    // the upper edge, so that rules at either end fall outside the rectangle.
    std::int64_t bottom = std::max(r1, r2);
    if (bottom >= count) bottom = count - 1;
    while (bottom >= 0 && !isDataLine(lines[static_cast<size_t>(bottom)])) --bottom;
    // Both corners can lie in one run of rules. The top has then moved below the run and the
    // bottom above it, and the span goes back with only its top filled in.
    if (bottom < 0 || bottom < where.top) return where;
    where.bottom = bottom;
    where.left = std::min(c1, c2);
    where.right = std::max(c1, c2);
    // Counted before any is read: "$1..$9999999999" would otherwise read
    // billions of empty fields.
    const std::uint64_t across = static_cast<std::uint64_t>(where.right) - static_cast<std::uint64_t>(where.left);
    // The distance is taken unsigned and capped before 1 is added, so corners far apart cannot
    // overflow. For "$1..$9999999999" the distance 9999999998 is cut to maxRangeFields, and the
    // added 1 puts it over the limit.
    const auto columns = static_cast<std::int64_t>(std::min<std::uint64_t>(across, maxRangeFields) + 1);
    // Dividing the limit by the columns gives the same answer as multiplying rows by columns,
    // without a product that could overflow. Rules between the edges count as rows here, although
    // read skips them.
    if (columns > maxRangeFields || (where.bottom - where.top + 1) > maxRangeFields / columns)
        throw UserError(u"A range of the formula covers more than " + groupedDecimal(maxRangeFields) + u" fields");
    return where;
}

// A single field comes back as a FieldValue and a rectangle as a RangeValue, and makeReference is
// given that distinction. The lines of the span must exist, as they are indexed without a check;
// span sees to that.
TableRangeValue TableSheet::read(const Span& where) const {
    auto fieldOf = [&](std::int64_t line, std::int64_t column) {
        return std::u16string(trimHorizontal(lineField(lines[static_cast<size_t>(line)], column)));
    };
    if (where.field) return FieldValue{fieldOf(where.top, where.left)};
    RangeValue range;
    const std::int64_t columns = where.right - where.left + 1;
    for (std::int64_t line = where.top; line <= where.bottom; ++line) {
        if (isHline(lines[static_cast<size_t>(line)])) continue;
        // Fields go in line by line, left to right. Counting an offset rather than the column
        // itself lets the loop end even if the right edge is the largest 64-bit number.
        for (std::int64_t k = 0; k < columns; ++k) range.texts.push_back(fieldOf(line, where.left + k));
    }
    return range;
}

// The constants are gathered at the first call and kept for the life of the sheet, in the order
// found. tableConstant takes the first match, so that order decides which of two equal names
// counts.
const std::vector<std::pair<std::u16string, std::u16string>>& TableSheet::constants() {
    if (constants_) return *constants_;
    constants_.emplace();
    static const Regex line(u"(?mi)^[ \\t]*#\\+CONSTANTS:(.*)$");
    auto scan = [&](std::u16string_view text) {
        if (text.empty()) return;
        for (const auto& m : line.findAll(text)) {
            const std::u16string_view words = m.group(text, 1);
            size_t i = 0;
            while (i < words.size()) {
                while (i < words.size() && isWhiteSpaceScalar(words[i])) ++i;
                size_t j = i;
                while (j < words.size() && !isWhiteSpaceScalar(words[j])) ++j;
                std::u16string_view word = words.substr(i, j - i);
                i = j;
                while (!word.empty() && word.front() == u'=') word.remove_prefix(1);
                const size_t eq = word.find(u'=');
                // A word needs a name and a value around its first "=": "c=" and "c" are dropped,
                // and "a=b=c" gives the name a with the value "b=c". Leading "=" signs are already
                // gone, so "=c=3" counts as "c=3".
                if (eq == std::u16string_view::npos || eq == 0 || eq + 1 >= word.size()) continue;
                constants_->emplace_back(word.substr(0, eq), word.substr(eq + 1));
            }
        }
    };
    // The settings are scanned before the document, so their constants win over the document's
    // constants of the same name.
    if (context_.settings) scan(context_.settings->setupKeywords);
    scan(context_.text);
    return *constants_;
}

// Looks in the table's own parameters first, from the last to the first so that a later one
// overrides an earlier, then in the constants, then in the properties.
std::u16string TableSheet::tableConstant(std::u16string_view name) {
    for (auto it = analysis.parameters.rbegin(); it != analysis.parameters.rend(); ++it)
        if (it->name == name) return it->value;
    for (const auto& [key, value] : constants())
        if (key == name) return value;
    // The prefix is cut off before the property is asked for: $PROP_Effort looks up "Effort" as
    // seen from the table's start.
    if (name.substr(0, 5) == u"PROP_" && context_.property) {
        if (auto value = context_.property(context_.text, analysis.begin, name.substr(5))) return *value;
    }
    // An unknown name is not an error here. This text goes into the formula in place of the name,
    // and since it has no "$" the expansion does not take it up again.
    return u"#UNDEFINED_NAME";
}

// Replaces column names by numbers first, then constants by their values. A column name therefore
// wins over a constant of the same name, as it is no longer a name when the constants are looked
// up.
std::u16string TableSheet::substituteNames(std::u16string_view input) {
    std::u16string formula(input);
    if (formula.find(u'$') == std::u16string::npos) return formula;
    const bool lisp = !formula.empty() && formula[0] == u'\'';
    bool durations = false;
    // Whether the formula works with durations must be known now, before modesOf has read its
    // modes: a "t" or "T" between the first ";" and the end of that line makes constants such as
    // "1:30" turn into seconds.
    if (size_t semi = formula.find(u';'); semi != std::u16string::npos) {
        const size_t feed = formula.find(u'\n', semi);
        const std::u16string_view rest = std::u16string_view(formula).substr(semi, feed == std::u16string::npos ? std::u16string::npos : feed - semi);
        durations = rest.find_first_of(u"Tt") != std::u16string_view::npos;
    }
    if (!analysis.columnNames.empty()) {
        std::u16string pattern = u"\\$(";
        for (size_t i = 0; i < analysis.columnNames.size(); ++i) {
            if (i > 0) pattern += u'|';
            pattern += EmacsBuffer::regexEscape(analysis.columnNames[i].name);
        }
        // The lookahead keeps a column named "price" from matching the start of "$prices". If one
        // name begins another, it also makes the pattern go on to the longer alternative.
        pattern += u")(?![[:alnum:]])";
        const Regex names(pattern);
        std::int64_t p = 0;
        while (auto m = names.search(formula, p)) {
            const std::u16string_view name = m->group(formula, 1);
            std::int64_t column = 0;
            for (const auto& entry : analysis.columnNames)
                if (entry.name == name) {
                    column = entry.column;
                    break;
                }
            formula.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), u"$" + num(column));
            // The search goes on behind the "$" just written, so the number put in is not searched
            // as a name and the loop always moves forward.
            p = m->start() + 1;
        }
    }
    // Constants, leaving remote calls alone; a value may name further constants.
    size_t p = 0;
    int count = 0;
    while (p < formula.size()) {
        size_t found = std::u16string::npos;
        bool remote = false;
        size_t end = 0;
        // Finds whichever comes first, a "$" with a letter after it or a remote call, so that a
        // call is recognized before the scan reaches the names inside it.
        for (size_t i = p; i < formula.size(); ++i) {
            if (formula[i] == u'$' && i + 1 < formula.size() && isAsciiLetter(formula[i + 1])) {
                found = i;
                end = i + 2;
                while (end < formula.size() && isNameChar(formula[end])) ++end;
                break;
            }
            // The character in front is checked so that a longer word ending in "remote" is not
            // taken for a call.
            if (formula[i] == u'r' && formula.compare(i, 7, u"remote(") == 0 &&
                (i == 0 || !(isNameChar(formula[i - 1]) || isLetterScalar(formula[i - 1])))) {
                const size_t close = formula.find(u')', i + 7);
                // Without a closing parenthesis this is plain text; the scan goes on and names
                // behind it are still expanded.
                if (close == std::u16string::npos) continue;
                found = i;
                remote = true;
                end = close + 1;
                break;
            }
        }
        if (found == std::u16string::npos) break;
        if (++count > 1000) unsupported("constants that refer to themselves");
        if (remote) {
            // The whole call is passed over. A constant in its reference belongs to the other
            // table, and remoteRange expands it with that table's sheet.
            p = end;
            continue;
        }
        const std::u16string name = formula.substr(found + 1, end - found - 1);
        std::u16string value = tableConstant(name);
        if (durations && !isBlankText(value)) value = timeStringToSeconds(value);
        // The calculator gets the value in parentheses so that it stays one operand: with a=1+2,
        // "2*$a" becomes "2*(1+2)" and not "2*1+2". Lisp gets it bare, as parentheses there would
        // make it a call.
        formula.replace(found, end - found, lisp ? value : u"(" + value + u")");
        checkLength(formula);
        // In a calculator formula this is the place just after the added "(", so names inside the
        // value are expanded in turn. Constants that name each other would go on forever, which
        // the count above and the length check stop.
        p = found + 1;
    }
    return formula;
}

// Finds the table by a name line in this document, then by an ID in it, then by an ID in another
// file, and reads its fields as they stand. The other table's formulas are not run.
TableRangeValue TableSheet::remoteRange(const std::u16string& name, std::u16string_view ref) {
    const std::u16string escaped = EmacsBuffer::regexEscape(name);
    const Regex nameLine(u"(?m)^[ \\t]*#\\+(tbl)?name:[ \\t]*" + escaped + u"[ \\t]*$", Regex::caseInsensitive);
    const Regex idLine(u"(?m)^[ \\t]*:ID:[ \\t]+" + escaped + u"[ \\t]*$", Regex::caseInsensitive);
    static const Regex heading(u"(?m)^\\*+ ");
    std::u16string own;
    std::u16string_view text = context_.text;
    std::optional<std::int64_t> place;
    if (auto m = nameLine.search(text)) {
        place = m->start();
    } else {
        // Gives the start of the last heading that begins before the place, or 0 if there is none,
        // so that the search for the table begins at the top of the entry that holds the ID.
        auto headingBefore = [&](std::u16string_view t, std::int64_t at) -> std::int64_t {
            std::int64_t last = 0;
            for (std::int64_t from = 0;;) {
                auto h = heading.search(t, from);
                if (!h || h->start() >= at) break;
                last = h->start();
                from = h->end();
            }
            return last;
        };
        if (auto id = idLine.search(text)) {
            place = headingBefore(text, id->start());
        } else if (auto file = RemoteTables::fileWithID(name)) {
            // The text is only a view, so the other file's content is kept in a local string that
            // lives until the result has been read. The move must come before the view is taken.
            own = std::move(*file);
            text = own;
            if (auto id2 = idLine.search(text)) place = headingBefore(text, id2->start());
        }
    }
    if (!place) throw UserError(u"Can't find remote table \"" + name + u"\"");
    // The first heading or table line after the place's line.
    size_t from = text.find(u'\n', static_cast<size_t>(*place));
    std::optional<size_t> tableStart;
    // Looks at one line after another, starting below the name line or heading. Other text may
    // stand between it and the table.
    while (from != std::u16string_view::npos && from + 1 <= text.size()) {
        const size_t start = from + 1;
        size_t i = start;
        if (i < text.size() && text[i] == u'*') {
            size_t k = i;
            while (k < text.size() && text[k] == u'*') ++k;
            // Stars followed by a space are the next heading, and the search ends there so that a
            // table of another entry is not taken. Stars without the space, as in bold text, do
            // not end it.
            if (k < text.size() && text[k] == u' ') break;
        }
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == u'|') {
            tableStart = start;
            break;
        }
        from = text.find(u'\n', start);
    }
    if (!tableStart) throw UserError(u"Cannot find a table at NAME or ID " + name);
    size_t end = *tableStart;
    while (end < text.size()) {
        size_t feed = text.find(u'\n', end);
        std::u16string_view line = text.substr(end, (feed == std::u16string_view::npos ? text.size() : feed) - end);
        if (!isTableLine(line)) break;
        end = feed == std::u16string_view::npos ? text.size() : feed + 1;
    }
    TableLines table = TableLines::read(text, static_cast<std::int64_t>(*tableStart), static_cast<std::int64_t>(end));
    // Only the text is exchanged in the copied context, so constants and properties are looked up
    // in the document that holds the remote table while the settings remain those of the calling
    // sheet.
    FormulaContext context = context_;
    context.text = text;
    TableSheet remote(std::move(table.lines), table.begin, context);
    std::u16string form = refsToRC(ref);
    // First and last markers and names are resolved with the remote table's analysis, since its
    // size and column names differ from those of the calling table.
    form = handleFirstLast(form, remote.analysis);
    form = remote.substituteNames(form);
    // A remote reference has no current field, so relative parts count from the table's first line
    // and from column 1. A match shorter than two characters is not a reference.
    if (auto m = findRef(form); m && m->end - m->start >= 2)
        return remote.tableRange(std::u16string_view(form).substr(m->start, m->end - m->start), 0, 1);
    // What is no reference after the expansion, such as a constant's value in parentheses, is
    // itself the result.
    return FieldValue{form};
}

// A formula's mode part, read.
struct EvalModes {
    // Handed to the calculator, and also compared by the memo, as the same formula text can give
    // another value under other modes.
    Calc::Modes calc;
    // Set by the flags t, T and U. Fields are then read as seconds, and the result is written back
    // as a duration in this format.
    std::optional<DurationFormat> duration;
    bool numbers = false;
    bool keepEmpty = false;
    // Raises the level of a Lisp formula from 1 to 2, which makeReference receives; it has no
    // effect on a calculator formula.
    bool literal = false;
    // The mode text that is left when numbered specifiers and flags are taken out, used as a
    // printf format for the result.
    std::optional<std::u16string> format;
};

namespace {

// A formula over a whole column expands to the same long text on every row
// it fills, and parsing and evaluating that text is what the recalculation
// of a large table waits for: such a text is evaluated once per sheet. Only
// long texts are kept, and only so many of them.
constexpr std::size_t memoFrom = 512;
constexpr std::size_t memoBudget = 16'000'000; // UTF-16 units of kept formulas

} // namespace

// A value depends on the formula's text, the modes and the numeric flag, and all three are
// compared before it is reused. It never has to be dropped when a field changes, because the text
// already holds the fields' contents.
struct TableSheet::CalcMemo {
    struct Entry {
        Calc::Modes modes;
        bool numeric = false;
        std::u16string value;
    };
    std::unordered_map<std::u16string, std::vector<Entry>> values;
    std::size_t units = 0;

    std::u16string evaluate(const std::u16string& formula, const Calc::Modes& modes, bool numeric) {
        if (formula.size() < memoFrom) return Calc::evaluate(formula, modes, numeric);
        auto found = values.find(formula);
        if (found != values.end()) {
            for (const Entry& e : found->second)
                if (e.numeric == numeric && e.modes == modes) return e.value;
        }
        // A formula that fails throws here, before anything is kept, so it is evaluated again the
        // next time it comes up.
        std::u16string value = Calc::evaluate(formula, modes, numeric);
        // When the budget is used up, everything is dropped at once. That makes the iterator
        // invalid, so it is set back to the end and the formula is entered anew below.
        if (units + formula.size() > memoBudget) {
            values.clear();
            units = 0;
            found = values.end();
        }
        // A formula's length is counted only when its text is first entered; further modes for the
        // same text add an entry without adding to the units.
        if (found == values.end()) {
            found = values.emplace(formula, std::vector<Entry>{}).first;
            units += formula.size();
        }
        found->second.push_back({modes, numeric, value});
        return value;
    }
};

// A column formula over a whole column reads the same long range on every
// row: its text is made once and kept until a field inside the range is
// written (a formula may read the column it fills, and then sees each value
// as it is written). Only long texts are kept, and only so many of them.
struct TableSheet::RangeMemo {
    struct Entry {
        Span span;
        int mode = 0;
        std::u16string text;
    };
    std::vector<Entry> entries;
    std::size_t units = 0;

    // The pointer is good only until the next keep or written, as both can move or remove entries.
    // expandReferences copies the text straight away.
    const std::u16string* find(const Span& span, int mode) const {
        for (const Entry& e : entries)
            if (e.mode == mode && e.span == span) return &e.text;
        return nullptr;
    }
    void keep(const Span& span, int mode, const std::u16string& text) {
        if (text.size() < memoFrom) return;
        // Entries are searched one by one, so their number is held down as well as their length.
        // Reaching either bound empties the memo, and the ranges still in use are read again.
        if (entries.size() >= 64 || units + text.size() > memoBudget) {
            entries.clear();
            units = 0;
        }
        entries.push_back({span, mode, text});
        units += text.size();
    }
    void written(std::int64_t line, std::int64_t column) {
        // Removes each kept range that contains the written field, edges included. A field outside
        // the rectangle cannot change its text, so other ranges stay.
        std::erase_if(entries, [&](const Entry& e) {
            const bool inside =
                e.span.top <= line && line <= e.span.bottom && e.span.left <= column && column <= e.span.right;
            if (inside) units -= e.text.size();
            return inside;
        });
    }
};

namespace {

const Calc::Modes& defaultModes() {
    static const Calc::Modes modes;
    return modes;
}

// The mode part after the last ";" of a formula, with the table's "%"
// parameter in front of it, read and taken off the formula.
EvalModes modesOf(std::u16string& formula, const TableAnalysis& analysis) {
    EvalModes modes{defaultModes(), {}, false, false, false, {}};
    // Without a ";" the default modes apply, and the table's "%" parameter is not read either.
    if (size_t semi = formula.rfind(u';'); semi != std::u16string::npos) {
        std::u16string modeText;
        for (auto it = analysis.parameters.rbegin(); it != analysis.parameters.rend(); ++it)
            if (it->name == u"%") {
                modeText = it->value;
                break;
            }
        // The formula's own modes come after the table's, and a later setting overrides an earlier
        // one: with "f2" from the table and ";n3" in the formula, the result is n3.
        modeText += formula.substr(semi + 1);
        formula.resize(semi);
        // Specifiers "([pnfse])(-?[0-9]+)", leftmost first.
        while (true) {
            // Each specifier is cut out and the scan starts again at the front: "p20f2N" sets the
            // precision to 20, then the fixed format to 2, and leaves "N" for the flags. A letter
            // without digits stays in the text.
            bool applied = false;
            for (size_t i = 0; i < modeText.size(); ++i) {
                const char16_t c = modeText[i];
                if (c != u'p' && c != u'n' && c != u'f' && c != u's' && c != u'e') continue;
                size_t j = i + 1;
                if (j < modeText.size() && modeText[j] == u'-') ++j;
                size_t k = j;
                while (k < modeText.size() && isDigit(modeText[k])) ++k;
                if (k == j) continue;
                const std::int64_t n = integer(std::u16string_view(modeText).substr(i + 1, k - i - 1));
                switch (c) {
                case u'p': modes.calc.precision = n; break;
                case u'n': modes.calc.format = Calc::FloatFormat::floating(n); break;
                case u'f': modes.calc.format = Calc::FloatFormat::fix(n); break;
                case u's': modes.calc.format = Calc::FloatFormat::sci(n); break;
                default: modes.calc.format = Calc::FloatFormat::eng(n); break;
                }
                modeText.erase(i, k - i);
                applied = true;
                break;
            }
            if (!applied) break;
        }
        // Characters that are not flags are gathered as the printf format, so "%.1f" comes through
        // whole. A flag letter is taken as a flag wherever it stands, even within the words of a
        // format such as "%.1f EUR".
        std::u16string rest;
        for (char16_t c : modeText) {
            switch (c) {
            case u't': modes.duration = DurationFormat::decimalHours; modes.numbers = true; break;
            case u'T': modes.duration = DurationFormat::hoursMinutesSeconds; modes.numbers = true; break;
            case u'U': modes.duration = DurationFormat::hoursMinutes; modes.numbers = true; break;
            case u'N': modes.numbers = true; break;
            case u'L': modes.literal = true; break;
            case u'E': modes.keepEmpty = true; break;
            case u'F': modes.calc.preferFractions = true; break;
            case u'D': modes.calc.degrees = true; break;
            case u'R': modes.calc.degrees = false; break;
            case u'S': modes.calc.symbolic = true; break;
            case u'u': unsupported("format flag u");
            default: rest += c; break;
            }
        }
        if (!isBlankText(rest)) modes.format = rest;
    }
    return modes;
}

// The column ranges ("$2..$4") and columns ("$3", "$-1") of the current row,
// filled in from its fields.
void fillColumns(std::u16string& formula, const std::vector<std::u16string>& fields, std::int64_t column,
                 const ReferenceMode& mode, const std::u16string& beforeRefs) {
    if (formula.find(u'$') != std::u16string::npos) {
        // A signed number counts from the current column: in column 4, "$-1" is 3. The sum is
        // checked because the number comes straight from the formula's text.
        auto resolve = [&](const ColumnRef& r) {
            auto n = readInt(r.number);
            if (!n) unsupported("number size");
            return r.sign ? addChecked(*n, column) : *n;
        };
        // The leftmost "$N..$M", searched again from the start after each replacement.
        auto findColumnRange = [&]() -> std::optional<std::pair<ColumnRef, ColumnRef>> {
            for (size_t at = formula.find(u'$'); at != std::u16string::npos; at = formula.find(u'$', at + 1)) {
                auto first = columnRefAt(formula, at);
                if (!first || first->end + 1 >= formula.size() || formula[first->end] != u'.' ||
                    formula[first->end + 1] != u'.')
                    continue;
                if (auto second = columnRefAt(formula, first->end + 2)) return std::pair{*first, *second};
            }
            return std::nullopt;
        };
        auto findColumn = [&]() -> std::optional<ColumnRef> {
            for (size_t at = formula.find(u'$'); at != std::u16string::npos; at = formula.find(u'$', at + 1))
                if (auto r = columnRefAt(formula, at)) return r;
            return std::nullopt;
        };
        int count = 0;
        // Ranges go before single columns. Otherwise the ends of "$2..$4" would be replaced one at
        // a time, and the range would be lost.
        while (auto found = findColumnRange()) {
            const auto& [first, second] = *found;
            const std::int64_t start = resolve(first);
            const std::int64_t end = resolve(second);
            // Ends in reverse order by exactly one are accepted as an empty range: "$3..$2" has
            // start 3 and end 2 and reads nothing, while "$4..$2" is refused. This also keeps the
            // index below within the row.
            if (start < 1 || end > static_cast<std::int64_t>(fields.size()) || end < start - 1)
                unsupported("range outside row");
            RangeValue range;
            for (std::int64_t c = start; c <= end; ++c) range.texts.push_back(fields[static_cast<size_t>(c - 1)]);
            const std::u16string text = makeReference(range, mode);
            if (++count > 1000) unsupported("range outside row");
            formula.replace(first.start, second.end - first.start, text);
            checkLength(formula);
        }
        count = 0;
        while (auto r = findColumn()) {
            std::int64_t c = resolve(*r);
            // Column 0 means the current one, and anything further left is held at the first. In
            // column 3, "$-5" comes to -2 and reads column 1, while "$-3" comes to 0 and reads
            // column 3.
            if (c == 0)
                c = column;
            else if (c < 2)
                c = 1;
            const std::u16string matched = formula.substr(r->start, r->end - r->start);
            // "$0" outside any field (a target of column 0, or the caret before
            // the first bar) names no field at all.
            if (c < 1 || c > static_cast<std::int64_t>(fields.size()))
                throw UserError(u"Invalid field specifier \"" + matched + u"\"");
            const std::u16string text = makeReference(FieldValue{fields[static_cast<size_t>(c - 1)]}, mode);
            // A field whose text contains the formula as it was before its references were filled
            // in would bring the same reference back each time, so it is refused at once. The
            // count catches longer circles.
            if (text.find(beforeRefs) != std::u16string::npos || ++count > 1000)
                throw UserError(u"Invalid field specifier \"" + matched + u"\"");
            formula.replace(r->start, r->end - r->start, text);
            checkLength(formula);
        }
    }
}

// The result in the formula's printf format, or with its active dates made
// inactive again.
void formatResult(std::u16string& value, const std::optional<std::u16string>& format, bool skipFormat) {
    if (format && !skipFormat) {
        try {
            // The format is applied to the value read as a number. A format that Lisp rejects
            // stops the recalculation with its message instead of putting an error into the field.
            value = Elisp::format({Sexp::string(*format), Elisp::stringToNumber(value)});
        } catch (const Elisp::Signal& signal) {
            throw UserError(signal.message);
        }
    } else if (value.find(u'<') != std::u16string::npos) {
        static const Regex activeDate(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)>");
        // Undoes the step in evaluate that makes dates active for the calculator: "<2024-05-01
        // Wed>" is written as "[2024-05-01 Wed]". A result with a printf format does not come
        // through here.
        value = replaceAllRegex(activeDate, value, u"[$1]");
    }
}

} // namespace

// Returns the printed value, or nothing when the formula fails or gives a list, for which evaluate
// puts "#ERROR" into the field. Refusals and user errors are thrown on and end the recalculation.
std::optional<std::u16string> TableSheet::evalLisp(std::u16string_view formula,
                                                   std::optional<DurationFormat> duration) {
    try {
        Elisp lisp(Elisp::SharedBuiltins{});
        // The time is copied from the context, so the formula sees one fixed moment however long
        // it runs.
        const Instant now = context_.now;
        lisp.standardTime([now] { return now; }, context_.calendar);
        defineLookups(lisp);
        const std::u16string_view document = context_.text;
        Babel::defineSbe(
            lisp, [document] { return std::u16string(document); }, context_.options && context_.options->codeTrusted);
        const Sexp form = LispReader::readFirst(formula).first;
        // The formula begins with a quote, so it is evaluated twice: "'(+ 1 2)" gives the list (+
        // 1 2) the first time and 3 the second.
        const Sexp value = lisp.eval(lisp.eval(form));
        if (Elisp::containsClosure(value)) unsupported("Lisp formula with a function value");
        // A list with elements or a dotted pair has no form in a field. The empty list is let
        // through and printed.
        if ((value.isList() && value.size() > 0) || value.isDotted()) {
            if (duration) unsupported("Lisp formula with a list value and a duration");
            return std::nullopt;
        }
        std::u16string text = lispPrinted(value);
        if (duration) text = secondsToString(lispNumber(text), *duration);
        return text;
    } catch (const Elisp::Unsupported& refusal) {
        // Turned into the calculator's kind of refusal, the one that recalculate catches to add
        // the formula's target.
        throw Calc::Unsupported("Lisp " + utf16ToUtf8(refusal.whatText));
    } catch (const Calc::Unsupported&) {
        throw;
    } catch (const EmacsBuffer::UserError&) {
        // A call that may not run here (org-sbe in an untrusted file) stops
        // the recalculation with its sentence rather than writing "#ERROR".
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // This last handler takes whatever Lisp error is left. The handlers above must stay in
        // front of it, or a refusal or lack of memory would end up as "#ERROR" in a field.
        return std::nullopt;
    }
}

// 6. Current row and column numbers.
void TableSheet::numberRowAndColumn(std::u16string& formula, std::size_t lineIndex, std::int64_t column) const {
    // Writes the data row's number for "@#" and the column's for "$#". Rules are not counted: on
    // the third data line "@#" is 3, even with a rule above it.
    if (formula.find(u'#') == std::u16string::npos) return;
    for (size_t at = formula.find(u"@#"); at != std::u16string::npos; at = formula.find(u"@#", at)) {
        const std::u16string n = num(dataRowOf(lineIndex));
        formula.replace(at, 2, n);
        at += n.size();
    }
    for (size_t at = formula.find(u"$#"); at != std::u16string::npos; at = formula.find(u"$#", at)) {
        const std::u16string n = num(column);
        formula.replace(at, 2, n);
        at += n.size();
    }
}

// 7 and 8. Remote references, their names possibly taken from fields.
void TableSheet::expandRemotes(std::u16string& formula, std::int64_t thisline, std::int64_t column,
                               const ReferenceWriter& reference) {
    if (formula.find(u"remote(") == std::u16string::npos) return;
    static const Regex remoteName(u"\\bremote\\([ \\t]*([@$][^ \\t,]+)[ \\t]*,[ \\t]*([^\\n)]+)\\)");
    std::int64_t from = 0;
    // The first pass handles only calls whose table name is itself a reference, such as
    // remote($2,@3$1). It puts the field's text in as the name and goes on behind it, so that text
    // is not read as a reference again.
    while (auto m = remoteName.search(formula, from)) {
        std::u16string name = handleFirstLast(m->group(formula, 1), analysis);
        if (name.size() > 1 && name[0] == u'$' && std::all_of(name.begin() + 1, name.end(), isDigit))
            name = u"@0" + name;
        const TableRangeValue value = tableRange(name, thisline, column);
        const auto* field = std::get_if<FieldValue>(&value);
        // A range has several texts and cannot name one table.
        if (!field) unsupported("remote table name from a range");
        formula.replace(static_cast<size_t>(m->start(1)), static_cast<size_t>(m->end(1) - m->start(1)), field->text);
        from = m->start(1) + static_cast<std::int64_t>(field->text.size());
    }
    static const Regex remoteCall(u"\\bremote\\([ \\t]*([^,)]+)[ \\t]*,[ \\t]*([^\\n)]+)\\)");
    int count = 0;
    // Each search starts from the front again, since the text just inserted may contain a further
    // remote call. The count ends calls that keep bringing each other back.
    while (auto m = remoteCall.search(formula)) {
        if (++count > 1000) unsupported("remote references that refer to themselves");
        const std::u16string name(trimHorizontal(m->group(formula, 1)));
        const std::u16string text = reference(remoteRange(name, m->group(formula, 2)));
        formula.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), text);
        checkLength(formula);
    }
}

// 9. Row and range references; `writing` tells apart how they are written,
// for the range memo.
void TableSheet::expandReferences(std::u16string& formula, std::int64_t thisline, std::int64_t column, int writing,
                                  const ReferenceWriter& reference) {
    // Replaces one reference at a time and searches the changed formula again, so references that
    // come in with a field's text are expanded too. The two tests below stop those that lead back
    // to themselves.
    int count = 0;
    while (auto m = findRef(formula)) {
        if (m->end - m->start < 2) break;
        const Span where = span(std::u16string_view(formula).substr(m->start, m->end - m->start), thisline, column);
        // Only ranges are kept. A single field is read each time, which costs little and needs no
        // entry.
        const std::u16string* kept = where.field || !rangeMemo_ ? nullptr : rangeMemo_->find(where, writing);
        const std::u16string text = kept ? *kept : reference(read(where));
        if (!kept && !where.field) {
            if (!rangeMemo_) rangeMemo_ = std::make_shared<RangeMemo>();
            rangeMemo_->keep(where, writing, text);
        }
        if (text.find(formula) != std::u16string::npos || ++count > 1000)
            throw UserError(u"Spreadsheet error: invalid reference \"" + formula + u"\"");
        formula.replace(m->start, m->end - m->start, text);
        checkLength(formula);
    }
}

// 13. Evaluation, as Lisp at a Lisp level, else by the calculator; an error
// value is not formatted.
std::u16string TableSheet::evaluate(std::u16string& formula, const EvalModes& modes, int level, bool& skipFormat) {
    std::u16string value;
    if (level > 0) {
        // No value from Lisp means that the formula failed. The flag tells formatResult to leave
        // the error text alone, as a number format would turn it into a number.
        if (auto result = evalLisp(formula, modes.duration)) return *result;
        skipFormat = true;
        return u"#ERROR";
    }
    // The calculator writes dates in angle brackets and vectors in square ones, so "[2024-05-01
    // Wed]" has to become "<2024-05-01 Wed>" before it is evaluated.
    if (formula.find(u'[') != std::u16string::npos) {
        static const Regex inactive(u"\\[([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)\\]");
        formula = replaceAllRegex(inactive, formula, u"<$1>");
    }
    if (formula.find(u'<') != std::u16string::npos) formula = normalizeTimestamps(formula);
    static const Regex clock(u"^[0-9]+:[0-9]+(:[0-9]+)?$");
    // In a duration formula a bare clock time is already the result. The calculator would read
    // "1:30" as a fraction.
    if (modes.duration && clock.matchesWhole(formula)) {
        value = formula;
    } else {
        try {
            if (!calcMemo_) calcMemo_ = std::make_shared<CalcMemo>();
            value = calcMemo_->evaluate(formula, modes.calc, modes.numbers && !modes.keepEmpty);
        } catch (const Calc::Failure& failure) {
            // With a duration mode a failed formula stops the recalculation with a message;
            // without one, only this field gets "#ERROR" and the others go on.
            if (modes.duration)
                throw UserError(u"Wrong type argument: stringp, (" + num(failure.position()) + u" \"" +
                                utf8ToUtf16(failure.reason()) + u"\")");
            value = u"#ERROR";
            skipFormat = true;
        }
    }
    // The value goes through seconds on its way to the duration format. An empty value and the
    // error text are left as they are, since neither is a number.
    if (modes.duration && !value.empty() && value != u"#ERROR") {
        if (clock.matchesWhole(value)) value = timeStringToSeconds(value);
        value = secondsToString(lispNumber(value), *modes.duration);
    }
    return value;
}

// 15. Write, within bounds: the whole table is aligned after this, so a
// long result pads every row of its column.
std::int64_t TableSheet::writeResult(std::size_t lineIndex, std::int64_t offset, std::int64_t column,
                                     const std::u16string& value) {
    if (value.size() > maxFormulaResult)
        throw UserError(u"The formula's result is longer than " + groupedDecimal(maxFormulaResult) + u" characters");
    // The old field's length is not taken off, so this is checked against the worst case. Both
    // tests come before the line is touched, and a refused result leaves it unchanged.
    if (length_ + value.size() > lengthLimit_)
        throw UserError(u"The formulas' results would make this table longer than " + groupedDecimal(lengthLimit_) +
                        u" characters");
    std::u16string& line = lines[lineIndex];
    const std::size_t before = line.size();
    const std::int64_t kept = lineSetField(line, offset, value);
    // The change is taken from the whole line, as padding around the field can change along with
    // its text.
    length_ = length_ + line.size() - before;
    // Without this, a later field would be filled from a range text that still holds the old
    // value.
    if (rangeMemo_) rangeMemo_->written(static_cast<std::int64_t>(lineIndex), column);
    return kept;
}

// Takes one formula through all its steps and writes the result into the field at offset. When
// substituted is true, names and first/last markers must already be resolved, as assignments does
// once for each formula.
std::int64_t TableSheet::evalFormula(std::u16string_view input, std::size_t lineIndex, std::int64_t offset,
                                     bool substituted) {
    // A recalculation on a worker stops between fields when it is asked to.
    checkInterrupt();
    // 1. The mode part.
    std::u16string formula(input);
    const EvalModes modes = modesOf(formula, analysis);
    // 2. Names and first/last markers.
    if (!substituted) formula = handleFirstLast(substituteNames(formula), analysis);

    // 3. The fields of the current row.
    const std::u16string& line = lines[lineIndex];
    // The fields are split off before anything is written. "$N" references are filled from this
    // copy, already converted for the modes, while references with a row are read from the lines.
    std::vector<std::u16string> fields = splitFields(trimHorizontal(line), u" *\\| *");
    for (auto& field : fields) {
        if (modes.duration) field = timeStringToSeconds(field);
        // Blank fields are left blank here, so that makeReference can still tell them apart and
        // treat them as the mode asks.
        if (modes.numbers && !isBlankText(field)) field = numberText(field);
    }
    // 4. Lisp level.
    const int level = formula.size() >= 3 && formula.compare(0, 2, u"'(") == 0 ? (modes.literal ? 2 : 1) : 0;
    // The level is 0 for the calculator, 1 for Lisp and 2 for Lisp with the L flag. Only a formula
    // that starts with a quote and a parenthesis counts as Lisp.
    const ReferenceMode mode{modes.keepEmpty, modes.numbers, level};
    const ReferenceWriter reference = [&](TableRangeValue value) {
        if (modes.duration) {
            if (auto* f = std::get_if<FieldValue>(&value))
                f->text = timeStringToSeconds(f->text);
            else
                for (auto& t : std::get<RangeValue>(value).texts) t = timeStringToSeconds(t);
        }
        return makeReference(value, mode);
    };
    // 5. Position.
    const std::int64_t column = lineColumn(line, offset);
    const auto thisline = static_cast<std::int64_t>(lineIndex);
    const std::u16string beforeRefs = formula;
    // Positions come first because they can be part of a reference: in column 4, "@2$#" becomes
    // "@2$4", which a later step then reads.
    numberRowAndColumn(formula, lineIndex, column);
    // Remote calls go before local references, as a reference inside a call would otherwise be
    // read from this table.
    expandRemotes(formula, thisline, column, reference);
    // How references are written, as the range memo tells texts apart.
    const int writing = (modes.keepEmpty ? 1 : 0) | (modes.numbers ? 2 : 0) | (level << 2) | (modes.duration ? 16 : 0);
    // The number packs all that changes a range's text: 1 for kept empties, 2 for numbers, 4 or 8
    // for the Lisp level, 16 for durations. One range under N is 2 for the calculator and 6 for
    // Lisp, so the two are kept apart.
    expandReferences(formula, thisline, column, writing, reference);
    // 10 and 11. Column ranges and columns of the current row.
    fillColumns(formula, fields, column, mode, beforeRefs);
    bool skipFormat = false;
    std::u16string value = evaluate(formula, modes, level, skipFormat);
    // 14. Output.
    formatResult(value, modes.format, skipFormat);
    return writeResult(lineIndex, offset, column, value);
}

// Adds the target's name to a refusal. This relies on currentLhs_ being set before each formula is
// handled and still being set when the exception arrives; other errors pass through as they are.
void TableSheet::recalculate(bool all, std::size_t pointLine, const std::vector<Formula>& formulas) {
    try {
        recalculateLines(all, pointLine, formulas);
    } catch (const Calc::Unsupported& refusal) {
        // The formula commands name the refused formula by its target.
        if (currentLhs_) throw Calc::Unsupported(refusal.reason(), currentLhs_);
        throw;
    }
}

// The formulas of a recalculation by what they fill: column formulas, and
// the single fields that field and range formulas name.
struct TableSheet::Assignments {
    struct ColumnFormula {
        std::int64_t column;
        // The right side has its names expanded already, while the left side stays as written, for
        // messages.
        std::u16string rhs, lhs;
    };
    struct Target {
        // The row is an index into the analysis's data lines and not into lines; recalculateLines
        // converts it.
        std::int64_t row, column;
        std::u16string rhs, lhs;
    };
    std::vector<ColumnFormula> columnFormulas;
    std::vector<Target> targets;
};

// Sorts the formulas by the form of their left side and writes out rows and ranges field by field.
// Column formulas stay whole, since the lines they fill are chosen later.
TableSheet::Assignments TableSheet::assignments(const std::vector<Formula>& formulas) {
    Assignments out;
    auto& targets = out.targets;
    static const Regex hlineRelative(u"^@-?I+");
    static const Regex columnLhs(u"^\\$[0-9]+$");
    static const Regex singleField(u"^@([0-9]+)\\$([0-9]+)$");
    static const Regex relativeField(u"^@[-+0-9]+\\$-?[0-9]+$");
    static const Regex wholeRow(u"^@([0-9]+)$");
    for (const auto& f : formulas) {
        currentLhs_ = f.lhs;
        if (hlineRelative.matchAt(f.lhs, 0)) throw UserError(u"Can't assign to hline relative reference");
        // Expanding here does the work once for a formula instead of once for each field it fills.
        const std::u16string rhs = substituteNames(handleFirstLast(f.rhs, analysis));
        const std::u16string lhs = handleFirstLast(f.lhs, analysis);
        if (columnLhs.matchesWhole(lhs)) {
            const std::int64_t column = integer(std::u16string_view(lhs).substr(1));
            if (column < 1) throw UserError(u"Invalid field specifier \"" + f.lhs + u"\"");
            if (column > maxFormulaColumn)
                throw UserError(u"A column formula can fill columns up to " + num(maxFormulaColumn) + u", not " +
                                num(column));
            out.columnFormulas.push_back({column, rhs, f.lhs});
            continue;
        }
        // The match must also end at the end of the text, so "@2$3..@4$5" does not count as its
        // first corner and goes on to the range case.
        if (auto m = singleField.matchAt(lhs, 0); m && m->end() == static_cast<std::int64_t>(lhs.size())) {
            if (integer(m->group(lhs, 2)) < 1) throw UserError(u"Invalid field specifier \"" + f.lhs + u"\"");
            targets.push_back({integer(m->group(lhs, 1)), integer(m->group(lhs, 2)), rhs, f.lhs});
            continue;
        }
        if (isName(lhs)) {
            std::optional<std::int64_t> row;
            bool known = false;
            // If a name is given to several fields, the last one counts. A name whose line yields
            // no data row is refused like an unknown one.
            for (auto it = analysis.namedFields.rbegin(); it != analysis.namedFields.rend(); ++it)
                if (it->name == lhs) {
                    known = true;
                    row = lineToDline(it->line, analysis, false);
                    if (row) targets.push_back({*row, it->column, rhs, f.lhs});
                    break;
                }
            if (!known || !row) throw UserError(u"Unknown field: " + lhs);
            continue;
        }
        if (relativeField.matchesWhole(lhs)) throw UserError(u"Unknown field: " + lhs);
        if (auto m = wholeRow.matchAt(lhs, 0); m && m->end() == static_cast<std::int64_t>(lhs.size())) {
            const std::int64_t row = integer(m->group(lhs, 1));
            // A row formula covers the columns the table has now: with three columns, "@2" fills
            // @2$1, @2$2 and @2$3. Columns added later by a column formula are not included.
            for (std::int64_t c = 1; c <= analysis.ncol; ++c) targets.push_back({row, c, rhs, f.lhs});
            continue;
        }
        addRangeTargets(lhs, rhs, f.lhs, out);
    }
    // From here on no single formula is at work, so an error in the next checks is not blamed on
    // the last one.
    currentLhs_.reset();
    return out;
}

// A range formula fills every field of its rectangle, within bounds.
void TableSheet::addRangeTargets(const std::u16string& lhs, const std::u16string& rhs, const std::u16string& written,
                                 Assignments& out) const {
    const Corners corners = rangeCorners(lhs, analysis);
    const auto first = lineToDline(corners.r1, analysis, false);
    const auto last = lineToDline(corners.r2, analysis, true);
    if (!first || !last || *last < *first) throw Calc::Unsupported("formula range");
    if (corners.c1 < 1) throw UserError(u"Invalid field specifier \"" + written + u"\"");
    // Unsigned, so that distant corners do not overflow. A right corner left of the left one wraps
    // to a huge distance and is refused by the count below.
    const std::uint64_t across = static_cast<std::uint64_t>(corners.c2) - static_cast<std::uint64_t>(corners.c1);
    const auto columns = static_cast<std::int64_t>(std::min<std::uint64_t>(across, maxRangeFields) + 1);
    if (columns > maxRangeFields || (*last - *first + 1) > maxRangeFields / columns)
        throw UserError(u"The formula's range covers more than 1,000,000 fields");
    for (std::int64_t r = *first; r <= *last; ++r)
        for (std::int64_t k = 0; k < columns; ++k) out.targets.push_back({r, corners.c1 + k, rhs, written});
}

// The lines that column formulas recalculate: the marked lines, else the
// data lines after the first rule below data, else point's line.
std::vector<std::size_t> TableSheet::columnRegion(bool all, std::size_t pointLine) const {
    std::vector<std::size_t> region;
    // Matches a line whose first field is just "#" or "*".
    static const Regex markedLine(u"^[ \\t]*\\| *[#*] *(\\||$)");
    if (all && analysis.marked) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (markedLine.matchAt(lines[i], 0)) region.push_back(i);
    } else if (all) {
        // The start stays 0 unless data, a rule and data follow each other. For heading, rule,
        // data, data it becomes 2, which spares the heading; a table without such a rule is filled
        // from its first data line.
        std::size_t start = 0;
        std::optional<std::size_t> data, rule;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!data) {
                if (isDataLine(lines[i])) data = i;
            } else if (!rule) {
                if (isHline(lines[i])) rule = i;
            } else if (isDataLine(lines[i])) {
                start = i;
                break;
            }
        }
        for (std::size_t i = start; i < lines.size(); ++i)
            if (isDataLine(lines[i])) region.push_back(i);
    } else if (pointLine < lines.size() && isDataLine(lines[pointLine])) {
        // If point is on a rule or outside the table, the region stays empty and no column formula
        // runs.
        region.push_back(pointLine);
    }
    return region;
}

// The fields that field formulas set in this recalculation, which column
// formulas leave alone; a field set twice is refused.
std::set<std::u16string> TableSheet::untouchableFields(const Assignments& assignments, bool all,
                                                       std::size_t pointLine) const {
    std::set<std::u16string> untouchable;
    std::set<std::u16string> seen;
    for (const auto& t : assignments.targets) {
        const std::u16string key = u"@" + num(t.row) + u"$" + num(t.column);
        // Overlaps show up here because ranges and rows are already split into fields: "@2$3"
        // together with "@2$1..@2$4" is refused for @2$3.
        if (!seen.insert(key).second) throw UserError(u"Several field/range formulas try to set " + key);
        // recalculateLines indexes the data lines by these rows without a further check, so every
        // target has to pass here first.
        if (t.row >= static_cast<std::int64_t>(analysis.dlines.size()) || t.row < 0)
            throw UserError(u"Invalid row number in " + key);
        // When only point's line is recalculated, the fields on other lines need no entry, as no
        // column formula will reach them.
        if (all || analysis.dlines[static_cast<size_t>(t.row)] == static_cast<std::int64_t>(pointLine))
            untouchable.insert(key);
    }
    return untouchable;
}

// Runs the column formulas, then the field formulas, whose targets are checked before the first
// line changes. An error while a formula is evaluated comes later and leaves the results written
// so far in the lines.
void TableSheet::recalculateLines(bool all, std::size_t pointLine, const std::vector<Formula>& formulas) {
    const Assignments assigned = assignments(formulas);
    // Column formulas may widen the table; never past a million cells.
    std::int64_t widest = analysis.ncol;
    for (const auto& f : assigned.columnFormulas) widest = std::max(widest, f.column);
    // Only a table that would get wider is refused; one that is already this large can still be
    // recalculated.
    if (widest > analysis.ncol && static_cast<std::int64_t>(lines.size()) * widest > 1'000'000)
        throw UserError(u"Tables are limited to 1,000,000 cells");

    const std::vector<std::size_t> region = columnRegion(all, pointLine);
    const std::set<std::u16string> untouchable = untouchableFields(assigned, all, pointLine);

    static const Regex markingField(u"^ *[_^!$/] *$");
    for (const std::size_t i : region) {
        // A line with one of these marks in its first field is passed over by all column formulas,
        // even when it lies within the region.
        if (markingField.matchesWhole(lineField(lines[i], 1))) continue;
        const std::int64_t row = dataRowOf(i);
        // The formulas run in their given order on one line before the next line starts. A formula
        // can therefore use results from its own row's earlier formulas and from the rows above.
        for (const auto& f : assigned.columnFormulas) {
            currentLhs_ = f.lhs;
            const std::size_t before = lines[i].size();
            // Going to the column can lengthen a line that is too short for it, so the total
            // length is corrected at once, before writeResult compares it with the limit.
            const std::int64_t offset = lineGotoColumn(lines[i], f.column, false, true);
            length_ = length_ + lines[i].size() - before;
            if (!untouchable.empty() && untouchable.count(u"@" + num(row) + u"$" + num(f.column)) &&
                offset < static_cast<std::int64_t>(lines[i].size()) && lines[i][static_cast<size_t>(offset)] != u'|')
                continue;
            evalFormula(f.rhs, i, offset, true);
        }
    }
    // Field formulas come last, so they see the finished columns. They all run, even when only one
    // line's column formulas were asked for.
    for (const auto& t : assigned.targets) {
        currentLhs_ = t.lhs;
        const auto lineIndex = static_cast<std::size_t>(analysis.dlines[static_cast<size_t>(t.row)]);
        std::u16string& line = lines[lineIndex];
        const auto bars = static_cast<std::int64_t>(std::count(line.begin(), line.end(), u'|'));
        // A line has one bar more than it has fields: "| a | b |" has 3 bars and 2 fields, so
        // column 3 is refused. Unlike column formulas, field formulas do not widen the table.
        if (bars - 1 < t.column) throw UserError(u"Missing columns in the table.  Aborting");
        const std::int64_t offset = lineGotoColumn(line, t.column, false, false);
        evalFormula(t.rhs, lineIndex, offset, true);
    }
    currentLhs_.reset();
}

} // namespace quivane::Tables
