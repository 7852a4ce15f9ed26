/*
 * Parses the lines of bar-delimited tables, lays them out in even columns and writes the result
 * back into a text buffer. The lower half of the work is pure text: lines are classified as rules
 * or data, split into fields, measured through a shared width cache and rendered by one routine
 * that both writes and compares. The upper half finds the table around point, hands its lines to
 * that layout and replaces only the stretch that changed. Columns count from 1, with 0 meaning
 * before the first bar. Views into the buffer's text are held during alignment, so they must be
 * finished with before the buffer is edited.
 */
#include "OrgCore/Tables/TableText.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane::Tables {

namespace {

// Returns line.size() for an empty or blank line, so callers compare the result with the size
// before they index.
size_t firstNonBlank(std::u16string_view line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return i;
}

// The content of the line holding `offset`: from its start to before its
// line feed, and before a carriage return that directly precedes it.
std::pair<std::int64_t, std::int64_t> lineContent(std::u16string_view text, std::int64_t offset) {
    // Both scans start at `offset`, which must lie within 0 and the text's size. An offset on a
    // line feed yields the line which that feed ends.
    std::int64_t start = offset;
    while (start > 0 && text[static_cast<size_t>(start - 1)] != u'\n') --start;
    std::int64_t end = offset;
    const auto n = static_cast<std::int64_t>(text.size());
    while (end < n && text[static_cast<size_t>(end)] != u'\n') ++end;
    // Without a following line feed a final carriage return stays in the content. The `end >
    // start` test keeps an empty line from looking at the unit before its own start.
    if (end < n && end > start && text[static_cast<size_t>(end - 1)] == u'\r') --end;
    return {start, end};
}

// A field text that the display shows unit for unit: printable ASCII
// without the characters of links, emphasis, entities and scripts.
bool plainAscii(std::u16string_view text) {
    // A bar is let through, as are tabless blanks; one refused unit is enough to send the whole
    // text to the slower measurement in WidthCache::width.
    for (char16_t c : text) {
        if (c < 0x20 || c > 0x7E) return false;
        switch (c) {
        case u'[': case u']': case u'*': case u'/': case u'_': case u'=':
        case u'~': case u'+': case u'\\': case u'^':
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace

bool isTableLine(std::u16string_view line) {
    const size_t i = firstNonBlank(line);
    return i < line.size() && line[i] == u'|';
}

// The dash must follow the bar directly: "|-" is a rule, while "| -" and a lone "|" are data
// lines.
bool isHline(std::u16string_view line) {
    const size_t i = firstNonBlank(line);
    return i + 1 < line.size() && line[i] == u'|' && line[i + 1] == u'-';
}

bool isDataLine(std::u16string_view line) { return isTableLine(line) && !isHline(line); }

// Splits [begin, end) into contents and endings, two arrays that stay parallel so that the
// original text can be put together again. "a\r\nb" gives the lines "a" and "b" with the endings
// "\r\n" and "". The range is clamped to the text for reading, but `begin` is stored as given.
TableLines TableLines::read(std::u16string_view text, std::int64_t begin, std::int64_t end) {
    TableLines table;
    table.begin = begin;
    auto at = static_cast<size_t>(std::max<std::int64_t>(begin, 0));
    const auto stop = static_cast<size_t>(std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size())));
    while (at < stop) {
        size_t feed = text.find(u'\n', at);
        if (feed == std::u16string_view::npos || feed >= stop) {
            // The last line of the text, without a line feed.
            table.lines.emplace_back(text.substr(at, stop - at));
            table.endings.emplace_back();
            break;
        }
        size_t contentEnd = feed;
        std::u16string ending = u"\n";
        // `contentEnd > at` keeps the look back within this line, so an empty line does not claim
        // a unit of the one before it.
        if (contentEnd > at && text[contentEnd - 1] == u'\r') {
            --contentEnd;
            ending = u"\r\n";
        }
        table.lines.emplace_back(text.substr(at, contentEnd - at));
        table.endings.push_back(std::move(ending));
        at = feed + 1;
    }
    return table;
}

// Counts the endings too, so for a range within the text this is the number of units that were
// read from it.
std::int64_t TableLines::length() const {
    std::int64_t n = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        n += static_cast<std::int64_t>(lines[i].size() + endings[i].size());
    return n;
}

namespace {

// Calls `field` with each field of a data line: trimmed of blanks, the text
// after the last bar counting only when it holds a non-blank.
template <typename Field> void forEachField(std::u16string_view line, Field&& field) {
    size_t i = firstNonBlank(line);
    if (i >= line.size() || line[i] != u'|') return;
    ++i;
    while (true) {
        while (i < line.size() && isBlank(line[i])) ++i;
        // Reached after the closing bar of a normal line, and also when only blanks follow it.
        // This is what keeps trailing blanks from adding an empty field.
        if (i >= line.size()) break;
        // The search starts at the first non-blank, which is the bar itself when the field is
        // empty. Then `end` equals `i` and an empty view is reported, which keeps later fields in
        // their columns.
        size_t end = line.find(u'|', i);
        const bool closed = end != std::u16string_view::npos;
        if (!closed) end = line.size();
        size_t trimmed = end;
        while (trimmed > i && isBlank(line[trimmed - 1])) --trimmed;
        field(line.substr(i, trimmed - i));
        if (!closed) break;
        i = end + 1;
    }
}

} // namespace

std::vector<std::u16string> lineFields(std::u16string_view line) {
    std::vector<std::u16string> fields;
    forEachField(line, [&](std::u16string_view field) { fields.emplace_back(field); });
    return fields;
}

// Stops at the first line that is not a table line, so the result may be shorter than the input. A
// rule becomes nullopt, which keeps it distinct from a data line without fields.
std::vector<Row> rowsOf(const std::vector<std::u16string>& lines) {
    std::vector<Row> rows;
    rows.reserve(lines.size());
    for (const auto& line : lines) {
        if (!isTableLine(line)) break;
        if (isHline(line))
            rows.emplace_back(std::nullopt);
        else
            rows.emplace_back(lineFields(line));
    }
    return rows;
}

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isAsciiAlnum(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// The units a number's mantissa may hold, and those that may follow its
// last digit there.
bool isMantissa(char16_t c) { return isDigit(c) || c == u'-' || c == u'+' || c == u'^' || c == u'.'; }
bool isNumberTail(char16_t c) {
    return isMantissa(c) || c == u'e' || c == u'E' || c == u'd' || c == u'D' || c == u'x' || c == u'(' || c == u')' ||
           c == u'%' || c == u':';
}

// The field, holding a digit, reads as a number: after an optional "<" or
// ">", a run of digits, signs, carets and dots holding a digit, then
// exponent letters, "x", parentheses, "%" and ":" mixed with those; or a
// hexadecimal "0x" number; or a "BASE#DIGITS" number. Every cell of the
// table is asked this at each alignment, so it is read by hand and not by a
// pattern.
bool readsAsNumber(std::u16string_view field) {
    size_t i = 0;
    if (i < field.size() && (field[i] == u'<' || field[i] == u'>')) ++i;
    const std::u16string_view rest = field.substr(i);
    size_t mantissa = 0;
    // The increment sits on the right of `|=`, which is evaluated each time, so the scan moves on
    // even after a digit has been found.
    bool digit = false;
    while (mantissa < rest.size() && isMantissa(rest[mantissa])) digit |= isDigit(rest[mantissa++]);
    if (digit && std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(mantissa), rest.end(), isNumberTail))
        return true;
    size_t j = 0;
    if (j < rest.size() && (rest[j] == u'-' || rest[j] == u'+')) ++j;
    const std::u16string_view body = rest.substr(j);
    if (body.size() > 2 && body[0] == u'0' && (body[1] == u'x' || body[1] == u'X') &&
        std::all_of(body.begin() + 2, body.end(), [](char16_t c) { return isHexDigit(c) || c == u'.'; }))
        return true;
    size_t k = 0;
    while (k < body.size() && isDigit(body[k])) ++k;
    // Needs at least one digit before the "#" and one unit after it, so "#FF" and "16#" are
    // refused.
    if (k == 0 || k + 1 >= body.size() || body[k] != u'#') return false;
    return std::all_of(body.begin() + static_cast<std::ptrdiff_t>(k) + 1, body.end(),
                       [](char16_t c) { return isAsciiAlnum(c) || c == u'.'; });
}

} // namespace

// Settles the common cases in one pass: "-12.5" holds only digits, dots and signs and is a number,
// while "-" has no digit and is not. Without a digit only the listed words count. The rest, such
// as "1e5", goes to readsAsNumber, which relies on a digit being present.
bool isNumberField(std::u16string_view field) {
    if (field.find(u'\r') != std::u16string_view::npos || field.empty()) return false;
    bool digit = false;
    bool simple = true;
    for (char16_t c : field) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'.' && c != u'-' && c != u'+')
            simple = false;
    }
    if (simple) return digit;
    if (!digit) return field == u"nan" || field == u"inf" || field == u"-inf" || field == u"+inf" || field == u"uinf";
    return readsAsNumber(field);
}

