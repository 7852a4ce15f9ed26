#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

namespace {
enum class Kind { rule, special, data };

// Width cookies above this count as no cookie, as in the other back-ends:
// each unit is one more table column and covered cell per row.
constexpr std::int64_t maxWidth = 1000;

std::u16string value(const SyntaxNode& cell) {
    const auto text = cell.text();
    auto v = trimSpacesTabs(text);
    while (!v.empty() && v.front() == u'|')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == u'|')
        v.remove_suffix(1);
    return std::u16string(trimSpacesTabs(v));
}

// A cell that reads like a number, as table plots and alignment judge it.
const Regex& numberLike() {
    static const Regex pattern(
        uR"re(^([<>]?[-+^.0-9]*[0-9][-+^.0-9eEdDx()%:]*|[<>]?[-+]?0[xX][0-9a-fA-F.]+|[<>]?[-+]?[0-9]+#[0-9a-zA-Z.]+|nan|[-+u]?inf)$)re");
    return pattern;
}
// Every text the number pattern takes begins with one of these.
bool mayBeNumber(char16_t c) {
    return (c >= u'0' && c <= u'9') || std::u16string_view(u"<>+-^.nui").find(c) != std::u16string_view::npos;
}
bool isNumber(std::u16string_view v) {
    // Plain digits, the common cell, need no pattern.
    if (std::all_of(v.begin(), v.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return true;
    return mayBeNumber(v[0]) && numberLike().contains(v);
}

// A table read for writing: its rows by kind, the cells and their values,
// and what the cookie rows and the values say of each column.
struct Layout {
    std::vector<std::vector<SyntaxNode>> rows;
    // Each cell's value, read once: the passes below look at them again.
    std::vector<std::vector<std::u16string>> values;
    std::vector<Kind> kinds;
    std::vector<std::u16string> firstValues;
    std::size_t columns = 0;
    std::vector<std::u16string> alignments, markers;
    std::vector<std::int64_t> widths;
    std::vector<std::size_t> dataRows;
    // The row group of each data row, counted from 1 between rules.
    std::map<std::size_t, std::int64_t> groups;
    bool header = false;

    std::size_t size() const { return rows.size(); }
};

void readRows(const SyntaxNode& node, Layout& t) {
    for (const auto& row : node.children()) {
        if (row.kind() != SyntaxKind::tableRow) continue;
        std::vector<SyntaxNode> cells;
        std::vector<std::u16string> texts;
        for (const auto& c : row.children())
            if (c.kind() == SyntaxKind::tableCell) {
                cells.push_back(c);
                texts.push_back(value(c));
            }
        Kind kind = Kind::data;
        if (cells.empty()) {
            const auto text = row.text();
            if (trimSpacesTabs(text).starts_with(u"|-")) kind = Kind::rule;
        }
        t.rows.push_back(std::move(cells));
        t.values.push_back(std::move(texts));
        t.kinds.push_back(kind);
    }
    t.firstValues.resize(t.size());
    for (std::size_t r = 0; r < t.size(); ++r)
        t.firstValues[r] = t.values[r].empty() ? u"" : t.values[r][0];
}

// Marks the rows of marks and cookies, and takes the column of marks off
// when the first column is one.
void markControlRows(Layout& t) {
    const auto n = t.size();
    bool anyFirst = false, allMarks = true;
    for (std::size_t r = 0; r < n; ++r) {
        if (t.kinds[r] != Kind::data) continue;
        const auto& f = t.firstValues[r];
        if (!f.empty()) anyFirst = true;
        static const std::u16string_view marks[] = {u"", u"/", u"#", u"!", u"$", u"*", u"_", u"^"};
        if (std::find(std::begin(marks), std::end(marks), f) == std::end(marks)) allMarks = false;
    }
    const bool specialColumn = anyFirst && allMarks;
    static const Regex cookieRow(uR"re(^<[lrc]?[0-9]*>$)re");
    for (std::size_t r = 0; r < n; ++r) {
        if (t.kinds[r] != Kind::data) continue;
        const auto& t0 = t.firstValues[r];
        bool special =
            t0 == u"/" || (specialColumn && (t0 == u"^" || t0 == u"_" || t0 == u"$" || t0 == u"!"));
        if (!special) {
            bool any = false, cookies = true;
            for (const auto& v : t.values[r]) {
                if (v.empty()) continue;
                any = true;
                if (!(v.front() == u'<' && v.back() == u'>' && cookieRow.matchesWhole(v))) cookies = false;
            }
            special = any && cookies;
        }
        if (special) t.kinds[r] = Kind::special;
    }
    if (specialColumn) {
        for (auto& row : t.rows)
            if (!row.empty()) row.erase(row.begin());
        for (auto& row : t.values)
            if (!row.empty()) row.erase(row.begin());
    }
}

// The columns' alignments, widths and group markers from the cookie rows,
// and the alignment of the others from how many of their values are numbers.
void readColumns(Layout& t) {
    const auto n = t.size();
    for (std::size_t r = 0; r < n; ++r)
        if (t.kinds[r] != Kind::rule) t.columns = std::max(t.columns, t.rows[r].size());
    t.alignments.assign(t.columns, {});
    t.markers.assign(t.columns, {});
    t.widths.assign(t.columns, 0);
    static const Regex cookie(uR"re(^<([lrc])?([0-9]+)?>$)re");
    for (std::size_t r = 0; r < n; ++r) {
        if (t.kinds[r] != Kind::special) continue;
        for (std::size_t k = 0; k < t.rows[r].size() && k < t.columns; ++k) {
            const auto& v = t.values[r][k];
            if (const auto m = cookie.matchAt(v, 0); m && m->end() == static_cast<std::int64_t>(v.size())) {
                if (m->matched(1)) t.alignments[k] = m->group(v, 1);
                if (m->matched(2)) {
                    const auto digits = utf16ToUtf8(m->group(v, 2));
                    std::int64_t w = 0;
                    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), w);
                    t.widths[k] = res.ec == std::errc() && w <= maxWidth ? w : 0;
                }
            }
            if (t.firstValues[r] == u"/") t.markers[k] = v;
        }
    }
    for (std::size_t r = 0; r < n; ++r)
        if (t.kinds[r] == Kind::data) t.dataRows.push_back(r);
    for (std::size_t c = 0; c < t.columns; ++c) {
        if (!t.alignments[c].empty()) continue;
        std::size_t numbers = 0;
        bool previous = false;
        for (const auto r : t.dataRows) {
            const std::u16string_view v = c < t.values[r].size() ? std::u16string_view(t.values[r][c]) : u"";
            const bool number = v.empty() ? previous : isNumber(v);
            if (number) ++numbers;
            previous = number;
        }
        t.alignments[c] = !t.dataRows.empty() && 2 * numbers >= t.dataRows.size() ? u"r" : u"l";
    }
}

