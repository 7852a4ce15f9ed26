/*
 * Turns a plot's rows and options into what gnuplot reads: a tab-separated data file, a point list
 * for grids and the script that draws them; matrix() gives the same cells as plain numbers. Column
 * options count from 1 while cell positions count from 0, and the helpers convert between them.
 * The data and the script have to match: data() writes tabs and time stamps in the form script()
 * declares, and the row labels from gridData() are meant for script()'s yLabels.
 */
#include <algorithm>
#include <set>

#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TablePlot {

namespace {

const std::u16string defaultTimeFormat = u"%Y-%m-%d-%H:%M:%S";

// Used both to write stamps in data() and to declare them in script(); two different formats would
// leave gnuplot unable to read the times.
std::u16string timeFormat(const Options& options) {
    const Value* v = options.find(u"timefmt");
    return v ? v->description() : defaultTimeFormat;
}

std::vector<const std::vector<std::u16string>*> dataRows(const Plot& plot) {
    std::vector<const std::vector<std::u16string>*> rows;
    for (const auto& row : plot.rows)
        if (row) rows.push_back(&*row);
    return rows;
}

std::u16string number(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

// The cell positions a grid or matrix reads: the dependent columns, or every
// cell of the first row, without the independent column.
std::set<std::int64_t> columnList(const Plot& plot,
                                  const std::vector<const std::vector<std::u16string>*>& rows) {
    // The set sorts the positions and drops duplicates: deps 3, 2, 3 with ind 2 give positions 1
    // and 2, and erasing 1 leaves only 2. With no independent column, erasing -1 removes no real
    // cell.
    const std::int64_t i = plot.options.ind();
    std::set<std::int64_t> list;
    if (auto deps = plot.options.deps()) {
        for (auto d : *deps)
            if (d > INT64_MIN) list.insert(d - 1);
    } else if (!rows.empty()) {
        for (std::int64_t p = 0; p < static_cast<std::int64_t>(rows.front()->size()); ++p)
            list.insert(p);
    }
    list.erase(i - 1);
    return list;
}

std::vector<std::u16string> selected(const std::vector<std::u16string>& row,
                                     const std::set<std::int64_t>& list) {
    // Positions come in rising order, so those a short row lacks are all at its end. The cells it
    // does have stay in line with the other rows.
    std::vector<std::u16string> out;
    for (auto p : list)
        if (p >= 0 && p < static_cast<std::int64_t>(row.size())) out.push_back(row[static_cast<size_t>(p)]);
    return out;
}

} // namespace

// Inside single quotes gnuplot takes a doubled quote as one, so "it's" becomes 'it''s'. Line
// breaks turn into spaces because they would end the command.
std::u16string gnuplotString(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        if (c == u'\'')
            out += u"''";
        else if (c == u'\n' || c == u'\r')
            out += u' ';
        else
            out += c;
    }
    return out + u"'";
}

std::u16string terminal(const Options& options) {
    const auto file = options.file();
    if (!file) return u"GNUTERM";
    const auto slash = file->rfind(u'/');
    const std::u16string_view name =
        std::u16string_view(*file).substr(slash == std::u16string::npos ? 0 : slash + 1);
    // Searched in the last path component only, so a dot in a folder name isn't taken for the
    // start of an extension.
    const auto dot = name.rfind(u'.');
    const std::u16string extension(dot == std::u16string_view::npos ? std::u16string_view()
                                                                    : name.substr(dot + 1));
    // The extension goes into "set term" unquoted, so it is held to letters, digits and
    // underscores. A file name without an extension gives an empty one and fails here too.
    static const Regex plain(u"^[A-Za-z0-9_]+$");
    if (!plain.matchesWhole(extension)) throw Failure(u"Org-plot file type `" + extension + u"' is unknown");
    // gnuplot's terminal names are lower case, and the JPEG one is "jpeg".
    std::u16string name16 = extension;
    for (char16_t& c : name16)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return name16 == u"jpg" ? u"jpeg" : name16;
}

// Line and set entries and the style reach script() unquoted, unlike the title and the labels, and
// are listed here word for word along with the script option. The result is empty when none of
// them is set.
std::u16string trustText(const Options& options) {
    std::u16string text;
    auto add = [&](std::u16string_view word, std::u16string_view value) {
        if (!text.empty()) text += u'\n';
        text += std::u16string(word) + u" " + std::u16string(value);
    };
    for (const auto& line : options.lines)
        add(u"line:", line);
    for (const auto& set : options.sets)
        add(u"set:", set);
    // The default style writes the same script as no option at all.
    if (options.with() != u"lines") add(u"with:", options.with());
    if (const Value* script = options.find(u"script")) add(u"script:", script->description());
    return text;
}

