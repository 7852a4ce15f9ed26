/*
 * Draws a 2d plot as a single SVG document of 640 by 480 units, built up as one string. svg()
 * reads the settings and series, then fills a Chart in a fixed order: makeAxes picks the data
 * ranges, makeFrame turns them into canvas scales, and makeBars measures bar widths and the
 * baseline with those scales. From then on the Chart is passed as const to functions that return
 * the markup for axes, titles, marks and legend. SVG paints in document order, so the order of
 * appending decides what covers what.
 */
#include <algorithm>
#include <cmath>

#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TablePlot {

// Picked by series index modulo the size, so a ninth series gets the first color again.
// seriesMarks and legend must index it the same way, or the legend would show the wrong color for
// a series.
const std::vector<std::u16string_view> colors{u"#9400d3", u"#009e73", u"#56b4e9", u"#e69f00",
                                              u"#f0e442", u"#0072b2", u"#e51e10", u"#000000"};

std::u16string escaped(std::u16string_view text) {
    return HTMLRenderer::escape(text);
}

namespace {

// Canvas coordinates keep two decimals: 186.6667 is written as 186.67.
std::u16string f2(double v) {
    return detail::cFormat("%.2f", v);
}

// One element on a line of its own: attributes in the order given.
class Element {
  public:
    // text_ holds a start tag that is still open, so attributes can be appended until empty() or
    // holding() closes it in the string they return.
    explicit Element(std::u16string_view name) : name_(name) { text_ = u"<" + name_; }
    // The value goes in without escaping, so it must hold no quotes or markup. The callers here
    // pass fixed text, formatted numbers and palette colors; text from the plot goes through
    // holding() instead.
    Element& attr(std::u16string_view name, std::u16string_view value) {
        text_ += u" " + std::u16string(name) + u"=\"" + std::u16string(value) + u"\"";
        return *this;
    }
    Element& at(std::u16string_view name, double value) { return attr(name, f2(value)); }
    // The line break at the end is part of the result; svg() removes it where an element has to
    // sit inside another one.
    std::u16string empty() const { return text_ + u"/>\n"; }
    // The text is escaped here, so callers hand over titles and labels as they are; escaping them
    // earlier would escape them twice.
    std::u16string holding(std::u16string_view text) const {
        return text_ + u">" + escaped(text) + u"</" + name_ + u">\n";
    }

  private:
    std::u16string name_;
    std::u16string text_;
};

// Maps a data value to a canvas position. The length of a y scale is negative because SVG's y
// grows downwards: with start 440, length -420 and an axis from 0 to 10, the value 5 lands at 440
// - 210 = 230.
struct Scale {
    double start = 0;  // canvas position of the axis' low end
    double length = 0; // signed canvas length up to its high end
    Axis axis;

    // Gives 0 at the low end and 1 at the high end; values beyond the axis give results outside 0
    // to 1 and aren't clamped. On a log axis from 1 to 1000, the value 10 gives 1/3. The ends must
    // differ, or this divides by zero, and a log axis needs v above 0.
    double fraction(double v) const {
        if (axis.log)
            return (std::log10(v) - std::log10(axis.low)) / (std::log10(axis.high) - std::log10(axis.low));
        return (v - axis.low) / (axis.high - axis.low);
    }
    double operator()(double v) const { return start + length * fraction(v); }
};

// An option of another kind, such as a text, counts as not given.
std::optional<double> numberOption(const Options& options, std::u16string_view key) {
    const Value* v = options.find(key);
    if (v && v->kind == Value::Kind::number) return v->value;
    return std::nullopt;
}

// A range completed by the min and max options.
std::optional<Settings::Range> given(const std::optional<Settings::Range>& range, const Options& options,
                                     std::u16string_view minKey, std::u16string_view maxKey) {
    // Each end is settled on its own, and a set range wins over the option: a range with low 2 and
    // an open high end, together with a max option of 9, gives 2 to 9.
    Settings::Range r;
    r.low = range && range->low ? range->low : numberOption(options, minKey);
    r.high = range && range->high ? range->high : numberOption(options, maxKey);
    if (!r.low && !r.high) return std::nullopt;
    return r;
}

std::u16string polyline(const std::vector<std::pair<double, double>>& positions, std::u16string_view color) {
    std::u16string points;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) points += u' ';
        points += f2(positions[i].first) + u"," + f2(positions[i].second);
    }
    // SVG fills a polyline with black by default, hence the explicit fill of none.
    return Element(u"polyline")
        .attr(u"fill", u"none")
        .attr(u"stroke", color)
        .attr(u"stroke-width", u"1.5")
        .attr(u"points", points)
        .empty();
}