// The row groups between rules, and whether the first group is a header:
// a rule and then data follow the first data row.
void readGroups(Layout& t) {
    const auto n = t.size();
    std::int64_t counter = 1;
    bool seen = false;
    for (std::size_t r = 0; r < n; ++r) {
        if (t.kinds[r] == Kind::rule) {
            if (seen) ++counter;
            seen = false;
        } else if (t.kinds[r] == Kind::data) {
            t.groups[r] = counter;
            seen = true;
        }
    }
    if (t.dataRows.empty()) return;
    bool rule = false;
    for (std::size_t r = t.dataRows.front() + 1; r < n && !t.header; ++r) {
        if (t.kinds[r] == Kind::rule)
            rule = true;
        else if (t.kinds[r] == Kind::data && rule)
            t.header = true;
    }
}

// The number of leading header columns :header-columns asks for (0 without
// it, 1 for a value that is not a number).
std::int64_t headerColumnsOf(const std::map<std::u16string, std::u16string>& attrs) {
    const auto h = attrs.find(u"header-columns");
    if (h == attrs.end()) return 0;
    const auto digits = utf16ToUtf8(h->second);
    std::int64_t v = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return res.ec == std::errc() && res.ptr == digits.data() + digits.size() ? v : 1;
}

// The data row `r` written at the end of `body`, each cell's contents by
// `content(cell)`.
template <typename Content>
void appendRow(const Layout& t, std::size_t r, std::int64_t headerColumns, std::u16string& body,
               Content&& content) {
    const auto n = t.size();
    const auto startsGroup = [&](std::size_t c) {
        return c == 0 || t.markers[c] == u"<" || t.markers[c] == u"<>" || t.markers[c - 1] == u">" ||
               t.markers[c - 1] == u"<>";
    };
    std::optional<Kind> before, after;
    for (std::size_t p = r; p-- > 0;)
        if (t.kinds[p] != Kind::special) {
            before = t.kinds[p];
            break;
        }
    for (std::size_t p = r + 1; p < n; ++p)
        if (t.kinds[p] != Kind::special) {
            after = t.kinds[p];
            break;
        }
    const bool top = !before || *before == Kind::rule || r == t.dataRows.front();
    const bool bottom = !after || *after == Kind::rule;
    const bool headerRow = t.header && t.groups.at(r) == 1;
    if (top) body += headerRow ? u"\n<table:table-header-rows>"sv : u"\n<table:table-rows>"sv;
    body += u"\n<table:table-row>\n"sv;
    for (std::size_t c = 0; c < t.columns; ++c) {
        // Written straight into the body: a table has many small cells.
        const auto& a = t.alignments[c];
        const auto w = t.widths[c];
        body += u"\n<table:table-cell table:style-name=\"OrgTblCell"sv;
        if (top) body += u'T';
        if (bottom) body += u'B';
        if (c != 0 && startsGroup(c)) body += u'L';
        body += u'"';
        if (w >= 1) {
            body += u" table:number-columns-spanned=\""sv;
            body += decimal(w + 1);
            body += u'"';
        }
        body += u">\n\n<text:p text:style-name=\""sv;
        body += static_cast<std::int64_t>(c) < headerColumns || headerRow ? u"OrgTableHeading"
                                                                          : u"OrgTableContents";
        body += a == u"r" ? u"Right"sv : a == u"c" ? u"Center"sv : u"Left"sv;
        body += u"\">"sv;
        if (c < t.rows[r].size()) body += content(t.rows[r][c]);
        body += u"</text:p>\n</table:table-cell>"sv;
        for (std::int64_t i = 0; i < w; ++i)
            body += u"\n<table:covered-table-cell/>"sv;
        body += u'\n';
    }
    body += u"\n</table:table-row>"sv;
    if (bottom) body += headerRow ? u"\n</table:table-header-rows>"sv : u"\n</table:table-rows>"sv;
}

