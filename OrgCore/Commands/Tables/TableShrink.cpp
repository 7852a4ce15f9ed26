/*
 * Finds tables in plain text by scanning lines and works out what to draw over one of their
 * columns. table gives the range that cookieColumns and segments take; segments picks one cell per
 * line, reads the width and alignment from the column's cookies and hands each cell to
 * shrinkField, which returns the replacements. Offsets are UTF-16 units, while widths are display
 * columns measured by displayWidth. A shrunk cell is meant to fill the cookie's width plus two
 * columns, the last of them the ellipsis, so that the bars of all rows stay in line.
 */
#include "OrgCore/Commands/Tables/TableShrink.h"

#include <algorithm>
#include <set>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::TableShrink {

namespace {

using SV = std::u16string_view;

constexpr char16_t ellipsis = u'\u2026';

// Signed, so that offsets can be compared and subtracted without unsigned wraparound.
std::int64_t size(SV t) {
    return static_cast<std::int64_t>(t.size());
}
char16_t at(SV t, std::int64_t i) {
    return t[static_cast<std::size_t>(i)];
}
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Lines of the table engine end at line feeds, as in the buffer commands.
std::int64_t lineStart(SV t, std::int64_t p) {
    while (p > 0 && at(t, p - 1) != u'\n')
        --p;
    return p;
}
// The offset of the line feed, or the text's size on a last line without one. A carriage return
// before the feed still belongs to the line, which is why cookieCell and column test for it
// themselves.
std::int64_t lineEnd(SV t, std::int64_t p) {
    while (p < size(t) && at(t, p) != u'\n')
        ++p;
    return p;
}
std::int64_t skipBlanks(SV t, std::int64_t p) {
    while (p < size(t) && isBlank(at(t, p)))
        ++p;
    return p;
}
// "^[ \t]*|" at a line start.
bool isTableLine(SV t, std::int64_t start) {
    const auto p = skipBlanks(t, start);
    return p < size(t) && at(t, p) == u'|';
}
// "^[ \t]*|-" at a line start.
bool isHline(SV t, std::int64_t start) {
    const auto p = skipBlanks(t, start);
    return p + 1 < size(t) && at(t, p) == u'|' && at(t, p + 1) == u'-';
}
// "^[ \t]*[^| \t]" at a line start: blanks, then anything but a bar or a
// blank (a line feed too, so empty and blank lines end a table). Returns the
// end of the match.
std::optional<std::int64_t> nonTableLineMatch(SV t, std::int64_t start) {
    const auto p = skipBlanks(t, start);
    if (p >= size(t) || at(t, p) == u'|') return std::nullopt;
    return p + 1;
}

// Walks up from point's line to the first line that is no table line and returns the start of the
// line after it, or 0 when table lines reach the top. In "x\n| a |" with the point in the second
// line, "x" matches at 0, its feed is at 1, and the result is 2.
std::int64_t tableBegin(SV t, std::int64_t point) {
    // The nearest line above (or point's own, when the match ends by point)
    // that is not a table line.
    for (auto start = lineStart(t, point);; start = lineStart(t, start - 1)) {
        const auto end = nonTableLineMatch(t, start);
        if (end && *end <= point) {
            const auto e = lineEnd(t, start);
            return e < size(t) ? e + 1 : size(t);
        }
        if (start == 0) return 0;
    }
}

// Walks down to the start of the first line that is no table line. The walk starts at point's own
// line only if the point is at its start, otherwise at the next one.
std::int64_t tableEnd(SV t, std::int64_t point) {
    auto start = lineStart(t, point);
    if (start < point) start = lineEnd(t, point) + 1;
    for (; start <= size(t); start = lineEnd(t, start) + 1) {
        if (nonTableLineMatch(t, start)) return start;
        if (lineEnd(t, start) >= size(t)) break;
    }
    // No such line follows, so the table runs to the end of the text. A last line of nothing but
    // blanks is left out: the end is then just behind the last line feed.
    auto p = size(t);
    while (p > 0 && isBlank(at(t, p - 1)))
        --p;
    if (p == 0) return 0;
    return at(t, p - 1) == u'\n' ? p : size(t);
}

// Counts the delimiters between the line's first bar and the point, plus one: right after the
// second bar of "| a | b |" the column is 2. Before or on the first bar it is 0. On a rule line
// pluses separate columns as bars do.
std::int64_t currentColumn(SV t, std::int64_t point) {
    const auto start = lineStart(t, point);
    const auto line = t.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(point - start));
    const auto first = line.find(u'|');
    if (first == SV::npos) return 0;
    const bool hline = isHline(t, start);
    std::int64_t count = 0;
    for (auto i = first + 1; i < line.size(); ++i)
        if (line[i] == u'|' || (hline && line[i] == u'+')) ++count;
    return count + 1;
}