std::u16string dateText(double seconds, const CalendarContext& calendar) {
    // Far beyond any calendar: shown at the ends of the years a calendar reads.
    const double bounded = std::clamp(seconds, -6.0e12, 6.0e12);
    // The clamp above keeps the product at 6.0e15 or less in size, well inside 64 bits; llround
    // has no defined result for a value that doesn't fit.
    const Instant instant{std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(bounded * 1000)))};
    const DateComponents c = calendar.components(instant);
    return decimalText(c.year, 4) + u"-" + decimalText(c.month, 2) + u"-" + decimalText(c.day, 2);
}

// The labels of the x values that are labels, in order of appearance, and
// whether any x value is a date.
struct XValues {
    // Holds each label once; its index here is its x position on the axis.
    std::vector<std::u16string> categories;
    bool timePlot = false;

    // Collects across all series, so a label used by several of them shares one slot: "Jan", "Feb"
    // in one series and "Feb", "Mar" in the next give Jan 0, Feb 1 and Mar 2.
    explicit XValues(const std::vector<Series>& all) {
        for (const auto& s : all)
            for (const auto& p : s.points) {
                if (p.x.kind == Series::X::Kind::label &&
                    std::find(categories.begin(), categories.end(), p.x.label) == categories.end())
                    categories.push_back(p.x.label);
                if (p.x.kind == Series::X::Kind::date) timePlot = true;
            }
    }
    // A label stands at its index.
    double mapped(const Series::X& x) const {
        // The label must come from the series given to the constructor; an unknown one would map
        // to the slot after the last.
        if (x.kind == Series::X::Kind::label)
            return static_cast<double>(std::find(categories.begin(), categories.end(), x.label) -
                                       categories.begin());
        return x.value;
    }
};

// Where one plot's parts go on the 640 x 480 canvas: the frame of the
// plotting area (left, top, right, bottom), the two scales and the bars.
struct Chart {
    // Both references must outlive the Chart; svg() keeps the objects as locals declared before
    // it.
    const Settings& settings;
    const XValues& x;
    std::u16string style;
    bool bars = false;
    Axis xAxis, yAxis;
    double L = 0, T = 0, R = 620, B = 0, W = 0, H = 0;
    // Usable only after makeFrame, which copies the axes into them; a later change to xAxis or
    // yAxis wouldn't reach these scales.
    Scale px, py;
    // All three are in canvas units: the width of all bars at one x value, the width of a single
    // bar, and the y position where bars and impulses start.
    double group = 0, barWidth = 0, baseline = 0;
};

// The axes from the values and the range settings; a chart of labels has
// one slot per label.
void makeAxes(Chart& c, const std::vector<Series>& all, const Options& options, std::vector<double>& xs) {
    std::vector<double> ys;
    for (const auto& s : all)
        for (const auto& p : s.points) {
            // The values of all series go into one pair of axes. The mapped x values are also
            // handed back through xs, since makeBars needs them to find the narrowest gap.
            ys.push_back(p.y);
            xs.push_back(c.x.mapped(p.x));
        }
    const Settings& settings = c.settings;
    // The last argument draws zero into the range for bars and impulses, which would otherwise
    // start from the smallest value.
    c.yAxis = Axis::make(ys, given(settings.yrange, options, u"ymin", u"ymax"), settings.logY, settings.ytics,
                         c.bars || c.style == u"impulses");
    // Half a slot is added on both sides so that the outer bars fit: three labels give an axis
    // from -0.5 to 2.5 with ticks at 0, 1 and 2. The x range, log and tick settings play no part
    // in this case.
    c.xAxis = !c.x.categories.empty()
                  ? Axis::make({}, Settings::Range{-0.5, static_cast<double>(c.x.categories.size()) - 0.5},
                               false, 1.0, false)
                  : Axis::make(xs, given(settings.xrange, options, u"xmin", u"xmax"), settings.logX,
                               settings.xtics, false);
}

