#pragma once

// The rules of the program's own table charts, drawn when gnuplot is
// missing: which chart a plot gets, the axis ranges and ticks, the legend's
// place, the points a line chart keeps and the geometry of the heat map,
// surface, radar and wireframe. No drawing here; the views in Quivane/Plots
// read these values and paint them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::PlotChart {

enum class Kind { lines, heatMap, surface, wireframe, radar, none };

// The chart a plot gets; `still` when it is drawn into an image, where a 3d
// plot is a wireframe. A radar plot whose model can't be built gets none.
Kind kind(const TablePlot::Plot& plot, bool still);

struct Range {
    double low = 0;
    double high = 1;
    bool operator==(const Range&) const = default;
};

// The axis range for optional bounds over the data values; none when both
// bounds are absent or the ends don't make a range with low below high.
std::optional<Range> domain(std::optional<double> low, std::optional<double> high,
                            const std::vector<double>& values);

enum class LegendPosition { automatic, topLeading, topTrailing, bottomLeading, bottomTrailing };

LegendPosition keyPosition(const std::optional<TablePlot::Settings::Key>& key);
// Shown as asked without a key; with one, unless it is off.
bool legendVisible(const std::optional<TablePlot::Settings::Key>& key, bool shown);

// The "ticks" option as a whole count; none when it is absent, not a number,
// not finite or outside the 64-bit range.
std::optional<std::int64_t> tickCount(const TablePlot::Options& options);

// A number as C's "%g" writes it, whatever the locale.
std::u16string formatG(double value);

enum class Style { points, linespoints, impulses, boxes, steps, fsteps, lines };
Style style(std::u16string_view with);
bool isBar(Style style);

// A line chart's data, prepared once for drawing.
struct Lines {
    // The plot's series without the points a logarithmic axis can't show.
    std::vector<TablePlot::Series> series;
    std::vector<double> ys;
    std::vector<double> xs;
    bool numericX = true;
    Style style = Style::lines;
    // Where every bar starts: the log bar axis's low end, else none (zero).
    std::optional<double> base;
    // The y range set on the axis; none leaves it to the data, with zero
    // included when `yIncludesZero`.
    std::optional<Range> yDomain;
    bool yIncludesZero = false;
    // The x range, only for numeric x values.
    std::optional<Range> xDomain;
    bool logX = false; // only for numeric x values
    bool logY = false;
    std::optional<double> xtics; // only for numeric x values
    std::optional<double> ytics;
    // The y axis's desired tick count: the "ticks" option, else 5.
    std::int64_t yTickCount = 5;
    bool grid = false;
    std::optional<std::u16string> xlabel;
    std::optional<std::u16string> ylabel;
    bool legend = false;
    LegendPosition legendPosition = LegendPosition::automatic;
};

Lines lines(const TablePlot::Plot& plot, const TablePlot::Settings& settings,
            const CalendarContext& calendar);

// A step line's corners: level to the next x, then up or down ("steps"), or
// up or down first, then level ("fsteps").
std::vector<std::pair<double, double>> stepped(const std::vector<std::pair<double, double>>& points,
                                               bool atStart);

// --- heat map and surface ---

// The names of the first n columns of a heat map: the "labels" entry of the
// table column each stands for, else its 1-based position.
std::vector<std::u16string> columnNames(const TablePlot::Plot& plot, std::int64_t n);
std::u16string rowName(std::int64_t index, const std::vector<std::u16string>& labels);
// Bilinear height over the grid in 1-based coordinates, the edge value
// beyond it, missing entries as 0.
double interpolate(const std::vector<std::vector<double>>& grid, double x, double z);

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb&) const = default;
};
// The heat map's colour at t (0 lowest, 1 highest): indigo, teal, yellow.
Rgb heatColor(double t);

// --- radar and wireframe ---

// The colour of series k, cycling through the eight plot colours.
Rgb radarColor(std::int64_t k);

struct Point {
    double x = 0;
    double y = 0;
};
// The point at fraction f along axis k of n, moved sideways by s, in units
// of the radius rho around the centre.
Point radarPoint(Point centre, double rho, std::int64_t k, std::int64_t n, double f, double s);

// A wireframe's lines projected into a canvas of width w and height h: one
// polyline per row and per column of the surface, and the base frame.
struct Wireframe {
    std::vector<std::vector<Point>> lines;
    std::vector<Point> frame;
};
Wireframe wireframe(const std::vector<std::vector<double>>& values, double w, double h);

} // namespace quivane::PlotChart