// The display column reached at the end of the text, so wide characters and tabs count by what
// they take up on screen and not by their units.
std::int64_t displayWidth(SV text) {
    static const OrgSettings& settings = OrgSettings::defaults();
    const VisibleLine measure(text, EditingOptions::org(), settings);
    return measure.column(size(text));
}

SV slice(SV t, std::int64_t from, std::int64_t to) {
    return t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// A whole text "<", an optional "l", "r" or "c", digits, ">".
struct Cookie {
    std::optional<char16_t> align;
    std::int64_t width = 0;
};
std::optional<Cookie> widthCookie(SV s) {
    // The shortest cookie, "<5>", has three units, so the inner part below has a first character
    // to look at.
    if (s.size() < 3 || s.front() != u'<' || s.back() != u'>') return std::nullopt;
    auto inner = s.substr(1, s.size() - 2);
    Cookie c;
    if (inner.front() == u'l' || inner.front() == u'r' || inner.front() == u'c') {
        c.align = inner.front();
        inner.remove_prefix(1);
    }
    // A letter without digits, as in "<r>", is no width cookie.
    if (inner.empty() ||
        !std::all_of(inner.begin(), inner.end(), [](char16_t d) { return d >= u'0' && d <= u'9'; }))
        return std::nullopt;
    // Digits that give no value count as the maximum, and so does a larger number: "<5000>" is
    // read as 1000.
    c.width = std::min(parseDigits(inner).value_or(maxCookieWidth), maxCookieWidth);
    return c;
}

// Matches "|[ \t]*<[lrc]?[0-9]+>[ \t]*(\||$)" at a bar; the start of the
// group (the closing bar or the line end) and the match's end.
std::optional<std::pair<std::int64_t, std::int64_t>> cookieCell(SV t, std::int64_t bar) {
    auto p = skipBlanks(t, bar + 1);
    if (p >= size(t) || at(t, p) != u'<') return std::nullopt;
    const auto open = p;
    while (p < size(t) && at(t, p) != u'>' && at(t, p) != u'\n')
        ++p;
    if (p >= size(t) || at(t, p) != u'>' || !widthCookie(slice(t, open, p + 1))) return std::nullopt;
    p = skipBlanks(t, p + 1);
    if (p < size(t) && at(t, p) == u'|') return std::make_pair(p, p + 1);
    // The cell may lack its closing bar. The group is then empty and sits at the line end, before
    // a carriage return if there is one.
    if (p >= size(t) || at(t, p) == u'\n' || at(t, p) == u'\r') return std::make_pair(p, p);
    return std::nullopt;
}

std::u16string spaces(std::int64_t n) {
    return std::u16string(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), u' ');
}

} // namespace

std::optional<TextRange> table(std::int64_t position, const std::shared_ptr<const std::u16string>& text) {
    if (!text) return std::nullopt;
    const SV t = *text;
    position = std::clamp<std::int64_t>(position, 0, size(t));
    const auto start = lineStart(t, position);
    if (!isTableLine(t, start)) return std::nullopt;
    EmacsBuffer buffer(text, position, OrgSettings::defaults());
    // A leading bar alone is not enough: the element at the line start must be a table, a table
    // row or a dynamic block. The range itself comes from the line scans and not from the element.
    const auto element = elementAt(buffer, start);
    if (!element || (element->kind != SyntaxKind::table && element->kind != SyntaxKind::tableRow &&
                     element->kind != SyntaxKind::dynamicBlock))
        return std::nullopt;
    return TextRange{tableBegin(t, position), tableEnd(t, position)};
}

std::optional<std::int64_t> column(std::int64_t position, std::u16string_view text) {
    position = std::clamp<std::int64_t>(position, 0, size(text));
    const auto start = lineStart(text, position);
    // Looks for the bar left of the position. A position right on a bar therefore belongs to the
    // cell before that bar.
    auto p = position;
    while (p > start && at(text, p - 1) != u'|')
        --p;
    if (p == start) return std::nullopt;
    // Behind the last bar nothing but blanks follows.
    const auto q = skipBlanks(text, p);
    if (q >= size(text) || at(text, q) == u'\n' || at(text, q) == u'\r') return std::nullopt;
    return currentColumn(text, position);
}

