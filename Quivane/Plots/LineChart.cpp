/*
 * Builds a complete Qt chart from a table plot in the constructor; afterwards the view only moves
 * a detached legend back to its corner. The plot's data and settings are worked out first, xMode
 * decides how x values are read, and chartPoints maps them to the coordinates that the axes and
 * the drawing helpers share. The helpers get an attach callback that puts a series into the chart
 * and ties it to both axes. Bars at numbers or dates are painted by BarLayer, which asks empty
 * anchor series for colours and positions. The chart owns the axes, series and layer it is given.
 */
#include "Quivane/Plots/LineChart.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QScatterSeries>
#include <QTimeZone>
#include <QValueAxis>

namespace quivane {

namespace {

using X = TablePlot::Series::X;

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// How x values are read: as plain numbers, as seconds since the epoch, or as names standing at 0,
// 1, 2 and so on.
enum class XMode { number, date, category };

// Unless the data is marked numeric, one label or number among the dates turns the whole axis into
// categories. With no points at all nothing speaks against dates, so the answer is date.
XMode xMode(const PlotChart::Lines& data) {
    if (data.numericX) {
        return XMode::number;
    }
    for (const TablePlot::Series& series : data.series) {
        for (const TablePlot::Series::Point& point : series.points) {
            if (point.x.kind != X::Kind::date) {
                return XMode::category;
            }
        }
    }
    return XMode::date;
}

// A category's name: texts as written, numbers as "%g", dates as their UTC
// time, so that a mixture of kinds still makes one axis of names.
QString categoryName(const X& x) {
    switch (x.kind) {
    case X::Kind::label:
        return qt(x.label);
    case X::Kind::number:
        return qt(PlotChart::formatG(x.value));
    case X::Kind::date:
        break;
    }
    // A date's value is in seconds and Qt wants milliseconds. The text stops at minutes, so two
    // dates within the same minute get the same name and share one category.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x.value * 1000), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The bounds of an axis left to the data: the values' ends, with zero when
// asked, widened when they meet so that the axis has a length.
PlotChart::Range automatic(const std::vector<double>& values, bool zero, bool log) {
    // The ends start out reversed and stay so if no finite value turns up, which the test after
    // the loop catches. NaN and infinities are skipped because a single one would spoil the range.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (double v : values) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (!(lo <= hi)) {
        return log ? PlotChart::Range{1, 10} : PlotChart::Range{0, 1};
    }
    // Values from 3 to 8 give 0 to 8, and values from -5 to -2 give -5 to 0.
    if (zero) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // A lone value of 5 gives 4 to 6, or 0.5 to 50 on a log axis, which needs a factor because
    // subtracting could reach zero.
    if (lo == hi) {
        return log ? PlotChart::Range{lo / 10, hi * 10} : PlotChart::Range{lo - 1, hi + 1};
    }
    return {lo, hi};
}

// A step too small for the range would ask for more marks than can be
// drawn; such a stride is left to the axis's own choice.
bool usableStep(std::optional<double> step, const PlotChart::Range& range) {
    // On a range of 0 to 10, a step of 0.1 gives 100 marks and passes, while 0.001 gives 10000 and
    // is refused.
    return step && *step > 0 && std::isfinite(*step) && (range.high - range.low) / *step <= 1000;
}

// A log axis ignores step and count; otherwise a usable step wins over a count, and a count over
// Qt's default. Nice numbers may move the ends of the range, so callers ask for them only when the
// range comes from the data. The axis has no owner until it is added to a chart.
QAbstractAxis* valueAxis(const PlotChart::Range& range, bool log, std::optional<double> step,
                         std::optional<std::int64_t> count, bool nice, bool grid) {
    if (log) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10);
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setRange(range.low, range.high);
        axis->setGridLineVisible(grid);
        axis->setMinorGridLineVisible(false);
        return axis;
    }
    auto* axis = new QValueAxis;
    axis->setRange(range.low, range.high);
    if (usableStep(step, range)) {
        // Dynamic ticks are counted from the anchor, not from the low end: a step of 5 on a range
        // of 3 to 12 marks 5 and 10.
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(*step);
    } else if (count) {
        // The count is of intervals, so 5 asks for 6 marks. An axis needs at least two, and the
        // clamp comes before the narrowing to int.
        axis->setTickCount(static_cast<int>(std::clamp<std::int64_t>(*count + 1, 2, 100)));
        if (nice) {
            axis->applyNiceNumbers();
        }
    } else if (nice) {
        axis->applyNiceNumbers();
    }
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setGridLineVisible(grid);
    axis->setMinorGridLineVisible(false);
    return axis;
}

