/*
 * Paints three kinds of chart directly with QPainter: a heat map, a radar and a wireframe surface.
 * Each widget takes its data in the constructor and stores no pixel positions; paintEvent works
 * them out afresh from the current size, so a resize needs no code of its own. The heat map and
 * the radar first set aside room for names and legends and give the drawing what remains. Number
 * formats, colour scales and the radar and wireframe geometry come from PlotChart, whose types the
 * small helpers turn into Qt's.
 */
#include "Quivane/Plots/PaintedCharts.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Components and alpha run from 0 to 1; without an alpha the colour is opaque.
QColor colour(const PlotChart::Rgb& rgb, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                            static_cast<float>(rgb.blue), static_cast<float>(alpha));
}

QPointF at(const PlotChart::Point& point) {
    return {point.x, point.y};
}

} // namespace

// --- heat map ---

HeatMapChart::HeatMapChart(const TablePlot::Plot& plot, const TablePlot::Settings& settings, QWidget* parent)
    : QWidget(parent), matrix_(TablePlot::matrix(plot)) {
    const std::size_t rows = matrix_.values.size();
    // The first row decides the number of columns. An empty matrix has no front row to ask, so it
    // counts as 0.
    const std::int64_t columns = rows ? static_cast<std::int64_t>(matrix_.values.front().size()) : 0;
    columnNames_ = PlotChart::columnNames(plot, columns);
    // Names are stored from the top of the picture down, while row 0 is painted at the bottom:
    // three rows are named in the order 2, 1, 0. Testing r before the decrement ends the loop
    // after row 0, which a test for r >= 0 on an unsigned index would never do.
    for (std::size_t r = rows; r-- > 0;) {
        rowNames_.push_back(PlotChart::rowName(static_cast<std::int64_t>(r), matrix_.rowLabels));
    }
    xlabel_ = settings.xlabel;
    ylabel_ = settings.ylabel;
    legend_ = PlotChart::legendVisible(settings.key, true);
    legendPosition_ = PlotChart::keyPosition(settings.key);
    setMinimumSize(200, 150);
}

void HeatMapChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QFontMetricsF metrics(font());
    const double line = metrics.height();

    // Only finite values set the ends of the colour scale. If there are none, lo stays infinite,
    // and the colour scale is left out further down.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const std::vector<double>& row : matrix_.values) {
        for (double v : row) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }

    // Bands around the grid: row names and the y title on the left, column
    // names and the x title below, the colour scale on its side.
    double rowWidth = 0;
    for (const std::u16string& name : rowNames_)
        rowWidth = std::max(rowWidth, metrics.horizontalAdvance(qt(name)));
    // From here on area shrinks step by step to the grid itself, and the later drawing places
    // names and titles relative to its final edges.
    QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (ylabel_) {
        area.setLeft(area.left() + line + 4);
    }
    area.setLeft(area.left() + rowWidth + 8);
    // Column names need one text line and 6 pixels; an x title needs another line and 4 more.
    area.setBottom(area.bottom() - line - 6 - (xlabel_ ? line + 4 : 0));
    const bool side = legendPosition_ == PlotChart::LegendPosition::automatic;
    const bool topBand = legendPosition_ == PlotChart::LegendPosition::topLeading ||
                         legendPosition_ == PlotChart::LegendPosition::topTrailing;
    QRectF scale;
    if (legend_ && std::isfinite(lo)) {
        const double labelWidth = std::max(metrics.horizontalAdvance(qt(PlotChart::formatG(lo))),
                                           metrics.horizontalAdvance(qt(PlotChart::formatG(hi))));
        if (side) {
            // The space given up is exactly what the scale uses: with labels 30 wide, 56 pixels go
            // to a gap of 10, the bar of 12, a gap of 4 and the label.
            area.setRight(area.right() - 14 - labelWidth - 12);
            scale = QRectF(area.right() + 10, area.top(), 12, area.height());
        } else {
            const double width = std::min(160.0, area.width() / 2);
            const bool leading = legendPosition_ == PlotChart::LegendPosition::topLeading ||
                                 legendPosition_ == PlotChart::LegendPosition::bottomLeading;
            const double x = leading ? area.left() : area.right() - width;
            if (topBand) {
                // The scale is placed before the grid's top moves down, so it takes the old top
                // edge, with its labels in the line below it.
                scale = QRectF(x, area.top(), width, 10);
                area.setTop(area.top() + 10 + line + 8);
            } else {
                // Measured from the widget's edge, not from area, so that the scale lies below the
                // column names and the x title. Those are placed from the grid's bottom and move
                // up with it on the next line.
                scale = QRectF(x, rect().bottom() - 4 - 10 - line, width, 10);
                area.setBottom(area.bottom() - 10 - line - 8);
            }
        }
    }

    const std::size_t rows = matrix_.values.size();
    const std::size_t columns = columnNames_.size();
    if (rows > 0 && columns > 0 && area.width() > 0 && area.height() > 0) {
        const double cellWidth = area.width() / static_cast<double>(columns);
        const double cellHeight = area.height() / static_cast<double>(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            // Row 0 is the lowest: with three rows it starts two cell heights down and row 2
            // starts at the top.
            const double top = area.top() + cellHeight * static_cast<double>(rows - 1 - r);
            const std::vector<double>& row = matrix_.values[r];
            // Both limits are needed, because the number of columns comes from the first row and
            // another row may be longer or shorter.
            for (std::size_t c = 0; c < row.size() && c < columns; ++c) {
                // A cell without a finite value stays unpainted and shows the background.
                if (!std::isfinite(row[c])) {
                    continue;
                }
                // With lo 2 and hi 10, a value of 4 gives 0.25. If all values are equal the
                // division would be by zero, so they take the middle of the scale.
                const double t = hi > lo ? (row[c] - lo) / (hi - lo) : 0.5;
                const QRectF cell(area.left() + cellWidth * static_cast<double>(c), top, cellWidth,
                                  cellHeight);
                // One pixel off each side leaves a gap of two between neighbouring cells.
                painter.fillRect(cell.adjusted(1, 1, -1, -1), colour(PlotChart::heatColor(t)));
            }
        }
        painter.setPen(text);
        for (std::size_t i = 0; i < rowNames_.size(); ++i) {
            // The band is 4 pixels wider than the longest name and starts 8 further left than its
            // width, so right-aligned names end 4 pixels before the grid. Index i counts from the
            // top here, matching the reversed rowNames_.
            const QRectF band(area.left() - rowWidth - 8, area.top() + cellHeight * static_cast<double>(i),
                              rowWidth + 4, cellHeight);
            painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter, qt(rowNames_[i]));
        }
        for (std::size_t c = 0; c < columns; ++c) {
            const QRectF band(area.left() + cellWidth * static_cast<double>(c), area.bottom() + 4, cellWidth,
                              line);
            painter.drawText(band, Qt::AlignHCenter | Qt::AlignTop, qt(columnNames_[c]));
        }
    }
    painter.setPen(text);
    if (xlabel_) {
        painter.drawText(QRectF(area.left(), area.bottom() + line + 8, area.width(), line), Qt::AlignCenter,
                         qt(*xlabel_));
    }
    if (ylabel_) {
        painter.save();
        // The origin moves to the middle of the title's strip and the axes turn, so the text reads
        // upwards. Its rectangle is centred on the origin with the grid's height as its width. The
        // restore afterwards keeps the turn from affecting the colour scale.
        painter.translate(4 + line / 2, area.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-area.height() / 2, -line / 2, area.height(), line), Qt::AlignCenter,
                         qt(*ylabel_));
        painter.restore();
    }
    // The rectangle is still null if the legend is off or no finite value was found.
    if (!scale.isNull()) {
        // Low to high runs upwards on a scale at the side and from left to right on one in a band.
        QLinearGradient gradient(side ? scale.bottomLeft() : scale.topLeft(),
                                 side ? scale.topLeft() : scale.topRight());
        gradient.setColorAt(0, colour(PlotChart::heatColor(0)));
        gradient.setColorAt(0.5, colour(PlotChart::heatColor(0.5)));
        gradient.setColorAt(1, colour(PlotChart::heatColor(1)));
        painter.fillRect(scale, gradient);
        painter.setPen(secondary);
        const QString low = qt(PlotChart::formatG(lo));
        const QString high = qt(PlotChart::formatG(hi));
        if (side) {
            // Text drawn at a point sits on its baseline there, so the ascent is added to bring
            // the top of the high label level with the top of the scale.
            painter.drawText(QPointF(scale.right() + 4, scale.top() + metrics.ascent()), high);
            painter.drawText(QPointF(scale.right() + 4, scale.bottom()), low);
        } else {
            const double y =
                topBand ? scale.bottom() + 2 + metrics.ascent() : scale.bottom() + 2 + metrics.ascent();
            painter.drawText(QPointF(scale.left(), y), low);
            painter.drawText(QPointF(scale.right() - metrics.horizontalAdvance(high), y), high);
        }
    }
}