// The plotting area leaves room for the title and the axis labels.
void makeFrame(Chart& c) {
    // The right edge stays at 620, so only the other three sides move. Without a title or axis
    // labels the frame runs from 60 to 620 and from 20 to 440, which is 560 wide and 420 high.
    c.L = c.settings.ylabel ? 80 : 60;
    c.T = c.settings.title ? 40 : 20;
    c.B = c.settings.xlabel ? 420 : 440;
    c.W = c.R - c.L;
    c.H = c.B - c.T;
    c.px = Scale{c.L, c.W, c.xAxis};
    c.py = Scale{c.B, -c.H, c.yAxis};
}

// A bar group fills most of the narrowest gap between x values; the bars
// stand on zero, or on the axis end nearest to it.
void makeBars(Chart& c, std::vector<double> xs, std::size_t seriesCount) {
    // The fallback width, kept when there are no two different x values to measure a gap between.
    double slot = 40;
    if (!c.x.categories.empty()) {
        slot = c.px(1) - c.px(0);
    } else {
        // After sorting, the smallest gap lies between neighbors. Equal x values, common when
        // several series share them, give a gap of 0 and are skipped: 1, 1, 2, 4 gives 1.
        std::sort(xs.begin(), xs.end());
        std::optional<double> smallest;
        for (size_t i = 1; i < xs.size(); ++i) {
            const double d = xs[i] - xs[i - 1];
            if (d > 0 && (!smallest || d < *smallest)) smallest = d;
        }
        if (smallest) slot = std::fabs(c.px(xs.front() + *smallest) - c.px(xs.front()));
    }
    // A fifth of the slot stays empty between groups. With a slot of 100 and two series, the group
    // is 80 wide and each bar 40.
    c.group = 0.8 * slot;
    c.barWidth = seriesCount == 0 ? c.group : c.group / static_cast<double>(seriesCount);
    // A log axis has no zero, so its bars stand on the bottom of the frame.
    c.baseline = c.B;
    if (!c.yAxis.log) {
        // An axis from 5 to 10 puts the bars on 5, one from -10 to -5 hangs them from -5, and one
        // from -5 to 5 uses 0.
        const double zero = c.yAxis.low >= 0 ? c.yAxis.low : c.yAxis.high < 0 ? c.yAxis.high : 0;
        c.baseline = c.py(zero);
    }
}

// A grid line is grey and dashed; a tick mark is black.
std::u16string line(double x1, double y1, double x2, double y2, bool grid) {
    Element e(u"line");
    e.at(u"x1", x1).at(u"y1", y1).at(u"x2", x2).at(u"y2", y2);
    if (grid)
        e.attr(u"stroke", u"#a0a0a0").attr(u"stroke-dasharray", u"2,3");
    else
        e.attr(u"stroke", u"black");
    return e.empty();
}

std::u16string xTickLabel(const Chart& c, double t, const CalendarContext& calendar) {
    if (!c.x.categories.empty()) {
        // A tick is a double, so it is rounded to the nearest index. The sign is tested before the
        // cast, as a negative index would turn into a huge unsigned one.
        const auto index = std::llround(t);
        return index >= 0 && static_cast<size_t>(index) < c.x.categories.size()
                   ? c.x.categories[static_cast<size_t>(index)]
                   : u"";
    }
    // Labels are tested first, so a chart that mixes labels and dates shows the labels.
    if (c.x.timePlot) return dateText(t, calendar);
    // Six significant digits hide the rounding error of summed ticks: 0.30000000000000004 is shown
    // as 0.3.
    return detail::cFormat("%g", t);
}

// The ticks, their labels and the grid of both axes, then the frame.
std::u16string axes(const Chart& c, const CalendarContext& calendar) {
    std::u16string out;
    for (double t : c.xAxis.ticks) {
        // Axis::make lets a tick overshoot the high end by a tiny tolerance; one that does would
        // fall outside the frame and is dropped.
        if (t < c.xAxis.low || t > c.xAxis.high) continue;
        const double X = c.px(t);
        if (c.settings.grid) out += line(X, c.T, X, c.B, true);
        // Tick marks point inwards, 6 units up from the bottom edge here and 6 to the right of the
        // left edge below.
        out += line(X, c.B, X, c.B - 6, false);
        out += Element(u"text")
                   .at(u"x", X)
                   .at(u"y", c.B + 16)
                   .attr(u"text-anchor", u"middle")
                   .holding(xTickLabel(c, t, calendar));
    }
    for (double t : c.yAxis.ticks) {
        if (t < c.yAxis.low || t > c.yAxis.high) continue;
        const double Y = c.py(t);
        if (c.settings.grid) out += line(c.L, Y, c.R, Y, true);
        out += line(c.L, Y, c.L + 6, Y, false);
        out += Element(u"text")
                   .at(u"x", c.L - 6)
                   .at(u"y", Y + 4)
                   .attr(u"text-anchor", u"end")
                   .holding(detail::cFormat("%g", t));
    }
    // Drawn after the grid and the ticks so that the frame's line lies on top of them.
    out += Element(u"rect")
               .at(u"x", c.L)
               .at(u"y", c.T)
               .at(u"width", c.W)
               .at(u"height", c.H)
               .attr(u"fill", u"none")
               .attr(u"stroke", u"black")
               .empty();
    return out;
}