// Accepts "<", one of l, r or c, optional digits and ">". "<r10>" gives r and "<c>" gives c, while
// "<10>" names no alignment and gives nullopt.
std::optional<char16_t> alignmentCookie(std::u16string_view field) {
    if (field.size() < 3 || field.front() != u'<' || field.back() != u'>') return std::nullopt;
    const char16_t letter = field[1];
    if (letter != u'l' && letter != u'r' && letter != u'c') return std::nullopt;
    for (size_t i = 2; i + 1 < field.size(); ++i)
        if (field[i] < u'0' || field[i] > u'9') return std::nullopt;
    return letter;
}

// Plain text is answered by its size and never enters the cache. Other text is measured once as
// the display column at its visible end, which may differ from its size. Results are keyed by the
// text alone, so one cache must serve only one set of options and settings.
std::int64_t WidthCache::width(std::u16string_view text) {
    if (plainAscii(text)) return static_cast<std::int64_t>(text.size());
    if (auto found = cache_.find(text); found != cache_.end()) return found->second;
    const VisibleLine measure(text, options_, settings_);
    const std::int64_t w = measure.column(measure.length());
    cache_.emplace(std::u16string(text), w);
    return w;
}

// Allows four times the given length, but never less than the floor: 1,000 gives 64,000,000 and
// 20,000,000 gives 80,000,000. Comparing with a quarter of the floor makes both branches meet at
// 16,000,000.
std::size_t tableGrowthLimit(std::size_t length) {
    constexpr std::size_t floor = 64'000'000;
    return length > floor / 4 ? length * 4 : floor;
}