std::vector<std::int64_t> cookieColumns(TextRange table, std::u16string_view text) {
    const auto limit = std::min(table.end, size(text));
    std::set<std::int64_t> found;
    if (limit < table.start) return {};
    for (auto p = std::max<std::int64_t>(table.start, 0); p < limit;) {
        if (at(text, p) != u'|') {
            ++p;
            continue;
        }
        const auto match = cookieCell(text, p);
        if (!match || match->second > limit) {
            ++p;
            continue;
        }
        // The closing bar may open the next cookie cell.
        found.insert(currentColumn(text, match->first));
        // Goes on at the closing bar itself and not behind it. In "|<5>|<6>|" the bar at 4 closes
        // the first cell and opens the second, so both columns are found.
        p = match->first > p ? match->first : p + 1;
    }
    return {found.begin(), found.end()};
}

std::vector<std::int64_t> columns(std::u16string_view list, std::int64_t max) {
    std::set<std::int64_t> result;
    // Adds one word of the list. A range may lack either side, as an empty side passes the digit
    // test: "-2" starts at 1 and "6-" runs to the maximum. With a maximum of 5, "2-9" gives 2 to
    // 5.
    const auto word = [&](SV w) {
        const auto dash = w.find(u'-');
        const auto digits = [](SV s) {
            return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
        };
        if (dash != SV::npos && digits(w.substr(0, dash)) && digits(w.substr(dash + 1))) {
            const auto low = parseDigits(w.substr(0, dash)).value_or(1);
            // Columns end at `max`; no range may list numbers beyond it.
            const auto high = std::min(parseDigits(w.substr(dash + 1)).value_or(max), max);
            for (auto n = low; n <= high; ++n)
                result.insert(n);
            return;
        }
        // A single number is taken as typed, without regard to the maximum. A word that is no
        // number is passed over.
        if (const auto n = parseInt64(w)) result.insert(*n);
    };
    std::size_t i = 0;
    while (i < list.size()) {
        std::size_t units = 0;
        while (i < list.size() && isWhiteSpaceScalar(scalarAt(list, i, &units)))
            i += units;
        const auto from = i;
        while (i < list.size() && !isWhiteSpaceScalar(scalarAt(list, i, &units)))
            i += units;
        if (i > from) word(list.substr(from, i - from));
    }
    return {result.begin(), result.end()};
}

