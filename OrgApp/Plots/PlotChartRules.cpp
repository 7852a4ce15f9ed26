/*
 * Chart preparation ends in plain values here, and nothing is carried between calls. `kind` picks
 * the chart. For a line chart, `lines` runs in a fixed order: it drops points a log axis can't
 * show, collects the x and y values that are left, and only then works out the axis ranges,
 * because `domain` falls back to those values for a missing end. Settings win over options
 * wherever both give the same end. The heat map, radar and wireframe functions don't depend on
 * `lines` and take their data as arguments.
 */
#include "OrgApp/Plots/PlotChartRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "OrgCore/Plots/PlotText.h"

namespace quivane::PlotChart {

namespace {

// An option that is present but not a number counts as absent, so callers fall back just as they
// do for a missing one.
const TablePlot::Value* numberOption(const TablePlot::Options& options, std::u16string_view name) {
    const TablePlot::Value* value = options.find(name);
    return value && value->kind == TablePlot::Value::Kind::number ? value : nullptr;
}

std::optional<double> numberValue(const TablePlot::Options& options, std::u16string_view name) {
    const TablePlot::Value* value = numberOption(options, name);
    return value ? std::optional(value->value) : std::nullopt;
}

// One end of an axis: the settings' range first, then the option.
std::optional<double> bound(const std::optional<TablePlot::Settings::Range>& range, bool low,
                            const TablePlot::Options& options, std::u16string_view name) {
    // Each end falls through on its own. A range with low 2 and no high, together with a `ymax`
    // option of 9, gives 2 and 9.
    if (range) {
        const std::optional<double>& end = low ? range->low : range->high;
        if (end) {
            return end;
        }
    }
    return numberValue(options, name);
}

bool showableOnLog(double v) {
    return v >= TablePlot::logLow && v <= TablePlot::logHigh; // false for NaN
}

// Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; higher bits are masked off.
// 0xFFCC00 gives 1, 0.8 and 0.
Rgb rgb(std::uint32_t value) {
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

} // namespace

Kind kind(const TablePlot::Plot& plot, bool still) {
    const std::u16string type = plot.options.type();
    if (type == u"grid") {
        return Kind::heatMap;
    }
    if (type == u"3d") {
        // Both the kind and the text are compared, so only the symbol nil switches the map off; a
        // `map` value of another kind still selects the heat map.
        const TablePlot::Value* map = plot.options.find(u"map");
        if (map && !(map->kind == TablePlot::Value::Kind::symbol && map->text == u"nil")) {
            return Kind::heatMap;
        }
        return still ? Kind::wireframe : Kind::surface;
    }
    if (type == u"radar") {
        // The model is built and thrown away, just to learn whether it can be built. Catching
        // std::exception turns a refusal into `none` instead of passing it to the view.
        try {
            (void)TablePlot::radar(plot);
            return Kind::radar;
        } catch (const std::exception&) {
            return Kind::none;
        }
    }
    return Kind::lines;
}

std::optional<Range> domain(std::optional<double> low, std::optional<double> high,
                            const std::vector<double>& values) {
    if (!low && !high) {
        return std::nullopt;
    }
    // For empty values both iterators are the end, so the emptiness tests below must come before
    // any dereference. With values 1 and 8, a low of 5 gives 5 to 8; with no values it gives 5 to
    // 6. With values 1 and 3 the ends would be 5 and 3, so there is no range. A NaN end also fails
    // the comparison and gives none.
    const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    const double lo = low ? *low : values.empty() ? 0 : *smallest;
    const double hi = high ? *high : values.empty() ? lo + 1 : *largest;
    if (lo < hi) {
        return Range{lo, hi};
    }
    return std::nullopt;
}

LegendPosition keyPosition(const std::optional<TablePlot::Settings::Key>& key) {
    if (!key || key->off) {
        return LegendPosition::automatic;
    }
    // A key that names only one side gets the other from these defaults: `left` alone becomes top
    // left. Words outside the four pairs below end as automatic.
    const std::u16string v = key->vertical.value_or(u"top");
    const std::u16string h = key->horizontal.value_or(u"right");
    if (v == u"top" && h == u"left") {
        return LegendPosition::topLeading;
    }
    if (v == u"top" && h == u"right") {
        return LegendPosition::topTrailing;
    }
    if (v == u"bottom" && h == u"left") {
        return LegendPosition::bottomLeading;
    }
    if (v == u"bottom" && h == u"right") {
        return LegendPosition::bottomTrailing;
    }
    return LegendPosition::automatic;
}

bool legendVisible(const std::optional<TablePlot::Settings::Key>& key, bool shown) {
    return key ? !key->off : shown;
}

std::optional<std::int64_t> tickCount(const TablePlot::Options& options) {
    const std::optional<double> value = numberValue(options, u"ticks");
    return value ? TablePlot::detail::truncated(*value) : std::nullopt;
}

std::u16string formatG(double value) {
    char buffer[64];
    // to_chars writes no terminating zero, so the string has to end at `result.ptr`. Six
    // significant digits turn 1234567 into 1.23457e+06.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::u16string(buffer, result.ptr);
}

Style style(std::u16string_view with) {
    if (with == u"points" || with == u"dots") {
        return Style::points;
    }
    if (with == u"linespoints") {
        return Style::linespoints;
    }
    if (with == u"impulses") {
        return Style::impulses;
    }
    if (with == u"boxes" || with == u"histograms" || with == u"hist") {
        return Style::boxes;
    }
    if (with == u"steps") {
        return Style::steps;
    }
    if (with == u"fsteps") {
        return Style::fsteps;
    }
    // An unknown or empty style name is drawn as plain lines rather than refused.
    return Style::lines;
}

bool isBar(Style style) {
    return style == Style::impulses || style == Style::boxes;
}

Lines lines(const TablePlot::Plot& plot, const TablePlot::Settings& settings,
            const CalendarContext& calendar) {
    Lines out;
    const TablePlot::Options& options = plot.options;
    out.series = TablePlot::series(plot, calendar);
    // This has to run before the values are collected, or a hidden point would still stretch the
    // axis ranges. An x that isn't a number is not tested against the log x limits, since such an
    // x switches `logX` off further down.
    for (TablePlot::Series& series : out.series) {
        std::erase_if(series.points, [&](const TablePlot::Series::Point& point) {
            return (settings.logY && !showableOnLog(point.y)) ||
                   (settings.logX && point.x.kind == TablePlot::Series::X::Kind::number &&
                    !showableOnLog(point.x.value));
        });
    }
    for (const TablePlot::Series& series : out.series) {
        for (const TablePlot::Series::Point& point : series.points) {
            out.ys.push_back(point.y);
            if (point.x.kind == TablePlot::Series::X::Kind::number) {
                out.xs.push_back(point.x.value);
            } else {
                // A single x that isn't a number makes the whole chart non-numeric: it then gets
                // no x range, no `xtics` and no log x axis. Only points that survived the filter
                // count, and with no points left the flag stays true.
                out.numericX = false;
            }
        }
    }
    if (const std::optional<std::int64_t> ticks = tickCount(options)) {
        out.yTickCount = *ticks;
    }
    out.style = style(options.with());
    out.logY = settings.logY;
    // Reads `numericX`, so it must stay after the loop that settles it.
    out.logX = settings.logX && out.numericX;
    out.grid = settings.grid;
    out.xlabel = settings.xlabel;
    out.ylabel = settings.ylabel;
    out.ytics = settings.ytics;
    if (out.numericX) {
        out.xtics = settings.xtics;
    }
    const std::optional<double> ylow = bound(settings.yrange, true, options, u"ymin");
    const std::optional<double> yhigh = bound(settings.yrange, false, options, u"ymax");
    std::optional<TablePlot::Axis> logBars;
    // Bars on a log axis can't start at zero, so the axis model supplies a low end for them to
    // stand on. `out.ys` has to be filled by now, as the model is built from it.
    if (settings.logY && isBar(out.style)) {
        std::optional<TablePlot::Settings::Range> given;
        // With neither end known, `given` stays empty, rather than being a range with two empty
        // ends.
        if (ylow || yhigh) {
            given = TablePlot::Settings::Range{ylow, yhigh};
        }
        try {
            logBars = TablePlot::Axis::make(out.ys, given, true, std::nullopt, false);
        } catch (const std::exception&) {
            // If the model refuses the data, `base` stays empty and the range comes from `domain`,
            // as for other styles.
            logBars.reset();
        }
    }
    if (logBars) {
        out.base = logBars->low;
        out.yDomain = Range{logBars->low, logBars->high};
    } else {
        out.yDomain = domain(ylow, yhigh, out.ys);
        // Bars of 3 and 7 with no bounds leave `yDomain` empty and set this flag. With a `ymin` of
        // 2 the range is 2 to 7 and the flag stays false, so an explicit bound is not widened to
        // zero.
        out.yIncludesZero = !out.yDomain && isBar(out.style) && !settings.logY;
    }
    if (out.numericX) {
        out.xDomain = domain(bound(settings.xrange, true, options, u"xmin"),
                             bound(settings.xrange, false, options, u"xmax"), out.xs);
    }
    // The filter erases points, not series, so a series left without points still counts towards
    // the two that show a legend by default.
    out.legend = legendVisible(settings.key, out.series.size() >= 2);
    out.legendPosition = keyPosition(settings.key);
    return out;
}

std::vector<std::pair<double, double>> stepped(const std::vector<std::pair<double, double>>& points,
                                               bool atStart) {
    std::vector<std::pair<double, double>> out;
    out.reserve(points.size() * 2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each point after the first is preceded by one corner, so n points give 2n - 1. From (0,
        // 1) to (1, 3) the corner is (0, 3) with `atStart` and (1, 1) without it.
        if (i > 0) {
            const auto& [px, py] = points[i - 1];
            const auto& [x, y] = points[i];
            out.emplace_back(atStart ? px : x, atStart ? y : py);
        }
        out.push_back(points[i]);
    }
    return out;
}

std::vector<std::u16string> columnNames(const TablePlot::Plot& plot, std::int64_t n) {
    const std::int64_t ind = plot.options.ind();
    const std::vector<std::u16string> labels = plot.options.labels().value_or(std::vector<std::u16string>{});
    // Holds 0-based table columns, while `ind` and the `deps` entries are 1-based. With `ind` 1
    // and `deps` 1 and 3 it holds just 2, so the first name is the third label. Names asked for
    // beyond this list fall back to their position.
    std::vector<std::int64_t> columns;
    if (const std::optional<std::vector<std::int64_t>> deps = plot.options.deps()) {
        for (std::int64_t dep : *deps) {
            if (dep != ind) { // the entry minus 1 is not ind - 1
                columns.push_back(dep - 1);
            }
        }
    } else {
        for (std::int64_t c = 0; c < plot.columns; ++c) {
            if (c != ind - 1) {
                columns.push_back(c);
            }
        }
    }
    std::vector<std::u16string> names;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        // A deps entry below 1 names no table column and gets its position.
        if (at < columns.size() && columns[at] >= 0 &&
            static_cast<std::size_t>(columns[at]) < labels.size()) {
            names.push_back(labels[static_cast<std::size_t>(columns[at])]);
        } else {
            const std::string digits = std::to_string(i + 1);
            names.emplace_back(digits.begin(), digits.end());
        }
    }
    return names;
}

std::u16string rowName(std::int64_t index, const std::vector<std::u16string>& labels) {
    if (index >= 0 && static_cast<std::size_t>(index) < labels.size()) {
        return labels[static_cast<std::size_t>(index)];
    }
    // The index is 0-based but the fallback name is 1-based: index 4 with three labels is named 5.
    const std::string digits = std::to_string(index + 1);
    return std::u16string(digits.begin(), digits.end());
}

double interpolate(const std::vector<std::vector<double>>& grid, double x, double z) {
    if (grid.empty() || grid.front().empty()) {
        return 0;
    }
    const double rows = static_cast<double>(grid.size());
    const double columns = static_cast<double>(grid.front().size());
    // Shifts to 0-based and clamps to the grid, which gives the edge value outside it. With three
    // columns, x = 2.25 gives 1.25: columns 1 and 2 are blended with weights 0.75 and 0.25. At x =
    // 3 both neighbours are column 2, because `i1` is clamped too.
    const double fx = std::min(std::max(x - 1, 0.0), columns - 1);
    const double fz = std::min(std::max(z - 1, 0.0), rows - 1);
    const auto i = static_cast<std::size_t>(fx);
    const auto j = static_cast<std::size_t>(fz);
    const std::size_t i1 = std::min(i + 1, grid.front().size() - 1);
    const std::size_t j1 = std::min(j + 1, grid.size() - 1);
    const double tx = fx - static_cast<double>(i);
    const double tz = fz - static_cast<double>(j);
    // The width comes from the first row, so a shorter row is read past its end unless this check
    // steps in.
    const auto v = [&](std::size_t row, std::size_t column) {
        return column < grid[row].size() ? grid[row][column] : 0.0;
    };
    return (1 - tz) * ((1 - tx) * v(j, i) + tx * v(j, i1)) + tz * ((1 - tx) * v(j1, i) + tx * v(j1, i1));
}

Rgb heatColor(double t) {
    static const Rgb stops[] = {rgb(0x5856D6), rgb(0x30B0C7), rgb(0xFFCC00)};
    // Written as a negated test so that NaN takes the lowest colour too, instead of reaching the
    // blend below.
    if (!(t > 0)) {
        return stops[0];
    }
    if (t >= 1) {
        return stops[2];
    }
    const int at = t < 0.5 ? 0 : 1;
    // Stretches each half of the scale to 0 to 1. For t = 0.75, `at` is 1 and f is 0.5, halfway
    // between the second and third stops.
    const double f = (t - 0.5 * at) * 2;
    const Rgb& a = stops[at];
    const Rgb& b = stops[at + 1];
    return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f};
}

Rgb radarColor(std::int64_t k) {
    // The double remainder keeps the index within 0 to 7 for a negative k as well: -1 gives 7.
    const std::u16string_view text = TablePlot::colors[static_cast<std::size_t>((k % 8 + 8) % 8)];
    std::string digits;
    for (char16_t c : text.substr(1)) {
        digits.push_back(static_cast<char>(c < 128 ? c : '?'));
    }
    std::uint32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The text must be hexadecimal to its last character; otherwise the colour is black. A
    // character outside ASCII became a question mark above, which fails here.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        value = 0;
    }
    return rgb(value);
}