// Builds the digits from the lowest up and reverses them at the end: 1234567 is collected as
// "765,432,1" and returned as "1,234,567". The `n == 0` test makes zero produce "0" and not an
// empty string.
std::u16string groupedDecimal(std::size_t value) {
    std::u16string digits;
    for (int n = 0; value > 0 || n == 0; ++n, value /= 10) {
        if (n > 0 && n % 3 == 0) digits += u',';
        digits += static_cast<char16_t>(u'0' + value % 10);
    }
    return {digits.rbegin(), digits.rend()};
}

// Works out the whole layout up front: fields and their widths, then column widths and alignments,
// then the rule and the prefix, and last the total size. The fields are kept as views into
// `lines`, so the text behind them must outlive each use of append and matches.
Alignment::Alignment(const std::vector<std::u16string_view>& lines, WidthCache& widths) {
    // The code below reads lines[0], so an empty table has to leave here.
    if (lines.empty()) return;
    firstField_.reserve(lines.size());
    fieldsEnd_.reserve(lines.size());
    // Room for as many fields per line as the first data line holds: the
    // fields of a large table are then written once, not copied as the
    // arrays grow.
    for (const std::u16string_view line : lines) {
        if (!isTableLine(line)) break;
        if (isHline(line)) continue;
        size_t count = 0;
        forEachField(line, [&](std::u16string_view) { ++count; });
        // Only a reservation: lines with more fields than the first data line still fit, at the
        // price of a reallocation.
        fields_.reserve(count * lines.size());
        fieldWidths_.reserve(count * lines.size());
        break;
    }
    size_t ncol = 0;
    for (const std::u16string_view line : lines) {
        // Lines from the first non-table line on get no entry, so an index into these arrays
        // matches an index into `lines` only up to there.
        if (!isTableLine(line)) break;
        if (isHline(line)) {
            // The marker takes the place of a field range in both arrays, which keeps them
            // parallel to the lines and lets eachPiece tell a rule from a data line.
            firstField_.push_back(hline);
            fieldsEnd_.push_back(hline);
            continue;
        }
        const size_t first = fields_.size();
        firstField_.push_back(first);
        forEachField(line, [&](std::u16string_view field) {
            fields_.push_back(field);
            fieldWidths_.push_back(widths.width(field));
        });
        fieldsEnd_.push_back(fields_.size());
        // The longest data line sets the number of columns; shorter ones are filled up with empty
        // cells when rendered.
        ncol = std::max(ncol, fields_.size() - first);
    }
    // Each data line's fields as [first, end) of fields_.
    std::vector<std::pair<size_t, size_t>> data;
    for (size_t i = 0; i < firstField_.size(); ++i)
        if (firstField_[i] != hline) data.emplace_back(firstField_[i], fieldsEnd_[i]);

    if (!data.empty()) {
        // A column is at least one wide, so a column of empty fields still renders as three blanks
        // between its bars.
        columnWidth_.assign(ncol, 1);
        alignment_.assign(ncol, u'l');
        std::vector<std::optional<char16_t>> cookie(ncol);
        std::vector<std::int64_t> filled(ncol), numbers(ncol);
        for (const auto& [first, end] : data) {
            for (size_t c = 0; c < ncol; ++c) {
                const bool present = first + c < end;
                const std::u16string_view field = present ? fields_[first + c] : std::u16string_view{};
                const std::int64_t w = present ? fieldWidths_[first + c] : 0;
                // Widens the column before the cookie test, so the cookie's own text and the cells
                // below it still count towards the width.
                columnWidth_[c] = std::max(columnWidth_[c], w);
                // The first cookie in a column decides, and later cells need no counting. Empty
                // cells are left out, so they weigh neither for nor against numbers; the test also
                // guards field.front() below.
                if (cookie[c] || field.empty()) continue;
                if (auto letter = field.front() == u'<' ? alignmentCookie(field) : std::nullopt) {
                    cookie[c] = letter;
                    continue;
                }
                ++filled[c];
                if (isNumberField(field)) ++numbers[c];
            }
        }
        // Without a cookie, a column is right-aligned when at least half of its filled cells are
        // numbers: 2 of 4 gives right, 2 of 5 gives left. A column with no filled cell compares 0
        // with 0 and becomes right-aligned.
        for (size_t c = 0; c < ncol; ++c)
            alignment_[c] = cookie[c] ? *cookie[c] : (2 * numbers[c] >= filled[c] ? u'r' : u'l');
    } else {
        // With no data line the columns can only be read off the first line: "|---+---|" has one
        // plus and so two columns, each reset to width 1.
        const auto columns = static_cast<size_t>(std::count(lines[0].begin(), lines[0].end(), u'+')) + 1;
        columnWidth_.assign(columns, 1);
        alignment_.assign(columns, u'l');
    }

    // Each column takes its width plus the blank on either side, so widths 3 and 1 give
    // "-----+---". The closing bar is added in eachPiece.
    for (size_t c = 0; c < columnWidth_.size(); ++c) {
        if (c > 0) rule_ += u'+';
        rule_.append(static_cast<size_t>(columnWidth_[c] + 2), u'-');
    }
    prefix_ = u"|";
    // Takes the first line's indentation together with its bar, and each rendered line starts with
    // it. Lines indented differently are thereby brought into line with the first.
    if (size_t i = firstNonBlank(lines[0]); i < lines[0].size() && lines[0][i] == u'|')
        prefix_ = std::u16string(lines[0].substr(0, i + 1));

    // The length of the aligned lines, counted before any is made.
    std::size_t before = 0;
    for (const std::u16string_view line : lines) before += line.size();
    // The prefix holds the opening bar, and each column adds its width, two blanks and one
    // separator or closing bar. With the prefix "|" and widths 3 and 1 that is 1 + 6 + 4 = 11
    // units, the length of "|-----+---|".
    std::size_t ruleLength = prefix_.size();
    for (const std::int64_t w : columnWidth_) ruleLength += static_cast<std::size_t>(w) + 3;
    std::size_t after = ruleLength * firstField_.size();
    for (const auto& [first, end] : data)
        // A field's units beyond or short of its width change its line's length.
        for (size_t c = 0; first + c < end && c < columnWidth_.size(); ++c) {
            after += fields_[first + c].size();
            after -= static_cast<std::size_t>(std::min(fieldWidths_[first + c], columnWidth_[c]));
        }
    // Throwing here means no aligned line has been built yet, and tableAlign has not yet touched
    // the buffer. One very wide cell in a table of many rows is enough to get here, since each row
    // is padded to it.
    if (after > tableGrowthLimit(before))
        throw EmacsBuffer::UserError(u"This table is too wide to align: aligned, it would hold " +
                                     groupedDecimal(after) + u" characters");
}

