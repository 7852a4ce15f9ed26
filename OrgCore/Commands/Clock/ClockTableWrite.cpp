#include <algorithm>
#include <charconv>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::ClockTable {

namespace {

// "%.1f" without the process locale.
std::u16string oneDecimal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::u16string(text, result.ptr);
}

std::u16string repeat(std::u16string_view piece, std::int64_t times) {
    std::u16string out;
    for (std::int64_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct Narrowing {
    std::optional<std::int64_t> width;
    bool cut = false;
};

Narrowing narrowing(const Params& params, bool link, bool compact) {
    const Sexp* value = params.value(u":narrow");
    Narrowing none;
    if (compact) none = {40, true};
    if (!value || value->isNilSymbol()) return none;
    if (value->isInteger()) return {value->number(), link};
    static const Regex bang(u"([0-9]+)!");
    if (value->isSymbol() && bang.matchesWhole(value->text())) {
        const auto n = parseDigits(std::u16string_view(value->text()).substr(0, value->text().size() - 1));
        if (!n) return none;
        return {*n, true};
    }
    throw EmacsBuffer::UserError(u"Invalid value " + value->description() +
                                 u" of :narrow property in clock table");
}

std::u16string stampOf(const EmacsBuffer& buffer, Instant instant, bool withTime) {
    const auto c = buffer.calendar.components(instant);
    return formatTimestamp(buffer, TimeComponents{c.year, c.month, c.day, c.hour, c.minute}, withTime, true);
}

Instant instantOf(double seconds) {
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0)));
}

} // namespace