// Bars at numbers or dates, painted over the plot area from the chart's own
// mapping of values to positions.
class BarLayer : public QGraphicsItem {
  public:
    // Held in axis units, not pixels. The series number picks the anchor and also the bar's place
    // within its group.
    struct Bar {
        double x = 0;
        double y = 0;
        int series = 0;
    };

    // As the parent item, the chart takes ownership of the layer. There must be an anchor for each
    // series number in the bars, already attached to the axes, since paint maps through it.
    BarLayer(QChart* chart, std::vector<QXYSeries*> anchors, std::vector<Bar> bars, double base,
             bool impulses)
        : QGraphicsItem(chart), chart_(chart), anchors_(std::move(anchors)), bars_(std::move(bars)),
          base_(base), impulses_(impulses) {
        // The set sorts the x values and drops repeats, so the smallest gap between neighbours can
        // be found in one pass. A group takes 80% of it: x values 0, 2 and 5 have a smallest gap
        // of 2, so groups are 1.6 wide. A single x value leaves the gap infinite and gets 0.8.
        std::set<double> xs;
        for (const Bar& bar : bars_)
            xs.insert(bar.x);
        double gap = INFINITY;
        for (auto it = xs.begin(); it != xs.end() && std::next(it) != xs.end(); ++it) {
            gap = std::min(gap, *std::next(it) - *it);
        }
        group_ = std::isfinite(gap) && gap > 0 ? gap * 0.8 : 0.8;
        setZValue(10);
    }

    QRectF boundingRect() const override { return chart_->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF area = chart_->plotArea();
        painter->save();
        // Where the axis range is narrower than the data, bars would otherwise run out over labels
        // and titles.
        painter->setClipRect(area);
        const int count = std::max<int>(1, static_cast<int>(anchors_.size()));
        for (const Bar& bar : bars_) {
            QXYSeries* anchor = anchors_[static_cast<std::size_t>(bar.series)];
            const QColor colour = anchor->color();
            const auto at = [&](double x, double y) {
                // The anchor tells the chart which axes to map by. Mapping at paint time means
                // that a new size or range needs no change to the bars.
                QPointF p = chart_->mapToPosition(QPointF(x, y), anchor);
                if (!std::isfinite(p.y())) {
                    p.setY(area.bottom()); // below a log axis's reach
                }
                return p;
            };
            const QPointF top = at(bar.x, bar.y);
            const QPointF foot = at(bar.x, base_);
            if (impulses_) {
                // Two pixels wide at every scale. Impulses of several series at the same x cover
                // each other, with the later series on top.
                const QRectF rect(top.x() - 1, std::min(top.y(), foot.y()), 2, std::abs(foot.y() - top.y()));
                painter->fillRect(rect, colour);
                continue;
            }
            // The series stand side by side in a group centred on x. With a group of 0.8 and two
            // series, a bar at 3 runs from 2.6 to 3.0 for series 0 and from 3.0 to 3.4 for series
            // 1.
            const double width = group_ / count;
            const double left = bar.x - group_ / 2 + width * bar.series;
            const QPointF a = at(left, bar.y);
            const QPointF b = at(left + width, base_);
            // For a value below the base, a lies under b on screen and the height comes out
            // negative; normalized swaps the edges.
            painter->fillRect(QRectF(a, b).normalized(), colour);
        }
        painter->restore();
    }

    // Called through addBarLayer's connection when the plot area changes, since the bounding
    // rectangle and the position of each bar depend on it.
    void refresh() {
        prepareGeometryChange();
        update();
    }

  private:
    QChart* chart_;
    // Not owned: these belong to the chart, as the layer itself does.
    std::vector<QXYSeries*> anchors_;
    std::vector<Bar> bars_;
    double base_;
    bool impulses_;
    // Width of all the bars at one x together, in units of the x axis.
    double group_ = 0.8;
};

