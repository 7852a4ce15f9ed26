// The "columnview" dynamic block: its scope, the write-back of summaries and
// the table text.

#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace ColumnView {

// A row without a value stands for a rule. The order is an optional row of widths, the titles, a
// rule, then the entries with further rules between them as asked for.
TableRows dblockTable(const View& view, std::optional<std::int64_t> hlines, bool hlinesAll, bool indent) {
    TableRows table;
    std::vector<std::u16string> header;
    for (const auto& spec : view.specs) header.push_back(spec.title);
    table.emplace_back(std::move(header));
    table.emplace_back(std::nullopt);
    std::optional<size_t> item;
    // Only the first ITEM column is cleaned and indented; a second one would show its raw value.
    for (size_t c = 0; c < view.specs.size(); ++c)
        if (view.specs[c].property == u"ITEM") {
            item = c;
            break;
        }
    for (const auto& row : view.rows) {
        // The check of the last row prevents two rules in a row, above all below the titles. With
        // hlines 1 and levels 1, 2, 1, one rule is added, before the last row; the first needs
        // none.
        if (table.back().has_value() && (hlinesAll || (hlines && row.level <= *hlines))) table.emplace_back(std::nullopt);
        std::vector<std::u16string> cells = row.values;
        if (item && *item < cells.size()) {
            cells[*item] = cleanItem(cells[*item]);
            // Level 3 gives "\_", four spaces and the title; level 1 stays as it is.
            if (indent && row.level >= 2)
                cells[*item] = u"\\_" + std::u16string(static_cast<size_t>(2 * (row.level - 1)), u' ') + cells[*item];
        }
        table.emplace_back(std::move(cells));
    }
    // Added last but placed at the very top, above the titles, and left out when no column has a
    // width. A width of 10 is written as "<10>"; columns without one get an empty cell, so that
    // the cells stay in line.
    if (std::any_of(view.specs.begin(), view.specs.end(), [](const Spec& s) { return s.width.has_value(); })) {
        std::vector<std::u16string> widths;
        for (const auto& spec : view.specs)
            widths.push_back(spec.width ? u"<" + decimalText(*spec.width) + u">"
                                        : u"");
        table.insert(table.begin(), std::move(widths));
    }
    return table;
}

// Makes a heading's title fit for a table cell. Footnote references, targets with their text,
// cookies such as [2/5] or [40%], and inline source calls are cut out.
std::u16string cleanItem(std::u16string_view item) {
    static const Regex footnotes(u"\\[fn:[^\\]]*\\]");
    static const Regex targets(u"<<<?([^<>]*)>>>?");
    static const Regex cookies(u"\\[[0-9]*(?:%|/[0-9]*)\\]");
    static const Regex inlineSource(u"src_[^\\s{\\[]+(?:\\[[^\\]]*\\])?\\{[^}]*\\}");
    std::u16string text = footnotes.replaceAll(item, u"");
    text = targets.replaceAll(text, u"");
    text = cookies.replaceAll(text, u"");
    text = inlineSource.replaceAll(text, u"");
    std::u16string_view t = text;
    // Trimming comes after the cuts, since a cookie removed from the end of a title leaves the
    // blank that stood before it.
    const auto space = [](char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    std::u16string out;
    for (char16_t c : t) {
        // A bare bar would start a new cell, so "a | b" is written as "a \vert b".
        if (c == u'|')
            out += u"\\vert";
        else
            out += c;
    }
    return out;
}

} // namespace ColumnView