// Works in two passes, because the cookie may stand below cells it applies to: first every line's
// cell is collected and the cookies read, then the cells are shrunk with the values found.
std::vector<Segment> segments(TextRange table, std::int64_t column, std::u16string_view text) {
    if (table.empty()) return {};
    struct Cell {
        std::int64_t start, end;
        std::optional<std::u16string> contents;
    };
    std::vector<Cell> cells;
    // The first cookie sets the width and the first one with a letter sets the alignment, so
    // "<10>" above "<r5>" gives width 10, aligned right. Without a cookie the width is 0, which
    // folds each cell to a single ellipsis, and the alignment is left.
    std::optional<std::int64_t> width;
    std::optional<char16_t> align;
    const auto limit = std::min(table.end, size(text));
    for (auto start = std::max<std::int64_t>(table.start, 0); start < limit;) {
        const auto end = lineEnd(text, start);
        const auto next = end + 1;
        const bool hline = isHline(text, start);
        const char16_t delimiter = hline ? u'+' : u'|';
        const auto line = slice(text, start, end);
        auto first = line.find(u'|');
        if (first != SV::npos) {
            auto pos = first + 1;
            bool found = true;
            // Skips one delimiter for each column before the wanted one. A line with too few of
            // them adds no cell.
            for (std::int64_t k = 1; k < column && found; ++k) {
                const auto d = line.find(delimiter, pos);
                found = d != SV::npos;
                if (found) pos = d + 1;
            }
            if (found) {
                // A rule line's cell ends at a plus or, in its last column, at a bar.
                const auto stop = line.find_first_of(hline ? u"|+" : u"|", pos);
                const auto cellEnd = stop == SV::npos ? line.size() : stop;
                Cell cell{
                    start + static_cast<std::int64_t>(pos), start + static_cast<std::int64_t>(cellEnd), {}};
                if (!hline) {
                    auto s = line.substr(pos, cellEnd - pos);
                    const auto trimmable = [](char16_t c) {
                        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
                    };
                    while (!s.empty() && trimmable(s.front()))
                        s.remove_prefix(1);
                    while (!s.empty() && trimmable(s.back()))
                        s.remove_suffix(1);
                    cell.contents = std::u16string(s);
                    if (const auto cookie = widthCookie(s)) {
                        if (!width) width = cookie->width;
                        if (!align && cookie->align) align = cookie->align;
                    }
                }
                cells.push_back(std::move(cell));
            }
        }
        if (next > size(text)) break;
        start = next;
    }
    std::vector<Segment> result;
    for (const auto& cell : cells) {
        auto s =
            shrinkField(width.value_or(0), align.value_or(u'l'), cell.start, cell.end, cell.contents, text);
        result.insert(result.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
    }
    return result;
}

// Replaces as little text as it can: blanks and characters that already stand in the right place
// stay uncovered, and the segments cover only what must be dropped or padded. The segments come in
// text order and do not overlap.
std::vector<Segment> shrinkField(std::int64_t width, char16_t align, std::int64_t start, std::int64_t end,
                                 const std::optional<std::u16string>& contents, std::u16string_view text) {
    start = std::clamp<std::int64_t>(start, 0, size(text));
    end = std::clamp<std::int64_t>(end, start, size(text));
    width = std::clamp<std::int64_t>(width, 0, maxCookieWidth);
    if (start == end) return {};
    const std::u16string dots(1, ellipsis);
    if (width == 0) return {{{start, end}, dots}};
    // A rule line has no contents to keep: width + 1 dashes and the ellipsis make up the full
    // width + 2.
    if (!contents) return {{{start, end}, std::u16string(static_cast<std::size_t>(width + 1), u'-') + dots}};
    const auto full = width + 2;
    if (contents->empty()) {
        const auto w = displayWidth(slice(text, start, end));
        // Only the last blank is replaced and the others stay. With width 5 the full width is 7; a
        // cell of three blanks keeps two and draws four blanks and the ellipsis for the third.
        if (w <= full) return {{{end - 1, end}, spaces(full - w) + dots}};
        // Wide blanks (tabs) may count more columns than the cell has units.
        return {{{std::max(start, end - (w - full) - 1), end}, dots}};
    }
    std::int64_t lead = 0, trail = 0;
    while (start + lead < end && at(text, start + lead) == u' ')
        ++lead;
    // Stops at the leading blanks, so that no blank is counted on both sides.
    while (end - trail - 1 >= start + lead && at(text, end - trail - 1) == u' ')
        ++trail;
    const auto cw = displayWidth(slice(text, start + lead, end - trail));
    std::vector<Segment> result;
    if (cw >= width) {
        // Leading blanks, however many, are drawn as one.
        if (lead > 0) result.push_back({{start, start + lead}, u" "});
        // Without a leading blank the contents get its column too, which keeps the total at width
        // + 2.
        const auto target = lead == 0 ? width + 1 : width;
        // Binary search for the offset where the contents reach the target width. With width 5, "
        // abcdefgh " is cut at 6: a blank, "abcde" and the ellipsis make 7 columns. When no offset
        // measures exactly the target, as with a wide character across the limit, the upper bound
        // is taken. If the contents just fit, that is the cell's last unit.
        auto lower = start + lead, upper = end - 1;
        std::optional<std::int64_t> cut;
        while (upper - lower > 1) {
            const auto mean = (lower >> 1) + (upper >> 1) + (lower & upper & 1);
            const auto m = displayWidth(slice(text, start + lead, mean));
            if (m == target) {
                cut = mean;
                break;
            }
            if (m > target)
                upper = mean;
            else
                lower = mean;
        }
        auto c = cut.value_or(upper);
        // Never cut a surrogate pair in two.
        if (c > start && c < end && isLowSurrogate(at(text, c)) && isHighSurrogate(at(text, c - 1))) --c;
        result.push_back({{c, end}, dots});
        return result;
    }
    // The contents are narrower than the column, and the missing columns are shared out: left
    // alignment puts them behind, right alignment in front, and centring puts the smaller half in
    // front. With width 5 and "ab", 3 are missing, so centred text gets 1 before and 2 after,
    // besides the blank in front and the ellipsis.
    const auto required = width - cw;
    // A cell without a leading blank has none to widen, so all the padding goes behind, with one
    // column more for the blank that is absent.
    std::int64_t after = required + 1;
    if (lead > 0) {
        const auto before = align == u'r' ? required : align == u'c' ? required / 2 : 0;
        after = required - before;
        // The cell should show before + 1 leading blanks. Surplus ones are folded into a single
        // blank; missing ones are added by drawing the first blank wider.
        if (lead - 1 > before)
            result.push_back({{start, start + (lead - before)}, u" "});
        else if (lead - 1 < before)
            result.push_back({{start, start + 1}, spaces(before - lead + 2)});
    }
    // The last trailing blank gives its place to the ellipsis, so one less can count as padding.
    // For " ab  " with width 5, aligned left, 3 are wanted and 1 is there: the last blank is drawn
    // as two blanks and the ellipsis, 7 columns in all.
    const auto t = trail - 1;
    if (t == after)
        result.push_back({{end - 1, end}, dots});
    else if (t > after)
        result.push_back({{end - trail + after, end}, dots});
    else
        result.push_back({{end - 1, end}, spaces(after - t) + dots});
    return result;
}

} // namespace quivane::TableShrink