// Produces line `i` as a sequence of texts and runs of blanks, and stops as soon as a callback
// returns false. Writing and comparing both go through it, so they cannot disagree on the layout.
template <typename Text, typename Blanks>
bool Alignment::eachPiece(std::size_t i, Text&& text, Blanks&& blanks) const {
    if (!text(prefix_)) return false;
    if (firstField_[i] == hline) return text(rule_) && text(u"|");
    const size_t first = firstField_[i];
    const size_t end = fieldsEnd_[i];
    for (size_t c = 0; c < columnWidth_.size(); ++c) {
        const bool present = first + c < end;
        const std::int64_t w = present ? fieldWidths_[first + c] : 0;
        // The padding a cell needs beyond its one blank on each side. For width 5 and the field
        // "ab" it is 3: right puts all 3 before the text, centre puts 1 before and 2 after, left
        // puts all 3 after.
        const std::int64_t fill = std::max<std::int64_t>(columnWidth_[c] - w, 0);
        std::int64_t left = 0;
        if (alignment_[c] == u'r') left = fill;
        if (alignment_[c] == u'c') left = fill / 2;
        if (c > 0 && !text(u"|")) return false;
        if (!blanks(1 + left) || (present && !text(fields_[first + c])) || !blanks(fill - left + 1)) return false;
    }
    return text(u"|");
}

// Adds to `out` without clearing it, so several lines can be gathered in one string. No line
// ending is written; that is left to the caller.
void Alignment::append(std::size_t i, std::u16string& out) const {
    eachPiece(
        i,
        [&](std::u16string_view piece) {
            out += piece;
            return true;
        },
        [&](std::int64_t n) {
            out.append(static_cast<size_t>(n), u' ');
            return true;
        });
}