Point radarPoint(Point centre, double rho, std::int64_t k, std::int64_t n, double f, double s) {
    // Axis 0 points straight up and the others follow clockwise: with n = 4, axis 1 points right.
    // The y part is subtracted because canvas y grows downwards. A positive s moves the point
    // clockwise, which is to the right on axis 0. n divides the angle, so it must not be zero.
    const double theta =
        (90.0 - static_cast<double>(k) * 360.0 / static_cast<double>(n)) * std::numbers::pi / 180.0;
    return {centre.x + rho * (f * std::cos(theta) + s * std::sin(theta)),
            centre.y - rho * (f * std::sin(theta) - s * std::cos(theta))};
}

Wireframe wireframe(const std::vector<std::vector<double>>& values, double w, double h) {
    Wireframe out;
    const std::size_t rows = values.size();
    std::size_t columns = 0;
    for (const std::vector<double>& row : values) {
        columns = std::max(columns, row.size());
    }
    // Past this return both counts are at least 1, which the unsigned `rows - 1` and `columns - 1`
    // below rely on.
    if (rows == 0 || columns == 0) {
        return out;
    }
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const std::vector<double>& row : values) {
        for (double v : row) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double span = std::max(hi, lo + 1e-9) - lo;
    const double scale = 0.75 * std::min(w, h);
    const double a = 30 * std::numbers::pi / 180;
    const double b = 60 * std::numbers::pi / 180;
    // Row and column are spread over -0.5 to 0.5, turned by 30 degrees and tilted by 60. Taking at
    // least 1 as divisor puts a single row or column at -0.5 instead of dividing by zero. On a 100
    // by 100 canvas, row 0, column 0 at height -0.5 lands near (36.3, 56.9).
    const auto project = [&](std::size_t r, std::size_t c, double y) {
        const double x =
            static_cast<double>(c) / static_cast<double>(std::max<std::size_t>(columns - 1, 1)) - 0.5;
        const double z =
            static_cast<double>(r) / static_cast<double>(std::max<std::size_t>(rows - 1, 1)) - 0.5;
        return Point{w / 2 + scale * (x * std::cos(a) - z * std::sin(a)),
                     h / 2 - scale * (y * std::sin(b) - (z * std::cos(a) + x * std::sin(a)) * std::cos(b))};
    };
    // For values from 0 to 4, a value of 1 gets height -0.25, and the lowest value sits at -0.5,
    // level with the base frame.
    const auto height = [&](double v) { return (v - lo) / span - 0.5; };
    for (std::size_t r = 0; r < rows; ++r) {
        // An empty row draws no line but keeps its place in the spacing of the others.
        if (values[r].empty()) {
            continue;
        }
        std::vector<Point>& line = out.lines.emplace_back();
        for (std::size_t c = 0; c < values[r].size(); ++c) {
            line.push_back(project(r, c, height(values[r][c])));
        }
    }
    for (std::size_t c = 0; c < columns; ++c) {
        std::vector<Point> line;
        for (std::size_t r = 0; r < rows; ++r) {
            // Rows too short for this column are skipped, and the line joins the rows on either
            // side directly.
            if (c < values[r].size()) {
                line.push_back(project(r, c, height(values[r][c])));
            }
        }
        if (!line.empty()) {
            out.lines.push_back(std::move(line));
        }
    }
    // The first corner is repeated at the end so that the polyline closes.
    out.frame = {project(0, 0, -0.5), project(0, columns - 1, -0.5), project(rows - 1, columns - 1, -0.5),
                 project(rows - 1, 0, -0.5), project(0, 0, -0.5)};
    return out;
}

} // namespace quivane::PlotChart