std::optional<std::u16string> title(const std::u16string& path) {
    const auto text = SetupFile::readFile(path);
    if (!text) return std::nullopt;
    static const Regex keyword(u"^#\\+(?i:title):[ \\t]*");
    std::u16string out;
    bool any = false;
    std::u16string_view rest(*text);
    while (true) {
        const auto end = rest.find(u'\n');
        const auto line = rest.substr(0, end);
        if (auto m = keyword.matchAt(line, 0)) {
            auto value = line.substr(static_cast<size_t>(m->end()));
            const auto first = value.find_first_not_of(u" \t\r\f\v");
            value = first == std::u16string_view::npos
                        ? std::u16string_view()
                        : value.substr(first, value.find_last_not_of(u" \t\r\f\v") - first + 1);
            if (any) out += u' ';
            out += value;
            any = true;
        }
        if (end == std::u16string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (!any) return std::nullopt;
    return out;
}

std::u16string shorten(std::u16string_view text, std::int64_t width) {
    const auto bounds = graphemeBoundaries(text); // offsets of cluster starts and the end
    const auto count = static_cast<std::int64_t>(bounds.empty() ? 0 : bounds.size() - 1);
    if (count <= width) return std::u16string(text);
    const std::int64_t n = std::max<std::int64_t>(width - 4, 1);
    const Regex start(u"^(.{1," + decimalText(n) + u"}[^ ])( |$)");
    if (auto m = start.matchAt(text, 0)) return std::u16string(m->group(text, 1)) + u"...";
    const std::int64_t keep = std::max<std::int64_t>(width - 3, 0);
    return std::u16string(text.substr(0, static_cast<size_t>(bounds[static_cast<size_t>(keep)]))) + u"...";
}

namespace {

// How one clock table is laid out, from its parameters and its files: the
// columns it has and the total its percentages are of.
struct Layout {
    const Params& params;
    bool multifile;
    std::int64_t maxlevel = params.integer(u":maxlevel").value_or(3);
    bool emphasize = params.flag(u":emphasize");
    bool link = params.flag(u":link");
    bool compact = params.flag(u":compact");
    bool showLevel = !compact && params.flag(u":level");
    bool showTags = params.flag(u":tags");
    bool indent = compact || params.flag(u":indent");
    const Sexp* formula = params.value(u":formula");
    bool percent = formula && formula->isSymbolNamed(u"%");
    std::vector<std::u16string> properties;
    Narrowing narrow = narrowing(params, link, compact);
    std::u16string lang = params.symbol(u":lang").value_or(u"en");
    std::int64_t timeColumns = 1;
    std::int64_t grandTotal = 0;
    std::u16string fileFill = multifile ? u"|" : u"";
    std::u16string propertyFill;

    Layout(const Params& p, const std::vector<FileTable>& tables, bool many) : params(p), multifile(many) {
        if (const Sexp* list = params.value(u":properties"); list && list->isList())
            for (const auto& item : list->items())
                if (item.isString()) properties.push_back(item.text());
        if (!compact && maxlevel >= 2) {
            const std::int64_t tcolumns = params.integer(u":tcolumns").value_or(100);
            std::optional<std::int64_t> deepest;
            for (const auto& table : tables)
                if (table.total != 0)
                    for (const auto& row : table.rows)
                        deepest = std::max(deepest.value_or(row.level), row.level);
            timeColumns = deepest ? std::min({maxlevel, tcolumns, *deepest}) : (tcolumns < 1 ? tcolumns : 1);
        }
        for (const auto& table : tables)
            grandTotal += table.total;
        propertyFill = repeat(u"|", static_cast<std::int64_t>(properties.size()));
    }

    std::u16string caption(std::u16string_view text) const {
        return ExportDictionary::clockTable(text, lang);
    }
    std::u16string cell(const std::u16string& text, std::int64_t level) const {
        if (emphasize && level == 1) return u"*" + text + u"* |";
        if (emphasize && level == 2) return u"/" + text + u"/ |";
        return text + u" |";
    }
};

// The caption, the column widths, the column names and the total line.
std::u16string tableHead(const Layout& l, EmacsBuffer& buffer,
                         const std::optional<std::u16string>& rangeText) {
    std::u16string out;
    if (const Sexp* header = l.params.value(u":header"); header && header->isString()) {
        out += header->text();
    } else {
        out += u"#+CAPTION: " + l.caption(u"Clock summary at") + u" " + stampOf(buffer, buffer.now, true);
        if (rangeText) out += u", for " + *rangeText + u".";
        out += u"\n";
    }
    if (l.narrow.width && !l.narrow.cut)
        out += u"|" + l.fileFill + (l.showLevel ? u"|" : u"") + (l.showTags ? u"|" : u"") + l.propertyFill +
               u"<" + decimalText(*l.narrow.width) + u">| |\n";
    out += u"|" + (l.multifile ? l.caption(u"File") + u"|" : u"") +
           (l.showLevel ? l.caption(u"L") + u"|" : u"") + (l.showTags ? u"Tags |" : u"");
    for (const auto& name : l.properties)
        out += name + u"|";
    out += l.caption(u"Headline") + u"|" + l.caption(u"Time") + u"|" + repeat(u"|", l.timeColumns - 1) +
           (l.percent ? u"%|\n" : u"\n");
    out += u"|-\n|" + (l.multifile ? u"| " + l.caption(u"ALL") + u" " : u"") + (l.showLevel ? u"|" : u"") +
           (l.showTags ? u"|" : u"") + l.propertyFill + u"*" + l.caption(u"Total time") + u"*| *" +
           duration(l.grandTotal) + u"*|" + repeat(u"|", l.timeColumns - 1) +
           (l.percent ? (l.grandTotal != 0 ? u"100.0|" : u"0.0|") : u"") + u"\n";
    return out;
}

// A file's line of a table over several files: its name (or title) and
// its time.
std::u16string fileLine(const Layout& l, const FileTable& table) {
    std::u16string name;
    if (table.path) {
        const auto slash = table.path->find_last_of(u'/');
        name = slash == std::u16string::npos ? *table.path : table.path->substr(slash + 1);
        if (l.params.flag(u":filetitle"))
            if (auto t = title(*table.path)) name = *t;
    }
    return u"| " + name + u" " + (l.showLevel ? u"| " : u"") + u"| " + (l.showTags ? u"| " : u"") +
           l.propertyFill + u"*" + l.caption(u"File time") + u"* | *" + duration(table.total) + u"*|" +
           repeat(u"|", l.timeColumns - 1) +
           (l.percent ? u" " + oneDecimal(100.0 * double(table.total) / double(l.grandTotal)) + u" |" : u"") +
           u"\n";
}

// A heading's line: its level, tags and properties as asked, the headline
// indented and narrowed, and its time in the column of its level.
std::u16string headingLine(const Layout& l, const Row& row) {
    const std::int64_t level = row.level;
    std::u16string out = u"|" + l.fileFill;
    if (l.showLevel) out += decimalText(level) + u"|";
    if (l.showTags) {
        for (size_t i = 0; i < row.tags.size(); ++i)
            out += (i ? u", " : u"") + row.tags[i];
        out += u"|";
    }
    for (const auto& name : l.properties) {
        const auto it = row.properties.find(name);
        out += (it == row.properties.end() ? u"" : it->second) + u"|";
    }
    if (l.indent && level > 1) out += u"\\_" + std::u16string(static_cast<size_t>(2 * (level - 1)), u' ');
    std::u16string headline = row.headline;
    if (l.narrow.cut && l.narrow.width) {
        static const Regex bracket(u"\\[\\[(.+?)\\]\\[(.+)\\]\\]");
        if (auto m = bracket.matchAt(headline, 0);
            m && m->end() == static_cast<std::int64_t>(headline.size()))
            headline = u"[[" + std::u16string(m->group(headline, 1)) + u"][" +
                       shorten(m->group(headline, 2), *l.narrow.width) + u"]]";
        else
            headline = shorten(headline, *l.narrow.width);
    }
    out += l.cell(headline, level) + repeat(u"|", std::min(level, l.timeColumns) - 1) +
           l.cell(duration(row.minutes), level) + repeat(u"|", l.timeColumns - level);
    if (l.percent) out += oneDecimal(100.0 * double(row.minutes) / double(l.grandTotal)) + u" |";
    out += u"\n";
    return out;
}

} // namespace

std::u16string write(EmacsBuffer& buffer, const Params& params, const std::vector<FileTable>& tables,
                     bool multifile, const std::optional<std::u16string>& rangeText,
                     std::u16string_view content) {
    const Layout layout(params, tables, multifile);
    std::u16string out = tableHead(layout, buffer, rangeText);
    if (layout.grandTotal >= 1) {
        for (const auto& table : tables) {
            if (table.total < 1 && params.flag(u":fileskip0")) continue;
            out += u"|-\n";
            if (multifile) out += fileLine(layout, table);
            if (layout.maxlevel < 1) continue;
            for (const auto& row : table.rows)
                out += headingLine(layout, row);
        }
    }
    out.pop_back();

    const Sexp* formula = layout.formula;
    if (!layout.percent && formula && formula->isString()) {
        out += u"\n#+TBLFM: " + formula->text();
    } else if (!layout.percent && formula && !formula->isNilSymbol()) {
        // Neither a formula nor a percentage: nothing.
    } else {
        static const Regex kept(u"^[ \\t]*#\\+tblfm:.*", Regex::multiline | Regex::caseInsensitive);
        if (auto m = kept.search(content)) out += u"\n" + std::u16string(m->group(content, 0));
    }
    return out;
}

std::u16string steps(EmacsBuffer& buffer, std::u16string_view step, const Params& params, std::int64_t begin,
                     const Range& range, std::u16string_view content, FileCache* cache) {
    static const std::pair<std::u16string_view, std::u16string_view> labels[] = {
        {u"day", u"Daily report: "},
        {u"week", u"Weekly report starting on: "},
        {u"semimonth", u"Semimonthly report starting on: "},
        {u"month", u"Monthly report starting on: "},
        {u"year", u"Annual report starting on: "},
        {u"quarter", u"Quarterly report starting on: "},
    };
    const auto found =
        std::find_if(std::begin(labels), std::end(labels), [&](const auto& l) { return l.first == step; });
    if (found == std::end(labels))
        throw EmacsBuffer::UserError(u"Unknown `:step' specification: " + std::u16string(step));
    if (!range.start || !range.end)
        throw EmacsBuffer::UserError(
            u"Clocktable `:step' can only be used with `:block' or `:tstart', `:tend'");
    const std::int64_t wstart = params.integer(u":wstart").value_or(1);
    const std::int64_t mstart = params.integer(u":mstart").value_or(1);
    // Out-of-range starts could keep a step from ever moving on.
    if (step == u"week" && (wstart < 0 || wstart > 6))
        throw EmacsBuffer::UserError(u"Clocktable `:wstart' must be a weekday from 0 (Sunday) to 6, not " +
                                     decimalText(wstart));
    if ((step == u"month" || step == u"quarter") && (mstart < 1 || mstart > 31))
        throw EmacsBuffer::UserError(u"Clocktable `:mstart' must be a day of the month from 1 to 31, not " +
                                     decimalText(mstart));

    Params stepParams = params;
    stepParams.values[u":header"] = Sexp::string(u"");
    stepParams.values.erase(u":step");
    stepParams.values.erase(u":block");

    std::u16string out = u"\n";
    size_t insertAt = 0;
    Instant start = instantOf(*range.start);
    const Instant end = instantOf(*range.end);
    while (start < end) {
        const auto c = buffer.calendar.components(start);
        std::optional<Instant> next;
        if (step == u"day") {
            next = buffer.calendar.instant(c.year, c.month, c.day + 1);
        } else if (step == u"week") {
            const std::int64_t k = c.weekday - 1 == wstart ? 7 : floorMod(wstart - c.weekday + 1, 7);
            next = buffer.calendar.instant(c.year, c.month, c.day + k);
        } else if (step == u"semimonth") {
            next = c.day <= 15 ? buffer.calendar.instant(c.year, c.month, 16)
                               : buffer.calendar.instant(c.year, c.month + 1, 1);
        } else if (step == u"month") {
            next = buffer.calendar.instant(c.year, c.month + 1, mstart);
        } else if (step == u"quarter") {
            next = buffer.calendar.instant(c.year, c.month + 3, mstart);
        } else {
            next = buffer.calendar.instant(c.year + 1, 1, 1);
        }
        if (!next || *next <= start) throw EmacsBuffer::UserError(u"Clocktable `:step' made no progress");
        const Instant stepEnd = std::min(*next, end);
        const auto result =
            clockTables(buffer, stepParams, begin, double(start.time_since_epoch().count()) / 1000.0,
                        double(stepEnd.time_since_epoch().count()) / 1000.0, cache);
        std::int64_t total = 0;
        for (const auto& t : result.tables)
            total += t.total;
        const std::u16string stamp = formatTimestamp(
            buffer, TimeComponents{c.year, c.month, c.day, std::nullopt, std::nullopt}, false, true);
        const std::u16string table =
            write(buffer, stepParams, result.tables, result.multifile, std::nullopt, content);
        size_t i = insertAt;
        if (i > 0 && out[i - 1] != u'\n') out.insert(i++, 1, u'\n');
        out.insert(i, u"\n" + std::u16string(found->second) + stamp + u"\n" + table);
        if (params.flag(u":stepskip0") && total == 0) out.resize(i + 1);
        insertAt = out.size() > 1 ? out.size() - 1 : 0;
        start = *next;
    }
    out.pop_back();
    return out;
}

} // namespace quivane::ClockTable