// The column elements, one a column and one more for each unit of its width.
std::vector<std::u16string> columnGroups(const Layout& t) {
    std::vector<std::u16string> groupsText;
    if (t.dataRows.empty()) return groupsText;
    for (std::size_t c = 0; c < t.rows[t.dataRows.front()].size(); ++c) {
        std::u16string g;
        const auto w = c < t.columns ? t.widths[c] : 0;
        for (std::int64_t i = 0; i <= w; ++i)
            g += u"\n<table:table-column table:style-name=\"OrgTableColumn\"/>"sv;
        groupsText.push_back(g);
    }
    return groupsText;
}

} // namespace

std::u16string ODTRenderer::table(const SyntaxNode& node) {
    const auto attributeText = affiliated.find(u"ATTR_ODT");
    const auto attrs = attributeText == affiliated.end() ? std::map<std::u16string, std::u16string>{}
                                                         : attributes(attributeText->second);
    if (attrs.count(u"style")) {
        fail(u"ODT export doesn't support table templates (#+ATTR_ODT: :style)");
        return u"";
    }
    const auto captionValue = affiliated.find(u"CAPTION");
    const auto caption =
        label(node.offset() + base, captionValue == affiliated.end()
                                        ? std::nullopt
                                        : std::optional<std::u16string>(captionValue->second));

    Layout t;
    readRows(node, t);
    markControlRows(t);
    readColumns(t);
    readGroups(t);
    const std::int64_t headerColumns = headerColumnsOf(attrs);
    std::u16string body;
    for (const auto r : t.dataRows)
        appendRow(t, r, headerColumns, body,
                  [&](const SyntaxNode& cell) { return std::u16string(trimSpacesTabs(inlineContent(cell))); });

    ++tableCount;
    std::u16string styleName = u"OrgTable";
    if (attributeText != affiliated.end()) {
        styleName += decimal(tableCount);
        const auto width = attrs.find(u"rel-width");
        tableStyles.push_back({styleName, width == attrs.end() ? u"96" : escape(width->second, true)});
    }
    std::u16string text;
    if (caption) text += u"\n<text:p text:style-name=\"Table\">" + *caption + u"</text:p>";
    text += u"\n<table:table table:style-name=\""sv;
    text += styleName;
    text += u"\">"sv;
    text += join(columnGroups(t), u"\n");
    text += u'\n';
    text += body;
    text += u"</table:table>"sv;
    return u"\n" + reopening(text, node);
}

} // namespace quivane
