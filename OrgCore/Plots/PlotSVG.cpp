#include <algorithm>
#include <cmath>

#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TablePlot {

const std::vector<std::u16string_view> colors{u"#9400d3", u"#009e73", u"#56b4e9", u"#e69f00",
                                              u"#f0e442", u"#0072b2", u"#e51e10", u"#000000"};

std::u16string escaped(std::u16string_view text) {
    return HTMLRenderer::escape(text);
}

namespace {

std::u16string f2(double v) {
    return detail::cFormat("%.2f", v);
}

// One element on a line of its own: attributes in the order given.
class Element {
  public:
    explicit Element(std::u16string_view name) : name_(name) { text_ = u"<" + name_; }
    Element& attr(std::u16string_view name, std::u16string_view value) {
        text_ += u" " + std::u16string(name) + u"=\"" + std::u16string(value) + u"\"";
        return *this;
    }
    Element& at(std::u16string_view name, double value) { return attr(name, f2(value)); }
    std::u16string empty() const { return text_ + u"/>\n"; }
    std::u16string holding(std::u16string_view text) const {
        return text_ + u">" + escaped(text) + u"</" + name_ + u">\n";
    }

  private:
    std::u16string name_;
    std::u16string text_;
};

struct Scale {
    double start = 0;  // canvas position of the axis' low end
    double length = 0; // signed canvas length up to its high end
    Axis axis;

    double fraction(double v) const {
        if (axis.log)
            return (std::log10(v) - std::log10(axis.low)) / (std::log10(axis.high) - std::log10(axis.low));
        return (v - axis.low) / (axis.high - axis.low);
    }
    double operator()(double v) const { return start + length * fraction(v); }
};

std::optional<double> numberOption(const Options& options, std::u16string_view key) {
    const Value* v = options.find(key);
    if (v && v->kind == Value::Kind::number) return v->value;
    return std::nullopt;
}

// A range completed by the min and max options.
std::optional<Settings::Range> given(const std::optional<Settings::Range>& range, const Options& options,
                                     std::u16string_view minKey, std::u16string_view maxKey) {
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
    const Instant instant{std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(bounded * 1000)))};
    const DateComponents c = calendar.components(instant);
    return decimalText(c.year, 4) + u"-" + decimalText(c.month, 2) + u"-" + decimalText(c.day, 2);
}

} // namespace