// The chart's points by series, with the x values mapped by the mode (a
// date to milliseconds, a category to its index in order of appearance).
struct ChartPoints {
    // Filled only in category mode, where a name's index is the x value of its points.
    QStringList categories;
    // One entry per series, even for a series without points, so that indices match data.series.
    std::vector<std::vector<QPointF>> points;
    // Each point's x across all series, repeats included; xAxisOf takes both the range and the
    // number of points from it.
    std::vector<double> xs;
};

ChartPoints chartPoints(const PlotChart::Lines& data, XMode mode) {
    ChartPoints out;
    std::map<QString, int> categoryIndex;
    const auto xValue = [&](const X& x) -> double {
        switch (mode) {
        case XMode::number:
            return x.value;
        case XMode::date:
            return x.value * 1000;
        case XMode::category:
            break;
        }
        const QString name = categoryName(x);
        // A name gets the next free index when first seen, and emplace leaves a known one alone:
        // b, a, b yield 0, 1, 0. The map is shared by all series, so they agree on the places.
        const auto [it, added] = categoryIndex.emplace(name, static_cast<int>(out.categories.size()));
        if (added) {
            out.categories << name;
        }
        return it->second;
    };
    out.points.resize(data.series.size());
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        for (const TablePlot::Series::Point& point : data.series[s].points) {
            out.points[s].emplace_back(xValue(point.x), point.y);
            out.xs.push_back(out.points[s].back().x());
        }
    }
    return out;
}

// The x axis: the categories of bars or of points, dates, or numbers, with
// room for the outermost bars where the range is the data's own.
QAbstractAxis* xAxisOf(const PlotChart::Lines& data, XMode mode, bool bars, const ChartPoints& chartPoints) {
    const QStringList& categories = chartPoints.categories;
    const std::vector<double>& xs = chartPoints.xs;
    // Tested before the plain category case: the bar series of addCategoryBars goes with a bar
    // category axis, while lines and points need an axis with numeric positions.
    if (bars && mode == XMode::category) {
        auto* axis = new QBarCategoryAxis;
        axis->append(categories);
        axis->setGridLineVisible(data.grid);
        return axis;
    }
    if (mode == XMode::category) {
        auto* axis = new QCategoryAxis;
        // Each name centred on its point, in a band of its own.
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
        // Each append gives the upper end of a band, which is also the lower end of the next.
        // Three names fill -0.5 to 0.5, 0.5 to 1.5 and 1.5 to 2.5, around points at 0, 1 and 2.
        for (int i = 0; i < categories.size(); ++i)
            axis->append(categories[i], i + 0.5);
        axis->setStartValue(-0.5);
        axis->setRange(-0.5, std::max<double>(0.5, categories.size() - 0.5));
        axis->setGridLineVisible(data.grid);
        return axis;
    }
    if (mode == XMode::date) {
        auto* axis = new QDateTimeAxis;
        PlotChart::Range range = automatic(xs, false, false);
        if (bars) {
            // Room for the outermost bars.
            const double pad =
                (range.high - range.low) / static_cast<double>(std::max<std::size_t>(xs.size(), 1));
            // The pad is the range divided by the number of points: four points over 12 days add 3
            // days at each end. The max avoids dividing by zero when there are none.
            range = {range.low - pad, range.high + pad};
        }
        axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.low), QTimeZone::utc()),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.high), QTimeZone::utc()));
        axis->setFormat(QStringLiteral("yyyy-MM-dd"));
        axis->setGridLineVisible(data.grid);
        return axis;
    }
    const bool autoX = !data.xDomain;
    PlotChart::Range range = data.xDomain ? *data.xDomain : automatic(xs, false, data.logX);
    if (bars && autoX && !data.logX) {
        // Room for the outermost bars.
        const double pad = xs.size() > 1 ? (range.high - range.low) / static_cast<double>(xs.size()) : 0.5;
        // Points at 0, 1, 2 and 3 pad by 0.75, giving -0.75 to 3.75. A lone point at 5 arrives as
        // 4 to 6 and becomes 3.5 to 6.5. Log axes get no pad, as subtracting could take the low
        // end to zero or below.
        range = {range.low - pad, range.high + pad};
    }
    return valueAxis(range, data.logX, data.xtics, std::nullopt, autoX, data.grid);
}

using Attach = std::function<void(QAbstractSeries*)>;