// Numbers go out as written, timestamps in the plot's time format and other cells in double quotes
// with inner quotes doubled. Line breaks in text become spaces, since each line of the file is one
// row.
std::u16string data(const Plot& plot) {
    const std::u16string format = timeFormat(plot.options);
    std::u16string out;
    bool firstRow = true;
    for (const auto* row : dataRows(plot)) {
        if (!firstRow) out += u'\n';
        firstRow = false;
        for (size_t c = 0; c < row->size(); ++c) {
            if (c > 0) out += u'\t';
            const std::u16string& cell = (*row)[c];
            if (detail::isNumberCell(cell)) {
                out += cell;
            } else if (auto stamp = detail::cellTimestamp(cell)) {
                out += strftime(format, *stamp);
            } else {
                out += u'"';
                for (char16_t ch : cell) {
                    if (ch == u'"') out += u'"';
                    out += ch == u'\n' || ch == u'\r' ? u' ' : ch;
                }
                out += u'"';
            }
        }
    }
    return out;
}

GridData gridData(const Plot& plot) {
    GridData out;
    const auto rows = dataRows(plot);
    const std::int64_t i = plot.options.ind();
    if (i >= 1)
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto& row = *rows[r];
            // Rows are numbered from 1, the y value at which the points below centre them. A row
            // too short to have the cell still gets an empty label.
            out.yLabels.emplace_back(
                static_cast<std::int64_t>(r + 1),
                static_cast<std::int64_t>(row.size()) >= i ? row[static_cast<size_t>(i - 1)] : u"");
        }
    const auto list = columnList(plot, rows);
    std::vector<std::vector<std::u16string>> cells;
    // An empty deps list without an independent column selects nothing, and then the whole row is
    // used.
    for (const auto* row : rows)
        cells.push_back(i < 1 && list.empty() ? *row : selected(*row, list));
    const size_t k = cells.empty() ? 0 : cells.front().size();
    auto triple = [](double a, double b, double c) {
        return detail::cFormat("%f", a) + u"  " + detail::cFormat("%f", b) + u"  " +
               detail::cFormat("%f", c) + u"\n";
    };
    // Each cell becomes a flat unit square, its left edge in a and its right edge in b, with blank
    // lines between the scans. A 7 in the first column of row 2 gives points at x 0 and 1, y 1.5
    // and 2.5, all with height 7. The first row sets the width; cells missing from shorter rows
    // count as 0.
    for (size_t u = 0; u < k; ++u) {
        std::u16string a, b;
        for (size_t r = 0; r < cells.size(); ++r) {
            const double v = u < cells[r].size() ? lispNumber(cells[r][u]).value : 0;
            const double y = static_cast<double>(r + 1);
            const double x = static_cast<double>(u);
            a += triple(x, y - 0.5, v) + triple(x, y + 0.5, v);
            b += triple(x + 1, y - 0.5, v) + triple(x + 1, y + 0.5, v);
        }
        out.data += a + u"\n" + b + u"\n";
    }
    return out;
}