// Compares the line with its aligned form without building that form, so a table that is already
// aligned costs no string per line.
bool Alignment::matches(std::size_t i, std::u16string_view line) const {
    std::size_t at = 0;
    const auto take = [&](std::u16string_view piece) {
        // `at` moves only past units that were matched, so it never exceeds line.size() and substr
        // cannot throw. A piece running past the line's end compares unequal because the slice is
        // shorter.
        if (line.substr(at, piece.size()) != piece) return false;
        at += piece.size();
        return true;
    };
    const auto blanks = [&](std::int64_t n) {
        for (std::int64_t k = 0; k < n; ++k, ++at)
            if (at >= line.size() || line[at] != u' ') return false;
        return true;
    };
    // The final test refuses a line with anything left over, such as trailing blanks.
    return eachPiece(i, take, blanks) && at == line.size();
}

// The views refer to `lines` and are used only within this call. A table beyond the growth limit
// leaves through the exception thrown by the Alignment constructor.
std::vector<std::u16string> alignLines(const std::vector<std::u16string>& lines, WidthCache& widths) {
    if (lines.empty()) return lines;
    const std::vector<std::u16string_view> views(lines.begin(), lines.end());
    const Alignment alignment(views, widths);
    std::vector<std::u16string> aligned(alignment.size());
    for (size_t i = 0; i < aligned.size(); ++i) alignment.append(i, aligned[i]);
    return aligned;
}

// Counts the delimiters before `offset`, which is clamped to the line. In "| a | b |" offset 0
// gives 0, offset 4, on the second bar, still gives 1, and offset 5 gives 2. On a rule a "+"
// separates columns as well.
std::int64_t lineColumn(std::u16string_view line, std::int64_t offset) {
    const auto upto = line.substr(0, static_cast<size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(line.size()))));
    const size_t first = upto.find(u'|');
    if (first == std::u16string_view::npos) return 0;
    const bool hline = isHline(line);
    std::int64_t count = 0;
    for (size_t i = first + 1; i < upto.size(); ++i)
        if (upto[i] == u'|' || (hline && upto[i] == u'+')) ++count;
    return count + 1;
}

// Returns the offset of field `n`, or of the line's start when `n` is not positive. `line` is
// changed only when `force` is set. Without it, a line with too few bars leaves the result behind
// its last one.
std::int64_t lineGotoColumn(std::u16string& line, std::int64_t n, bool onDelim, bool force) {
    size_t p = 0;
    if (n <= 0) return 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const size_t bar = line.find(u'|', p);
        if (bar != std::u16string::npos) {
            p = bar + 1;
            continue;
        }
        if (!force) break;
        // Adds the missing column right behind the last bar, or at the line's start when it has
        // none. Forcing column 3 in "| a |" first makes "| a | | ", and the check after the loop
        // then closes the new field.
        p = line.size();
        while (p > 0 && line[p - 1] != u'|') --p;
        line.insert(p, u" | ");
        p += 3;
    }
    if (force && line.find(u'|', p) == std::u16string::npos) line += u" | ";
    // `p` stands just behind the bar: one step back is the delimiter itself, one step on passes
    // the blank that pads the field.
    if (onDelim) {
        if (p > 0) --p;
    } else if (p < line.size() && line[p] == u' ') {
        ++p;
    }
    return static_cast<std::int64_t>(p);
}

// Returns the field with its surrounding blanks: column 2 of "| a | b |" is " b ". A column before
// the first or past the last reads as empty.
std::u16string lineField(std::u16string_view line, std::int64_t column) {
    std::u16string copy(line);
    const auto p = static_cast<size_t>(lineGotoColumn(copy, column, false, false));
    if (p == 0) return {};
    // lineGotoColumn may have stepped over a blank, so the opening bar is searched for backwards
    // from the unit before `p`.
    const size_t bar = line.rfind(u'|', p - 1);
    if (bar == std::u16string_view::npos) return {};
    const size_t start = bar + 1;
    size_t end = start;
    while (end < line.size() && line[end] != u'|' && line[end] != u'\r') ++end;
    // A field of blanks only reads as empty.
    size_t i = start;
    while (i < end && isBlank(line[i])) ++i;
    if (i == end) return {};
    return std::u16string(line.substr(start, end - start));
}

// A raw bar would split the cell and a raw line break would split the row, so each is written as a
// visible escape: "a|b" becomes "a\vertb".
std::u16string fieldSafe(std::u16string_view value) {
    if (value.find_first_of(u"|\n\r") == std::u16string_view::npos) return std::u16string(value);
    std::u16string safe;
    for (char16_t c : value) {
        if (c == u'|')
            safe += u"\\vert";
        else if (c == u'\n')
            safe += u"\\n";
        else if (c == u'\r')
            safe += u"\\r";
        else
            safe += c;
    }
    return safe;
}