// Bars over categories: one set per series, a value per category.
void addCategoryBars(const PlotChart::Lines& data, const ChartPoints& chartPoints, const Attach& attach) {
    auto* series = new QBarSeries;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        auto* set = new QBarSet(qt(data.series[s].label));
        // A bar set holds values by position, so a category the series lacks needs a 0 to keep
        // later bars in place: a = 4 and c = 6 over a, b, c give 4, 0, 6. If a series repeats a
        // category, its last value stays.
        std::vector<double> values(static_cast<std::size_t>(chartPoints.categories.size()), 0.0);
        for (const QPointF& p : chartPoints.points[s])
            values[static_cast<std::size_t>(p.x())] = p.y();
        for (double v : values)
            set->append(v);
        series->append(set);
    }
    attach(series);
}

// Bars over numbers or dates: drawn by a layer of their own over an empty
// line series per series, which gives the legend its entries.
void addBarLayer(QChart* chart, QObject* context, const PlotChart::Lines& data,
                 const ChartPoints& chartPoints, const Attach& attach) {
    std::vector<QXYSeries*> anchors;
    std::vector<BarLayer::Bar> all;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        auto* anchor = new QLineSeries;
        anchor->setName(qt(data.series[s].label));
        // Attaching comes before the layer's first use, as it gives the anchor its theme colour
        // and the axes for mapping. A series without points gets an anchor too, which keeps s
        // valid as an index.
        attach(anchor);
        anchors.push_back(anchor);
        for (const QPointF& p : chartPoints.points[s])
            all.push_back({p.x(), p.y(), static_cast<int>(s)});
    }
    if (!anchors.empty()) {
        auto* layer = new BarLayer(chart, std::move(anchors), std::move(all), data.base.value_or(0),
                                   data.style == PlotChart::Style::impulses);
        // The captured layer is a child item of the chart, which is also the sender, so the signal
        // cannot come from a chart that has outlived its layer's owner.
        QObject::connect(chart, &QChart::plotAreaChanged, context, [layer] { layer->refresh(); });
    }
}

// Points, lines, steps, or lines with points marked (the marks kept out of
// the legend).
void addLines(QChart* chart, const PlotChart::Lines& data, const ChartPoints& chartPoints,
              const Attach& attach) {
    static const QScatterSeries::MarkerShape shapes[] = {
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle,
        QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeStar,
        QScatterSeries::MarkerShapePentagon};
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        const QString name = qt(data.series[s].label);
        const std::vector<QPointF>& points = chartPoints.points[s];
        if (data.style == PlotChart::Style::points) {
            auto* series = new QScatterSeries;
            series->setName(name);
            series->setMarkerSize(7);
            series->setBorderColor(Qt::transparent);
            series->append(QList<QPointF>(points.begin(), points.end()));
            attach(series);
            continue;
        }
        auto* line = new QLineSeries;
        line->setName(name);
        if (data.style == PlotChart::Style::steps || data.style == PlotChart::Style::fsteps) {
            std::vector<std::pair<double, double>> corners;
            for (const QPointF& p : points)
                corners.emplace_back(p.x(), p.y());
            // Steps are an ordinary line through the corner points that PlotChart::stepped
            // returns.
            for (const auto& [x, y] : PlotChart::stepped(corners, data.style == PlotChart::Style::fsteps)) {
                line->append(x, y);
            }
        } else {
            line->append(QList<QPointF>(points.begin(), points.end()));
        }
        attach(line);
        if (data.style == PlotChart::Style::linespoints) {
            auto* marks = new QScatterSeries;
            marks->setName(name);
            // Shapes repeat after five series: index 5 has the circle again.
            marks->setMarkerShape(shapes[s % std::size(shapes)]);
            marks->setMarkerSize(8);
            // The line is attached by now, so the theme has given it the colour that the marks
            // copy.
            marks->setColor(line->color());
            marks->setBorderColor(line->color());
            marks->append(QList<QPointF>(points.begin(), points.end()));
            attach(marks);
            // A series has legend markers only once it is in the chart, so hiding them must follow
            // attach. placeLegend leaves hidden markers out of its width.
            for (QLegendMarker* marker : chart->legend()->markers(marks))
                marker->setVisible(false);
        }
    }
}

} // namespace