// The order of lines matters: "reset" comes first so that it can't undo later settings, and the
// user's own lines come before the separator check that looks for them. With preface set, the text
// stops before the plot command. An unknown type gets the settings alone.
std::u16string script(const Plot& plot, std::u16string_view dataFile,
                      const std::optional<std::u16string>& output,
                      const std::vector<std::pair<std::int64_t, std::u16string>>& yLabels, bool preface,
                      std::u16string_view setupFile) {
    const Options& options = plot.options;
    const std::u16string type = options.type();
    std::vector<std::u16string> lines{u"reset", u"set term " + terminal(options) + u" "};
    if (output) lines.push_back(u"set output " + gnuplotString(*output));
    const Value* map = options.find(u"map");
    if (type == u"3d" && map && map->truthy()) lines.push_back(u"set map");
    if (type == u"grid") lines.push_back(map && map->truthy() ? u"set pm3d map" : u"set map");
    lines.emplace_back();
    if (auto title = options.title()) lines.push_back(u"set title " + gnuplotString(*title));
    for (const auto& line : options.lines)
        lines.push_back(line);
    for (const auto& set : options.sets)
        lines.push_back(u"set " + set);
    // Tab is what data() puts between cells, so it is the default unless a line or set option has
    // chosen a separator. The radar script sets its own later on.
    static const Regex separator(u"^set datafile separator");
    if (std::none_of(lines.begin(), lines.end(),
                     [](const std::u16string& l) { return separator.contains(l); }))
        lines.push_back(u"set datafile separator \"\\t\"");
    if (!yLabels.empty()) {
        std::u16string tics = u"set ytics (";
        for (size_t i = 0; i < yLabels.size(); ++i) {
            if (i > 0) tics += u", ";
            tics += gnuplotString(yLabels[i].second) + u" " + number(yLabels[i].first);
        }
        lines.push_back(tics + u")");
    }
    const Value* timeind = options.find(u"timeind");
    if ((timeind && timeind->truthy()) || plot.timeInd) {
        lines.push_back(u"set xdata time");
        lines.push_back(u"set timefmt " + gnuplotString(timeFormat(options)));
    }

    auto joined = [&lines] {
        std::u16string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) text += u'\n';
            text += lines[i];
        }
        return text;
    };
    if (preface) return joined();

    const std::u16string w = type == u"grid" ? u"pm3d" : options.with();
    const std::u16string data = gnuplotString(dataFile);
    if (type == u"2d") {
        const std::int64_t i = options.ind();
        const bool labelled = plot.textInd || options.with() == u"histograms";
        const auto deps = options.deps();
        const auto labels = options.labels();
        std::vector<std::u16string> elements;
        // Draws one curve per column, without the independent one and those not in deps. For
        // column 3 with ind 1 the clause is "1:3", or "3:xticlabel(1)" when the first column holds
        // labels; without ind it is "3". A missing label falls back to the column number.
        for (std::int64_t c = 1; c <= plot.columns; ++c) {
            if (c == i) continue;
            if (deps && std::find(deps->begin(), deps->end(), c) == deps->end()) continue;
            std::u16string clause;
            if (labelled)
                clause = number(c) + u":xticlabel(" + number(i) + u")";
            else if (i >= 1)
                clause = number(i) + u":" + number(c);
            else
                clause = number(c);
            const std::u16string title = labels && static_cast<std::int64_t>(labels->size()) >= c
                                             ? (*labels)[static_cast<size_t>(c - 1)]
                                             : number(c);
            elements.push_back(data + u" using " + clause + u" with " + w + u" title " +
                               gnuplotString(title));
        }
        std::u16string command = u"plot ";
        for (size_t e = 0; e < elements.size(); ++e) {
            if (e > 0) command += u",\\\n    ";
            command += elements[e];
        }
        lines.push_back(command);
    } else if (type == u"3d") {
        lines.push_back(u"splot " + data + u" matrix with " + w + u" title ''");
    } else if (type == u"grid") {
        lines.push_back(u"splot " + data + u" with " + w + u" title ''");
    } else if (type == u"radar") {
        try {
            // This type ignores dataFile: the commands load setupFile, which has to hold the text
            // from radarSetup().
            lines.push_back(radarScript(radar(plot), setupFile));
        } catch (const Failure&) {
            // The same failure was reported when the plot was built.
        }
    }
    return joined();
}

Matrix matrix(const Plot& plot) {
    Matrix out;
    const auto rows = dataRows(plot);
    // The 3d command plots the whole data file as a matrix, so every cell is kept here, the
    // independent column included, and no row labels are set. Text cells without a leading number
    // count as 0.
    if (plot.options.type() == u"3d") {
        for (const auto* row : rows) {
            std::vector<double> values;
            for (const auto& cell : *row)
                values.push_back(lispNumber(cell).value);
            out.values.push_back(std::move(values));
        }
        return out;
    }
    const auto list = columnList(plot, rows);
    const std::int64_t i = plot.options.ind();
    for (const auto* row : rows) {
        std::vector<double> values;
        for (const auto& cell : selected(*row, list))
            values.push_back(lispNumber(cell).value);
        out.values.push_back(std::move(values));
        if (i >= 1)
            out.rowLabels.push_back(
                static_cast<std::int64_t>(row->size()) >= i ? (*row)[static_cast<size_t>(i - 1)] : u"");
    }
    return out;
}

} // namespace quivane::TablePlot