std::u16string svg(const Plot& plot, const CalendarContext& calendar) {
    const Options& options = plot.options;
    if (options.type() != u"2d")
        throw Failure(u"Without gnuplot, only 2d plots are written as .svg; use .png, .jpg or .pdf");
    const Settings settings = TablePlot::settings(plot);
    const std::u16string style = options.with();
    const std::vector<Series> all = series(plot, calendar);
    const bool bars = style == u"boxes" || style == u"histograms" || style == u"hist";

    std::vector<std::u16string> categories;
    bool timePlot = false;
    for (const auto& s : all)
        for (const auto& p : s.points) {
            if (p.x.kind == Series::X::Kind::label &&
                std::find(categories.begin(), categories.end(), p.x.label) == categories.end())
                categories.push_back(p.x.label);
            if (p.x.kind == Series::X::Kind::date) timePlot = true;
        }
    auto mappedX = [&](const Series::X& x) {
        if (x.kind == Series::X::Kind::label)
            return static_cast<double>(std::find(categories.begin(), categories.end(), x.label) -
                                       categories.begin());
        return x.value;
    };

    std::vector<double> ys, xs;
    for (const auto& s : all)
        for (const auto& p : s.points) {
            ys.push_back(p.y);
            xs.push_back(mappedX(p.x));
        }
    const Axis yAxis = Axis::make(ys, given(settings.yrange, options, u"ymin", u"ymax"), settings.logY,
                                  settings.ytics, bars || style == u"impulses");
    const Axis xAxis =
        !categories.empty()
            ? Axis::make({}, Settings::Range{-0.5, static_cast<double>(categories.size()) - 0.5}, false, 1.0,
                         false)
            : Axis::make(xs, given(settings.xrange, options, u"xmin", u"xmax"), settings.logX, settings.xtics,
                         false);

    const double L = settings.ylabel ? 80 : 60;
    const double T = settings.title ? 40 : 20;
    const double R = 620;
    const double B = settings.xlabel ? 420 : 440;
    const double W = R - L, H = B - T;
    const Scale px{L, W, xAxis};
    const Scale py{B, -H, yAxis};

    double slot = 40;
    if (!categories.empty()) {
        slot = px(1) - px(0);
    } else {
        std::vector<double> sorted = xs;
        std::sort(sorted.begin(), sorted.end());
        std::optional<double> smallest;
        for (size_t i = 1; i < sorted.size(); ++i) {
            const double d = sorted[i] - sorted[i - 1];
            if (d > 0 && (!smallest || d < *smallest)) smallest = d;
        }
        if (smallest) slot = std::fabs(px(sorted.front() + *smallest) - px(sorted.front()));
    }
    const double group = 0.8 * slot;
    const double barWidth = all.empty() ? group : group / static_cast<double>(all.size());
    double baseline = B;
    if (!yAxis.log) {
        const double zero = yAxis.low >= 0 ? yAxis.low : yAxis.high < 0 ? yAxis.high : 0;
        baseline = py(zero);
    }

    std::u16string out;
    // The start tag stands alone on its line; its end tag closes the document.
    out = u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\" "
          u"font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out += Element(u"rect").attr(u"width", u"640").attr(u"height", u"480").attr(u"fill", u"white").empty();
    std::u16string clip = Element(u"rect").at(u"x", L).at(u"y", T).at(u"width", W).at(u"height", H).empty();
    clip.pop_back();
    out += u"<clipPath id=\"plot\">" + clip + u"</clipPath>\n";

    // A grid line is grey and dashed; a tick mark is black.
    const auto line = [](double x1, double y1, double x2, double y2, bool grid) {
        Element e(u"line");
        e.at(u"x1", x1).at(u"y1", y1).at(u"x2", x2).at(u"y2", y2);
        if (grid)
            e.attr(u"stroke", u"#a0a0a0").attr(u"stroke-dasharray", u"2,3");
        else
            e.attr(u"stroke", u"black");
        return e.empty();
    };
    auto xTickLabel = [&](double t) -> std::u16string {
        if (!categories.empty()) {
            const auto index = std::llround(t);
            return index >= 0 && static_cast<size_t>(index) < categories.size()
                       ? categories[static_cast<size_t>(index)]
                       : u"";
        }
        if (timePlot) return dateText(t, calendar);
        return detail::cFormat("%g", t);
    };
    for (double t : xAxis.ticks) {
        if (t < xAxis.low || t > xAxis.high) continue;
        const double X = px(t);
        if (settings.grid) out += line(X, T, X, B, true);
        out += line(X, B, X, B - 6, false);
        out += Element(u"text")
                   .at(u"x", X)
                   .at(u"y", B + 16)
                   .attr(u"text-anchor", u"middle")
                   .holding(xTickLabel(t));
    }
    for (double t : yAxis.ticks) {
        if (t < yAxis.low || t > yAxis.high) continue;
        const double Y = py(t);
        if (settings.grid) out += line(L, Y, R, Y, true);
        out += line(L, Y, L + 6, Y, false);
        out += Element(u"text")
                   .at(u"x", L - 6)
                   .at(u"y", Y + 4)
                   .attr(u"text-anchor", u"end")
                   .holding(detail::cFormat("%g", t));
    }
    out += Element(u"rect")
               .at(u"x", L)
               .at(u"y", T)
               .at(u"width", W)
               .at(u"height", H)
               .attr(u"fill", u"none")
               .attr(u"stroke", u"black")
               .empty();
    if (settings.title)
        out += Element(u"text")
                   .attr(u"x", u"320")
                   .attr(u"y", u"24")
                   .attr(u"text-anchor", u"middle")
                   .attr(u"font-size", u"14")
                   .holding(*settings.title);
    if (settings.xlabel)
        out += Element(u"text")
                   .at(u"x", (L + R) / 2)
                   .at(u"y", 468)
                   .attr(u"text-anchor", u"middle")
                   .holding(*settings.xlabel);
    if (settings.ylabel)
        out += Element(u"text")
                   .attr(u"transform", u"translate(16 " + f2((T + B) / 2) + u") rotate(-90)")
                   .attr(u"text-anchor", u"middle")
                   .holding(*settings.ylabel);

    out += u"<g clip-path=\"url(#plot)\">\n";
    for (size_t i = 0; i < all.size(); ++i) {
        const std::u16string_view color = colors[i % colors.size()];
        std::vector<std::pair<double, double>> positions;
        for (const auto& p : all[i].points) {
            const double x = mappedX(p.x);
            if (yAxis.log && !(p.y >= logLow && p.y <= logHigh)) continue;
            if (xAxis.log && !(x >= logLow && x <= logHigh)) continue;
            positions.emplace_back(px(x), py(p.y));
        }
        if (positions.empty()) continue;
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
                           .at(u"y1", baseline)
                           .at(u"x2", x)
                           .at(u"y2", y)
                           .attr(u"stroke", color)
                           .attr(u"stroke-width", u"1.5")
                           .empty();
        } else if (bars) {
            for (const auto& [x, y] : positions)
                out += Element(u"rect")
                           .at(u"x", x - group / 2 + static_cast<double>(i) * barWidth)
                           .at(u"y", std::min(baseline, y))
                           .at(u"width", barWidth)
                           .at(u"height", std::fabs(baseline - y))
                           .attr(u"fill", color)
                           .attr(u"fill-opacity", u"0.8")
                           .attr(u"stroke", color)
                           .empty();
        } else if (style == u"steps" || style == u"fsteps") {
            std::vector<std::pair<double, double>> stepped{positions.front()};
            for (size_t k = 1; k < positions.size(); ++k) {
                const auto previous = stepped.back();
                stepped.emplace_back(style == u"steps" ? std::pair(positions[k].first, previous.second)
                                                       : std::pair(previous.first, positions[k].second));
                stepped.push_back(positions[k]);
            }
            out += polyline(stepped, color);
        } else {
            out += polyline(positions, color);
        }
    }
    out += u"</g>\n";

    if (!all.empty() && !(settings.key && settings.key->off)) {
        const bool top = !settings.key || !settings.key->vertical || *settings.key->vertical == u"top";
        const bool right =
            !settings.key || !settings.key->horizontal || *settings.key->horizontal == u"right";
        const double n = static_cast<double>(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            const double k = static_cast<double>(i);
            const double row = top ? T + 16 + 16 * k : B - 10 - 16 * (n - 1 - k);
            if (right)
                out += Element(u"text")
                           .at(u"x", 564)
                           .at(u"y", row + 4)
                           .attr(u"text-anchor", u"end")
                           .holding(all[i].label);
            else
                out += Element(u"text").at(u"x", L + 56).at(u"y", row + 4).holding(all[i].label);
            const double x0 = right ? 570 : L + 10;
            out += Element(u"line")
                       .at(u"x1", x0)
                       .at(u"y1", row)
                       .at(u"x2", x0 + 40)
                       .at(u"y2", row)
                       .attr(u"stroke", colors[i % colors.size()])
                       .attr(u"stroke-width", bars ? u"8.0" : u"1.5")
                       .empty();
        }
    }
    out += u"</svg>\n";
    return out;
}

} // namespace quivane::TablePlot