// --- radar ---

RadarChart::RadarChart(TablePlot::Radar radar, QWidget* parent) : QWidget(parent), radar_(std::move(radar)) {
    setMinimumSize(200, 200);
}

void RadarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    // The legend row below the drawing: a swatch and the series name each.
    QFont caption = font();
    // Two points smaller than the widget's font, but at least 1, since Qt does not accept a size
    // of zero or less.
    caption.setPointSizeF(std::max(1.0, caption.pointSizeF() - 2));
    const QFontMetricsF captionMetrics(caption);
    const double legendHeight = radar_.series.empty() ? 0 : std::max(10.0, captionMetrics.height());
    double legendWidth = 0;
    for (std::size_t k = 0; k < radar_.series.size(); ++k) {
        // A swatch of 16, a gap of 4 and the name, with 16 between entries: names 30 and 40 wide
        // give 50 + 76 = 126. The steps of x in the drawing loop at the end must match these
        // numbers, or the row is no longer centred.
        legendWidth += (k ? 16 : 0) + 16 + 4 + captionMetrics.horizontalAdvance(qt(radar_.series[k]));
    }
    const double canvasHeight = std::max(0.0, height() - legendHeight - (legendHeight > 0 ? 8 : 0));
    // The drawing is the largest square that fits above the legend, centred in that space.
    const double side = std::min<double>(width(), canvasHeight);
    const QRectF canvas((width() - side) / 2, (canvasHeight - side) / 2, side, side);

    const auto n = static_cast<std::int64_t>(radar_.axes.size());
    if (n > 0 && side > 0) {
        const PlotChart::Point centre{canvas.center().x(), canvas.center().y()};
        // The outer ring stays well inside the square to leave room for the names, which are
        // placed at 1.2 times the radius: a side of 280 gives a radius of 100.
        const double rho = side / 2 / 1.4;
        // The point on axis k at fraction f of the radius, 1 being the outer ring; tick labels
        // pass a further offset as s.
        const auto point = [&](std::int64_t k, double f, double s = 0) {
            return at(PlotChart::radarPoint(centre, rho, k, n, f, s));
        };
        if (radar_.ticks > 0) {
            QPen ring(secondary, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            ring.setMiterLimit(10);
            ring.setDashPattern({6, 6}); // lengths in pen widths: 3 on, 3 off
            QFont tickFont = font();
            tickFont.setPointSizeF(8);
            for (std::int64_t l = 1; l <= radar_.ticks; ++l) {
                // Four ticks give rings at 0.25, 0.5, 0.75 and 1; none is drawn for the low end at
                // the centre.
                const double f = static_cast<double>(l) / static_cast<double>(radar_.ticks);
                QPainterPath path(point(0, f));
                for (std::int64_t k = 1; k < n; ++k)
                    path.lineTo(point(k, f));
                path.closeSubpath();
                painter.strokePath(path, ring);
                painter.setFont(tickFont);
                painter.setPen(secondary);
                for (std::int64_t k = 0; k < n; ++k) {
                    // With shared ticks the labels on all axes are worked out from the first axis.
                    const TablePlot::Radar::Axis& a =
                        radar_.axes[static_cast<std::size_t>(radar_.sharedTicks ? 0 : k)];
                    // On an axis from 10 to 50 with four ticks, the first ring is labelled 20.
                    const QString label =
                        qt(PlotChart::formatG(a.low + (a.high - a.low) * static_cast<double>(l) /
                                                          static_cast<double>(radar_.ticks)));
                    const QPointF p = point(k, f, 0.1);
                    painter.drawText(QRectF(p.x() - 40, p.y() - 10, 80, 20), Qt::AlignCenter, label);
                }
            }
            // The axis names below use the widget's own font again.
            painter.setFont(font());
        }
        // Also replaces the secondary colour that the tick labels left in the painter.
        painter.setPen(QPen(primary, 1));
        for (std::int64_t k = 0; k < n; ++k) {
            painter.drawLine(point(0, 0), point(k, 1.1));
            const QPointF p = point(k, 1.2);
            painter.drawText(QRectF(p.x() - 80, p.y() - 12, 160, 24), Qt::AlignCenter,
                             qt(radar_.axes[static_cast<std::size_t>(k)].label));
        }
        for (std::size_t s = 0; s < radar_.series.size(); ++s) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            bool started = false;
            for (std::int64_t k = 0; k < n; ++k) {
                const TablePlot::Radar::Axis& axis = radar_.axes[static_cast<std::size_t>(k)];
                // An axis without a value for this series, or one whose ends meet and would mean
                // dividing by zero, is passed over, and the outline joins its neighbours directly.
                if (s >= axis.values.size() || axis.low == axis.high) {
                    continue;
                }
                // A value of 20 on an axis from 10 to 50 lies at 0.25 of the radius.
                const QPointF p = point(k, (axis.values[s] - axis.low) / (axis.high - axis.low));
                // The path starts at the first axis that was not passed over, which need not be
                // axis 0.
                if (started) {
                    path.lineTo(p);
                } else {
                    path.moveTo(p);
                    started = true;
                }
            }
            if (!started) {
                continue;
            }
            path.closeSubpath();
            const PlotChart::Rgb rgb = PlotChart::radarColor(static_cast<std::int64_t>(s));
            // The fill is faint so that series lying beneath remain visible; the outline is
            // opaque.
            painter.fillPath(path, colour(rgb, 0.2));
            painter.strokePath(path, QPen(colour(rgb), 1.5));
        }
    }

    if (legendHeight > 0) {
        painter.setFont(caption);
        double x = (width() - legendWidth) / 2;
        const double y = height() - legendHeight;
        for (std::size_t k = 0; k < radar_.series.size(); ++k) {
            // The index picks the same colour as for the series' outline, so the swatch matches it
            // even if that series had no axis to be drawn on.
            painter.fillRect(QRectF(x, y + (legendHeight - 10) / 2, 16, 10),
                             colour(PlotChart::radarColor(static_cast<std::int64_t>(k)), 0.4));
            x += 16 + 4;
            const QString name = qt(radar_.series[k]);
            painter.setPen(primary);
            painter.drawText(QRectF(x, y, captionMetrics.horizontalAdvance(name) + 1, legendHeight),
                             Qt::AlignVCenter, name);
            x += captionMetrics.horizontalAdvance(name) + 16;
        }
    }
}