// Replaces the field around `offset`, closing bar included, and leaves the column unaligned.
// Setting "xyz" at offset 6 of "| a | b |" gives "| a | xyz |". Before the first bar nothing is
// changed.
std::int64_t lineSetField(std::u16string& line, std::int64_t offset, std::u16string_view value) {
    if (lineColumn(line, offset) < 1) return offset;
    const auto at = static_cast<size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(line.size())));
    size_t start = 0;
    if (at > 0) {
        const size_t bar = line.rfind(u'|', at - 1);
        if (bar != std::u16string::npos) start = bar + 1;
    }
    const size_t next = line.find(u'|', start);
    // With no closing bar the rest of the line is the field, and the written text supplies the
    // bar.
    const size_t end = next == std::u16string::npos ? line.size() : next + 1;
    std::u16string written = u" ";
    written += fieldSafe(value);
    written += u" |";
    line.replace(start, end - start, written);
    // The new value may make the line shorter, so the offset is held within it.
    return std::min<std::int64_t>(offset, static_cast<std::int64_t>(line.size()));
}

// --- Buffer operations ---

bool lookingAtLine(EmacsBuffer& buffer, std::u16string_view pattern) {
    const std::int64_t start = buffer.lineStart(buffer.point());
    return buffer.matchAt(pattern, start).has_value();
}

// Walks up to the nearest line that does not begin with a bar and returns the start of the line
// after it, or 0 when there is none. The result is meaningful only together with tableEnd, as the
// lines found may turn out to be no table.
std::int64_t tableBegin(EmacsBuffer& buffer) {
    const std::u16string_view text = buffer.text();
    const std::int64_t point = buffer.point();
    const auto n = static_cast<std::int64_t>(text.size());
    std::int64_t start = buffer.lineStart(point);
    std::optional<std::int64_t> hit;
    // Point's own line counts only when its first non-blank lies before point.
    {
        std::int64_t q = start;
        while (q < n && isBlank(text[static_cast<size_t>(q)])) ++q;
        if (q < n && q < point && text[static_cast<size_t>(q)] != u'|') hit = start;
    }
    while (!hit && start > 0) {
        const std::int64_t previous = buffer.lineStart(start - 1);
        std::int64_t q = previous;
        while (isBlank(text[static_cast<size_t>(q)])) ++q;
        if (text[static_cast<size_t>(q)] != u'|') hit = previous;
        start = previous;
    }
    if (!hit) return 0;
    const std::int64_t end = buffer.lineEnd(*hit);
    return end < n ? end + 1 : n;
}

// Returns the end of the table, behind its last line feed if it has one. Point at a line's start
// begins with that line itself: in "| a |\ntext" with point at 6 the result is 6 and tableBegin
// gives 0, so point just below a table still belongs to it.
std::int64_t tableEnd(EmacsBuffer& buffer) {
    const std::u16string_view text = buffer.text();
    const auto n = static_cast<std::int64_t>(text.size());
    std::int64_t at = buffer.point();
    if (at > 0 && text[static_cast<size_t>(at - 1)] != u'\n') {
        const std::int64_t end = buffer.lineEnd(at);
        at = end < n ? end + 1 : n;
    }
    while (at < n) {
        std::int64_t q = at;
        while (q < n && isBlank(text[static_cast<size_t>(q)])) ++q;
        if (q < n && text[static_cast<size_t>(q)] != u'|') return at;
        if (q >= n) break;
        const std::int64_t end = buffer.lineEnd(at);
        if (end >= n) break;
        at = end + 1;
    }
    // The table runs to the end of the text. Blanks after the last line feed are not a table line
    // and are left out, whereas a last line without a feed is taken whole.
    std::int64_t p = n;
    while (p > 0 && isBlank(text[static_cast<size_t>(p - 1)])) --p;
    if (p == 0) return 0;
    if (text[static_cast<size_t>(p - 1)] == u'\n') return p;
    return n;
}

// When no lines lie between the two bounds, the result is empty but still carries its position.
TableLines readTable(EmacsBuffer& buffer) {
    const std::int64_t begin = tableBegin(buffer);
    const std::int64_t end = tableEnd(buffer);
    if (end <= begin) {
        TableLines none;
        none.begin = begin;
        return none;
    }
    return TableLines::read(buffer.text(), begin, end);
}

std::vector<Row> tableToLisp(EmacsBuffer& buffer) { return rowsOf(readTable(buffer).lines); }

std::int64_t tableCurrentColumn(EmacsBuffer& buffer) {
    const auto [start, end] = lineContent(buffer.text(), buffer.point());
    const std::u16string_view line = buffer.text().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    return lineColumn(line, buffer.point() - start);
}