// The title and the two axis labels, those the settings give.
std::u16string titles(const Chart& c) {
    std::u16string out;
    const Settings& settings = c.settings;
    // Centered on the whole canvas, while the x label below is centered on the plotting area,
    // whose left edge moves.
    if (settings.title)
        out += Element(u"text")
                   .attr(u"x", u"320")
                   .attr(u"y", u"24")
                   .attr(u"text-anchor", u"middle")
                   .attr(u"font-size", u"14")
                   .holding(*settings.title);
    if (settings.xlabel)
        out += Element(u"text")
                   .at(u"x", (c.L + c.R) / 2)
                   .at(u"y", 468)
                   .attr(u"text-anchor", u"middle")
                   .holding(*settings.xlabel);
    // The translation comes first, so the rotation turns the text around its own anchor and it
    // reads upwards, centered on the frame's height.
    if (settings.ylabel)
        out += Element(u"text")
                   .attr(u"transform", u"translate(16 " + f2((c.T + c.B) / 2) + u") rotate(-90)")
                   .attr(u"text-anchor", u"middle")
                   .holding(*settings.ylabel);
    return out;
}

// The marks of the `index`th series in the chart's style; points a log axis
// can't show are left out.
std::u16string seriesMarks(const Chart& c, const Series& series, size_t index) {
    const std::u16string_view color = colors[index % colors.size()];
    std::vector<std::pair<double, double>> positions;
    for (const auto& p : series.points) {
        const double x = c.x.mapped(p.x);
        // Written as a negated range test so that NaN, which fails every comparison, is left out
        // as well.
        if (c.yAxis.log && !(p.y >= logLow && p.y <= logHigh)) continue;
        if (c.xAxis.log && !(x >= logLow && x <= logHigh)) continue;
        // A point that was left out makes no gap: a line joins its two neighbors directly.
        positions.emplace_back(c.px(x), c.py(p.y));
    }
    std::u16string out;
    // Also protects the steps branch below, which reads the first position.
    if (positions.empty()) return out;
    auto circles = [&](std::u16string_view radius) {
        for (const auto& [x, y] : positions)
            out += Element(u"circle")
                       .at(u"cx", x)
                       .at(u"cy", y)
                       .attr(u"r", radius)
                       .attr(u"fill", u"none")
                       .attr(u"stroke", color)
                       .empty();
    };
    const std::u16string& style = c.style;
    if (style == u"points") {
        circles(u"3");
    } else if (style == u"dots") {
        circles(u"1");
    } else if (style == u"linespoints") {
        out += polyline(positions, color);
        circles(u"3");
    } else if (style == u"impulses") {
        for (const auto& [x, y] : positions)
            out += Element(u"line")
                       .at(u"x1", x)
                       .at(u"y1", c.baseline)
                       .at(u"x2", x)
                       .at(u"y2", y)
                       .attr(u"stroke", color)
                       .attr(u"stroke-width", u"1.5")
                       .empty();
    } else if (c.bars) {
        // With a group of 80 around x 200 and two series, the bars start at 160 and 200. SVG
        // allows no negative height, so the top is the smaller of the two y positions: a baseline
        // at 230 and a value at 300 give y 230 and height 70.
        for (const auto& [x, y] : positions)
            out += Element(u"rect")
                       .at(u"x", x - c.group / 2 + static_cast<double>(index) * c.barWidth)
                       .at(u"y", std::min(c.baseline, y))
                       .at(u"width", c.barWidth)
                       .at(u"height", std::fabs(c.baseline - y))
                       .attr(u"fill", color)
                       .attr(u"fill-opacity", u"0.8")
                       .attr(u"stroke", color)
                       .empty();
    } else if (style == u"steps" || style == u"fsteps") {
        // Adds a corner between each two points. From (0,0) to (10,5), "steps" goes across first,
        // through (10,0), and "fsteps" goes up first, through (0,5).
        std::vector<std::pair<double, double>> stepped{positions.front()};
        for (size_t k = 1; k < positions.size(); ++k) {
            // A copy, not a reference, because growing the vector may move its elements.
            const auto previous = stepped.back();
            stepped.emplace_back(style == u"steps" ? std::pair(positions[k].first, previous.second)
                                                   : std::pair(previous.first, positions[k].second));
            stepped.push_back(positions[k]);
        }
        out += polyline(stepped, color);
    } else {
        // Any style not named above is drawn as a plain line.
        out += polyline(positions, color);
    }
    return out;
}