namespace {

// The slash itself is dropped, so "/a.org" gives an empty string; fileScope puts a slash back when
// it joins the parts.
std::u16string parentFolder(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

// When current is true the buffer's own text and tree are used, and `text` and `tree` stay empty.
// Whoever sets current to false must fill both, because writeColumnView then reads the tree
// without a test.
struct Scope {
    bool current = true;  // the scope lies in the buffer
    bool global = false;
    std::int64_t at = 0;
    std::u16string text;  // of another file
    std::optional<OrgTree> tree;
};


// The scope of an :id naming a file: the buffer itself, or the other
// file's text and tree.
void fileScope(Scope& scope, const std::u16string& id, const std::optional<std::u16string>& ownPath) {
    // Drops the five characters of "file:".
    std::u16string path = id.substr(5);
    if (path == u"~" || path.starts_with(u"~/")) path = OrgPaths::home() + path.substr(1);
    path = OrgPaths::expandingTilde(path, OrgPaths::home());
    // A relative path is resolved from the folder of the buffer's own file, when the buffer has
    // one.
    if (!path.starts_with(u"/") && ownPath) path = parentFolder(*ownPath) + u"/" + path;
    // Both paths are standardized first, so another spelling of the same file is recognized. The
    // scope then stays current: the buffer's text is used instead of the file on disk, and
    // summaries are written back.
    if (ownPath && SetupFile::standardizedPath(path) == SetupFile::standardizedPath(*ownPath)) {
        scope.global = true;
        return;
    }
    auto text = SetupFile::readFile(path);
    if (!text) throw EmacsBuffer::UserError(u"No such file: \"" + id + u"\"");
    scope.current = false;
    scope.global = true;
    scope.text = std::move(*text);
    scope.tree = OrgParser::parse(scope.text, OrgSettings::defaults());
}

// The scope of an :id naming an entry: in the buffer, else in the first
// agenda file that holds it.
void entryScope(Scope& scope, EmacsBuffer& buffer, const std::u16string& id,
                const std::optional<std::u16string>& ownPath) {
    // The offset found is that of the :ID: line, not of the heading above it. The id is escaped so
    // that it matches literally.
    const std::u16string pattern = u"^[ \\t]*:ID:[ \\t]+" + EmacsBuffer::regexEscape(id) + u"[ \\t]*$";
    const auto found = buffer.saveExcursion([&]() -> std::optional<std::int64_t> {
        buffer.setPoint(0);
        if (auto m = buffer.searchForward(pattern, std::nullopt, true)) return (*m)[0]->start;
        return std::nullopt;
    });
    if (found) {
        scope.at = *found;
        return;
    }
    // The two look-behinds allow a match right after a newline or at the very start of the text.
    const Regex regex(u"(?:(?<=\\n)|(?<![\\s\\S]))[ \\t]*:ID:[ \\t]+" + EmacsBuffer::regexEscape(id) + u"[ \\t]*$",
                      Regex::caseInsensitive | Regex::multiline);
    for (const auto& file : buffer.options().agendaFiles.value_or(std::vector<std::u16string>{})) {
        // This file was already searched through the buffer, whose text may differ from the one on
        // disk.
        if (ownPath && file == *ownPath) continue;
        auto text = SetupFile::readFile(file);
        // An agenda file that can't be read is passed over, unlike a file named by :id, which is
        // an error. If no file has the entry, the loop ends in the error below.
        if (!text) continue;
        if (auto m = regex.search(*text)) {
            scope.current = false;
            scope.at = m->start();
            scope.text = std::move(*text);
            scope.tree = OrgParser::parse(scope.text, OrgSettings::defaults());
            return;
        }
    }
    throw EmacsBuffer::UserError(u"Cannot find entry with :ID: " + id);
}

// What the :id parameter names: the subtree at the block (no :id, "local"
// or "nil"), the whole buffer ("global"), a file, or an entry.
Scope scopeOf(EmacsBuffer& buffer, const ClockTable::Params& params, std::int64_t at) {
    Scope scope;
    scope.at = at;
    std::optional<std::u16string> id;
    // A value that is neither symbol nor string, such as a number, is taken by its description.
    if (const Sexp* v = params.value(u":id")) id = (v->isSymbol() || v->isString()) ? v->text() : v->description();
    const auto& ownPath = buffer.options().filePath;
    if (!id || *id == u"local" || *id == u"nil" || id->empty()) {
        // the subtree at the block
    } else if (*id == u"global") {
        scope.global = true;
    } else if (id->starts_with(u"file:")) {
        fileScope(scope, *id, ownPath);
    } else {
        entryScope(scope, buffer, *id, ownPath);
    }
    return scope;
}

// Values of the wrong kind are ignored without an error: :exclude-tags must be a list, :format and
// :match must be strings.
ColumnView::CaptureOptions captureOptions(const ClockTable::Params& params, bool global) {
    ColumnView::CaptureOptions options;
    options.global = global;
    if (const Sexp* v = params.value(u":exclude-tags"); v && v->isList())
        for (const auto& e : v->items())
            if (e.isSymbol() || e.isString()) options.excludeTags.push_back(e.text());
    if (const Sexp* v = params.value(u":format"); v && v->isString()) options.format = v->text();
    options.maxLevel = params.integer(u":maxlevel");
    options.skipEmpty = params.flag(u":skip-empty-rows");
    if (const Sexp* v = params.value(u":match"); v && v->isString()) options.match = v->text();
    return options;
}

// The lines of the view's table, rules as "|-|", with the hlines the
// parameters ask for.
std::vector<std::u16string> tableLines(const ColumnView::Captured& captured, const ClockTable::Params& params) {
    // ":hlines 1" sets the level up to which entries get a rule above them, ":hlines t" asks for
    // one above each entry. Other values leave just the rule below the titles.
    std::optional<std::int64_t> hlines;
    bool hlinesAll = false;
    if (const Sexp* v = params.value(u":hlines")) {
        if (v->isInteger())
            hlines = v->number();
        else if (v->isSymbolNamed(u"t"))
            hlinesAll = true;
    }
    const auto table = ColumnView::dblockTable(captured.view, hlines, hlinesAll, params.flag(u":indent"));
    std::vector<std::u16string> lines;
    for (const auto& row : table) {
        if (!row) {
            lines.emplace_back(u"|-|");
            continue;
        }
        std::u16string line = u"|";
        // The cells "a" and "b" become "|a|b|", without padding; replaceDynamicBlockContent aligns
        // the table once it is in the buffer.
        for (const auto& cell : *row) line += cell + u"|";
        lines.push_back(std::move(line));
    }
    return lines;
}

// The #+TBLFM lines of the block's old content, trimmed, kept after the
// table.
void keepFormulas(std::u16string_view content, std::vector<std::u16string>& lines) {
    static const Regex formula(u"^[ \\t]*#\\+TBLFM:", Regex::caseInsensitive);
    std::u16string_view rest = content;
    while (!rest.empty()) {
        const auto end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (line.empty() || !formula.contains(line)) continue;
        // The old indentation must go, because replaceDynamicBlockContent indents the lines again;
        // kept, it would grow with each update of an indented block.
        const auto space = [](char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; };
        while (!line.empty() && space(line.front())) line.remove_prefix(1);
        while (!line.empty() && space(line.back())) line.remove_suffix(1);
        lines.emplace_back(line);
    }
}

} // namespace

// `tree` must be the parse of the buffer's present text, since capture uses both together. The
// result has no final line break. Writing summaries may move the block, so the caller has to track
// its position with a marker.
std::u16string writeColumnView(EmacsBuffer& buffer, const ClockTable::Params& params, std::int64_t at,
                               std::u16string_view content, const OrgTree& tree) {
    const Scope scope = scopeOf(buffer, params, at);
    const ColumnView::CaptureOptions options = captureOptions(params, scope.global);
    const auto captured = scope.current
                              ? ColumnView::capture(buffer.text(), tree, scope.at, options, buffer.now, buffer.calendar)
                              : ColumnView::capture(scope.text, *scope.tree, scope.at, options, buffer.now,
                                                    buffer.calendar);

    // Summaries go back into the buffer alone; entries of another file are read but not changed.
    if (scope.current) {
        auto updates = captured.updates;
        // The starts were taken before any edit, so the writes go from the bottom up: with entries
        // at 10, 50 and 90, writing at 90 first leaves 10 and 50 valid. The stable sort keeps
        // several updates of one entry in their captured order.
        std::stable_sort(updates.begin(), updates.end(),
                         [](const ColumnView::Update& a, const ColumnView::Update& b) { return a.start > b.start; });
        for (const auto& u : updates) {
            buffer.setPoint(u.start);
            entryPut(buffer, u.property, u.value);
        }
    }

    std::vector<std::u16string> lines = tableLines(captured, params);
    keepFormulas(content, lines);
    std::u16string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        out += lines[i];
    }
    return out;
}

} // namespace quivane