LineChart::LineChart(const TablePlot::Plot& plot, const TablePlot::Settings& settings, QWidget* parent)
    // The view owns the chart it is made with; one set later would leave the
    // view's first chart to nobody.
    : QChartView(new QChart, parent), data_(PlotChart::lines(plot, settings, CalendarContext::systemZone())) {
    setRenderHint(QPainter::Antialiasing);
    QChart* chart = this->chart();
    // The chart's theme follows the colours it is shown in: dark on a dark
    // desktop, light in still images and elsewhere.
    chart->setTheme(palette().color(QPalette::Window).lightness() < 128 ? QChart::ChartThemeDark
                                                                        : QChart::ChartThemeLight);
    // The theme is set before series and legend colours, because a change of theme overwrites
    // colours applied earlier.
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));

    const XMode mode = xMode(data_);
    const bool bars = PlotChart::isBar(data_.style);
    // Categories in the order they first appear.
    const ChartPoints points = chartPoints(data_, mode);

    // The y axis.
    const bool autoY = !data_.yDomain;
    const PlotChart::Range yRange =
        data_.yDomain ? *data_.yDomain : automatic(data_.ys, data_.yIncludesZero, data_.logY);
    // A y domain set by the plot keeps its exact ends; nice numbers are allowed only on a range
    // taken from the data.
    QAbstractAxis* yAxis = valueAxis(yRange, data_.logY, data_.ytics, data_.yTickCount, autoY, data_.grid);
    if (data_.ylabel) {
        yAxis->setTitleText(qt(*data_.ylabel));
    }
    QAbstractAxis* xAxis = xAxisOf(data_, mode, bars, points);
    if (data_.xlabel) {
        xAxis->setTitleText(qt(*data_.xlabel));
    }
    // The chart takes ownership of the axes here. They go in before the series, which can be
    // attached only to axes their chart already holds.
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    // Refers to local variables, so it must not be kept beyond the constructor; the helpers call
    // it at once and do not store it.
    const Attach attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    };
    if (bars && mode == XMode::category)
        addCategoryBars(data_, points, attach);
    else if (bars)
        addBarLayer(chart, this, data_, points, attach);
    else
        addLines(chart, data_, points, attach);

    QLegend* legend = chart->legend();
    legend->setVisible(data_.legend);
    if (data_.legendPosition == PlotChart::LegendPosition::automatic) {
        legend->setAlignment(Qt::AlignBottom);
    } else {
        // Once detached, the legend takes no room from the plot and the chart no longer places it.
        // The connection below moves it when the plot area changes without a resize of the view.
        legend->detachFromChart();
        legend->setBackgroundVisible(true);
        QColor back = palette().color(QPalette::Base);
        back.setAlpha(220);
        legend->setBrush(back);
        legend->setPen(QPen(palette().color(QPalette::PlaceholderText)));
        connect(chart, &QChart::plotAreaChanged, this, [this] { placeLegend(); });
    }
}

void LineChart::resizeEvent(QResizeEvent* event) {
    // The base class fits the chart to the new size first, since placeLegend measures the plot
    // area.
    QChartView::resizeEvent(event);
    placeLegend();
}

// A detached legend keeps to its corner of the plot area.
void LineChart::placeLegend() {
    QLegend* legend = chart()->legend();
    if (data_.legendPosition == PlotChart::LegendPosition::automatic || !legend->isVisible()) {
        return;
    }
    const QRectF area = chart()->plotArea();
    // A detached legend has no layout to ask: its size is its one row of
    // markers and names.
    const QFontMetricsF metrics(legend->font());
    // Two visible names 30 and 50 pixels wide give 16 + 70 + 90 = 176.
    double width = 16;
    for (QLegendMarker* marker : legend->markers()) {
        if (marker->isVisible()) {
            width += metrics.horizontalAdvance(marker->label()) + 40;
        }
    }
    const QSizeF size = QSizeF(width, metrics.height() + 20).boundedTo(area.size());
    const bool left = data_.legendPosition == PlotChart::LegendPosition::topLeading ||
                      data_.legendPosition == PlotChart::LegendPosition::bottomLeading;
    const bool top = data_.legendPosition == PlotChart::LegendPosition::topLeading ||
                     data_.legendPosition == PlotChart::LegendPosition::topTrailing;
    // In a plot area from x 100 to 500, a legend 176 wide starts at 106 on the leading side or at
    // 318 on the trailing side.
    const double x = left ? area.left() + 6 : area.right() - size.width() - 6;
    const double y = top ? area.top() + 6 : area.bottom() - size.height() - 6;
    legend->setGeometry(QRectF(QPointF(x, y), size));
    legend->update();
}

} // namespace quivane