// Counts data lines from the table's start through point's line, so the first is 1. On a rule the
// result is the number of the data line above it, or 0 if there is none.
std::int64_t tableCurrentDataLine(EmacsBuffer& buffer) {
    const std::u16string_view text = buffer.text();
    const std::int64_t last = buffer.lineStart(buffer.point());
    std::int64_t at = tableBegin(buffer);
    const auto n = static_cast<std::int64_t>(text.size());
    std::int64_t count = 0;
    while (at <= last && at <= n) {
        const auto [start, end] = lineContent(text, at);
        const std::u16string_view line = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        const size_t i = firstNonBlank(line);
        // "|" followed by anything but "-", the line's end included.
        if (i < line.size() && line[i] == u'|' && (i + 1 >= line.size() || line[i + 1] != u'-')) ++count;
        const std::int64_t feed = buffer.lineEnd(at);
        if (feed >= n) break;
        at = feed + 1;
    }
    return count;
}

void tableGotoColumn(EmacsBuffer& buffer, std::int64_t n, bool onDelim, bool force) {
    const auto [start, end] = lineContent(buffer.text(), std::min(buffer.point(), buffer.length()));
    // The move is worked out on a copy, and the buffer is edited only if `force` added columns.
    // Plain movement therefore makes no change to the text.
    std::u16string line(buffer.slice(start, end));
    const std::u16string before = line;
    const std::int64_t p = lineGotoColumn(line, n, onDelim, force);
    if (line != before) buffer.replace({start, end}, line);
    buffer.setPoint(start + p);
}

// Blanks out what the cells hold but keeps the bars: "|---+---|" becomes "|   |   |". A field is
// replaced by as many blanks as it is wide on display, so the string may change its length while
// the bars keep their screen columns.
std::u16string cleanTableLine(std::u16string_view line, WidthCache& widths) {
    std::u16string out(line);
    if (isHline(line)) {
        for (auto& c : out) c = (c == u'|' || c == u'+') ? u'|' : u' ';
        return out;
    }
    // Each "|field|" with content becomes bars around blanks of its width; the
    // closing bar is the opening bar of the next field.
    size_t at = out.find(u'|');
    while (at != std::u16string::npos) {
        const size_t next = out.find(u'|', at + 1);
        if (next == std::u16string::npos) break;
        const std::u16string inner = out.substr(at + 1, next - at - 1);
        bool content = false;
        for (char16_t c : inner)
            if (!isBlank(c) && c != u'\r' && c != u'\n') content = true;
        if (content) {
            const auto w = static_cast<size_t>(widths.width(inner));
            out.replace(at + 1, inner.size(), std::u16string(w, u' '));
            // Lands on the closing bar at its new place, since the replacement may be longer or
            // shorter than the field.
            at = at + 1 + w;
        } else {
            at = next;
        }
    }
    return out;
}

// Makes a new cache on each call; the overload taking a WidthCache lets several lines share their
// measurements.
std::u16string cleanTableLine(EmacsBuffer& buffer, std::u16string_view line) {
    WidthCache widths(buffer.options(), buffer.settings());
    return cleanTableLine(line, widths);
}

void writeTable(EmacsBuffer& buffer, const TableLines& table, const std::vector<std::u16string>& lines) {
    const size_t count = std::min(lines.size(), table.lines.size());
    size_t first = count;
    for (size_t i = 0; i < count; ++i)
        if (lines[i] != table.lines[i]) {
            first = i;
            break;
        }
    if (first == count) return;
    size_t last = first;
    for (size_t i = count; i-- > first;)
        if (lines[i] != table.lines[i]) {
            last = i;
            break;
        }
    std::int64_t from = table.begin;
    for (size_t i = 0; i < first; ++i) from += static_cast<std::int64_t>(table.lines[i].size() + table.endings[i].size());
    std::int64_t to = from;
    std::u16string replacement;
    for (size_t i = first; i <= last; ++i) {
        to += static_cast<std::int64_t>(table.lines[i].size() + table.endings[i].size());
        replacement += lines[i];
        // A last line without an ending gains one when it is rewritten, in the style of the
        // table's first line.
        if (!table.endings[i].empty())
            replacement += table.endings[i];
        else
            replacement += table.endings.size() > 1 && table.endings[0] == u"\r\n" ? u"\r\n" : u"\n";
    }
    buffer.replace({from, to}, replacement);
}