// One row per series, at the corner the key setting names (top right
// unless told otherwise).
std::u16string legend(const Chart& c, const std::vector<Series>& all) {
    std::u16string out;
    const Settings& settings = c.settings;
    if (all.empty() || (settings.key && settings.key->off)) return out;
    // Each half of the position has its own default, so a key that only says "bottom" ends up at
    // the bottom right.
    const bool top = !settings.key || !settings.key->vertical || *settings.key->vertical == u"top";
    const bool right = !settings.key || !settings.key->horizontal || *settings.key->horizontal == u"right";
    const double n = static_cast<double>(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const double k = static_cast<double>(i);
        // Rows run downwards from the top, or are counted back from the bottom so that the last
        // one always sits 10 above the edge: three series with the bottom at 440 get rows at 398,
        // 414 and 430.
        const double row = top ? c.T + 16 + 16 * k : c.B - 10 - 16 * (n - 1 - k);
        if (right)
            out += Element(u"text")
                       .at(u"x", 564)
                       .at(u"y", row + 4)
                       .attr(u"text-anchor", u"end")
                       .holding(all[i].label);
        else
            out += Element(u"text").at(u"x", c.L + 56).at(u"y", row + 4).holding(all[i].label);
        // The sample line is 40 long. On the right it ends at 610, within the frame's edge at 620,
        // and the text ends just before it; on the left the text follows it.
        const double x0 = right ? 570 : c.L + 10;
        out += Element(u"line")
                   .at(u"x1", x0)
                   .at(u"y1", row)
                   .at(u"x2", x0 + 40)
                   .at(u"y2", row)
                   .attr(u"stroke", colors[i % colors.size()])
                   .attr(u"stroke-width", c.bars ? u"8.0" : u"1.5")
                   .empty();
    }
    return out;
}

} // namespace

std::u16string svg(const Plot& plot, const CalendarContext& calendar) {
    const Options& options = plot.options;
    if (options.type() != u"2d")
        throw Failure(u"Without gnuplot, only 2d plots are written as .svg; use .png, .jpg or .pdf");
    // The qualified name is needed: the variable being declared already hides the function of the
    // same name.
    const Settings settings = TablePlot::settings(plot);
    const std::vector<Series> all = series(plot, calendar);
    const XValues x(all);
    Chart c{settings, x, options.with()};
    c.bars = c.style == u"boxes" || c.style == u"histograms" || c.style == u"hist";
    std::vector<double> xs;
    makeAxes(c, all, options, xs);
    makeFrame(c);
    makeBars(c, std::move(xs), all.size());

    std::u16string out;
    // The start tag stands alone on its line; its end tag closes the document.
    out = u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\" "
          u"font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out += Element(u"rect").attr(u"width", u"640").attr(u"height", u"480").attr(u"fill", u"white").empty();
    // The same rectangle as the frame. It cuts off marks beyond a range that is narrower than the
    // data, which Scale would place outside the frame.
    std::u16string clip =
        Element(u"rect").at(u"x", c.L).at(u"y", c.T).at(u"width", c.W).at(u"height", c.H).empty();
    clip.pop_back();
    out += u"<clipPath id=\"plot\">" + clip + u"</clipPath>\n";
    out += axes(c, calendar);
    out += titles(c);
    // Only the marks are clipped; tick labels and titles lie outside the frame and would vanish
    // inside this group.
    out += u"<g clip-path=\"url(#plot)\">\n";
    for (size_t i = 0; i < all.size(); ++i)
        out += seriesMarks(c, all[i], i);
    out += u"</g>\n";
    // Comes after the marks so that they can't cover it.
    out += legend(c, all);
    out += u"</svg>\n";
    return out;
}

} // namespace quivane::TablePlot