// --- wireframe ---

WireframeChart::WireframeChart(std::vector<std::vector<double>> values, QWidget* parent)
    : QWidget(parent), values_(std::move(values)) {
    setMinimumSize(200, 150);
}

void WireframeChart::paintEvent(QPaintEvent*) {
    // Computed anew for the current size at each paint.
    const PlotChart::Wireframe drawing = PlotChart::wireframe(values_, width(), height());
    if (drawing.lines.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    for (const std::vector<PlotChart::Point>& line : drawing.lines) {
        // moveTo starts a separate subpath for each line, so that all of them are stroked in one
        // go without strokes joining one to the next. Each line must hold at least one point.
        surface.moveTo(at(line.front()));
        for (std::size_t i = 1; i < line.size(); ++i)
            surface.lineTo(at(line[i]));
    }
    painter.strokePath(surface, QPen(palette().color(QPalette::Highlight), 1.5));
    // Stroked after the surface, so it lies on top. The path is not closed here: it ends at the
    // last point it was given.
    QPainterPath frame(at(drawing.frame.front()));
    for (std::size_t i = 1; i < drawing.frame.size(); ++i)
        frame.lineTo(at(drawing.frame[i]));
    painter.strokePath(frame, QPen(palette().color(QPalette::PlaceholderText), 0.5));
}

} // namespace quivane