// Aligns the table at point and puts point back in the same line and column, not at the same
// offset. The bounds and the column are taken first, as they depend on the old text. Nothing is
// edited when the table is too large or already aligned.
void tableAlign(EmacsBuffer& buffer) {
    const std::int64_t begin = tableBegin(buffer);
    const std::int64_t end = tableEnd(buffer);
    const std::int64_t column = tableCurrentColumn(buffer);
    const std::int64_t point = buffer.point();
    // The table's lines as views of the buffer's text, which stays as it is
    // until the one replacement below: a table of hundreds of thousands of
    // rows is read and aligned without a string per line.
    const std::u16string_view text = buffer.text();
    if (buffer.tableTooLarge) {
        buffer.message = std::u16string(tooLargeToAlign);
        return;
    }
    if (end > begin) {
        // Each data line has one bar more than it has fields: the bars less
        // the lines count the cells, in one pass over the table's text.
        const auto from = text.begin() + std::max<std::int64_t>(begin, 0);
        const auto to = text.begin() + std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size()));
        std::int64_t cells = 0;
        // Adds one for a bar and takes one off for a line feed: "| a | b |" with its feed counts 3
        // - 1 = 2 cells. This runs before any array is built for the table.
        for (auto at = from; at != to; ++at) cells += (*at == u'|') - (*at == u'\n');
        if (cells > maxTableCells) {
            buffer.message = std::u16string(tooLargeToAlign);
            return;
        }
    }
    std::vector<std::u16string_view> lines;
    // Holds the length of each ending, 0, 1 or 2, so adding it to the line's size gives the
    // distance to the next line.
    std::vector<std::uint8_t> endings;
    if (end > begin) {
        auto at = static_cast<size_t>(std::max<std::int64_t>(begin, 0));
        const auto stop = static_cast<size_t>(std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size())));
        while (at < stop) {
            const size_t feed = text.find(u'\n', at);
            if (feed == std::u16string_view::npos || feed >= stop) {
                lines.push_back(text.substr(at, stop - at));
                endings.push_back(0);
                break;
            }
            const bool crlf = feed > at && text[feed - 1] == u'\r';
            lines.push_back(text.substr(at, feed - at - (crlf ? 1 : 0)));
            endings.push_back(crlf ? 2 : 1);
            at = feed + 1;
        }
    }
    // Point's line within the table, when it is one of its lines.
    std::optional<size_t> index;
    std::int64_t at = begin;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t next = at + static_cast<std::int64_t>(lines[i].size() + endings[i]);
        // The last line also takes in the position right behind it, which covers point at the end
        // of the text or at the start of the line below the table.
        if (point >= at && (point < next || (i + 1 == lines.size() && point <= next))) {
            index = i;
            break;
        }
        at = next;
    }
    WidthCache widths(buffer.options(), buffer.settings());
    const Alignment alignment(lines, widths);

    // Only the stretch from the first changed line to the last is replaced;
    // the lines are compared in place to find it and made to write it.
    const size_t count = std::min(alignment.size(), lines.size());
    std::optional<size_t> first;
    size_t last = 0;
    // Tracks where point's line will start in the new text. Each line above it adds its aligned
    // length, which for an unchanged line is the length it already has.
    std::int64_t pointLineStart = begin;
    std::u16string line;
    for (size_t i = 0; i < count; ++i) {
        // A line already aligned, as most are, is compared in place.
        const bool changed = !alignment.matches(i, lines[i]);
        if (changed) {
            if (!first) first = i;
            last = i;
        }
        if (index && i < *index) {
            std::size_t size = lines[i].size();
            if (changed) {
                line.clear();
                alignment.append(i, line);
                size = line.size();
            }
            // A changed last line without an ending gets one.
            const std::int64_t ending = endings[i] == 0 && changed ? 1 : endings[i];
            pointLineStart += static_cast<std::int64_t>(size) + ending;
        }
    }
    if (index)
        for (size_t i = count; i < *index; ++i)
            pointLineStart += static_cast<std::int64_t>(lines[i].size() + endings[i]);
    if (first) {
        std::int64_t from = begin;
        for (size_t i = 0; i < *first; ++i) from += static_cast<std::int64_t>(lines[i].size() + endings[i]);
        std::int64_t to = from;
        std::u16string replacement;
        std::size_t length = 0;
        // An estimate from the old lengths, used only to reserve; the aligned lines may need more.
        for (size_t i = *first; i <= last; ++i) length += lines[i].size() + 2;
        replacement.reserve(length);
        const bool crlf = endings.size() > 1 && endings[0] == 2;
        for (size_t i = *first; i <= last; ++i) {
            to += static_cast<std::int64_t>(lines[i].size() + endings[i]);
            alignment.append(i, replacement);
            if (endings[i] == 2 || (endings[i] == 0 && crlf))
                replacement += u"\r\n";
            else
                replacement += u'\n';
        }
        // The views of the old text end here.
        lines.clear();
        // Point has no line here when it stands outside the table, for instance within a text line
        // directly above it. It is then kept by saveExcursion; otherwise it is set anew below.
        if (index)
            buffer.replace({from, to}, replacement);
        else
            buffer.saveExcursion([&] { buffer.replace({from, to}, replacement); });
    }
    if (!index) return;
    buffer.setPoint(std::min(pointLineStart, buffer.length()));
    // `force` is off, so going back to the column cannot edit the table that was just aligned.
    tableGotoColumn(buffer, column, false, false);
}

} // namespace quivane::Tables
