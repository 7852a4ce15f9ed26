/*
 * Turns a plot's matrix into a 3D surface widget. The matrix is resampled onto a fixed grid of
 * interpolated heights, whatever its own size, and given to a Q3DSurface. That graph is a window
 * rather than a widget, so it is wrapped in a container, and an event filter on it passes a few
 * keys back to the window around the container.
 */
#include "Quivane/Plots/SurfaceChart.h"

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>

#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>

#include "OrgApp/Plots/PlotChartRules.h"

namespace quivane {

namespace {

// The graph is a window of its own that takes the keyboard once clicked;
// Return, Enter and Escape still reach the widgets around it (a sheet's
// default button, its cancel).
class KeysToContainer : public QObject {
  public:
    // As the container's child, the filter is deleted together with the widget it points to.
    KeysToContainer(QWidget* container) : QObject(container), container_(container) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
                // sendEvent delivers before it returns, so a copy on the stack is enough.
                // Returning true then keeps the graph from handling the key as well. Releases are
                // passed on like presses, so the receiver sees both halves.
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(container_->window(), &copy);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* container_;
};

} // namespace

QWidget* surfaceChart(const TablePlot::Plot& plot, QWidget* parent) {
    const std::vector<std::vector<double>> values = TablePlot::matrix(plot).values;
    const auto rows = static_cast<double>(std::max<std::size_t>(values.size(), 1));
    // The first row gives the column count; an empty matrix or an empty first row counts as one
    // column.
    const auto columns =
        static_cast<double>(std::max<std::size_t>(values.empty() ? 1 : values.front().size(), 1));
    // A single row or column would give an axis from 1 to 1, with no length, so the end is at
    // least 2.
    const double xEnd = std::max(columns, 2.0);
    const double zEnd = std::max(rows, 2.0);

    auto* graph = new Q3DSurface;
    graph->axisX()->setTitle(QStringLiteral("Column"));
    graph->axisY()->setTitle(QStringLiteral("Value"));
    graph->axisZ()->setTitle(QStringLiteral("Row"));
    for (QValue3DAxis* axis : {graph->axisX(), graph->axisY(), graph->axisZ()})
        axis->setTitleVisible(true);
    // Only the column and row axes get a fixed range; the value axis is left to fit itself to the
    // data.
    graph->axisX()->setRange(1, static_cast<float>(xEnd));
    graph->axisZ()->setRange(1, static_cast<float>(zEnd));

    // A fixed sampling of the height function over the two ranges.
    constexpr int samples = 40;
    auto* data = new QSurfaceDataArray;
    data->reserve(samples);
    for (int j = 0; j < samples; ++j) {
        // Dividing by samples - 1 reaches both ends: with zEnd 5, j = 0 gives 1 and j = 39 gives 1
        // + 4 * 39 / 39 = 5.
        const double z = 1 + (zEnd - 1) * j / (samples - 1);
        auto* row = new QSurfaceDataRow(samples);
        for (int i = 0; i < samples; ++i) {
            const double x = 1 + (xEnd - 1) * i / (samples - 1);
            (*row)[i].setPosition(QVector3D(static_cast<float>(x),
                                            static_cast<float>(PlotChart::interpolate(values, x, z)),
                                            static_cast<float>(z)));
        }
        *data << row;
    }
    auto* series = new QSurface3DSeries;
    // The proxy takes over the array with its rows, and the graph takes over the series, so
    // nothing is deleted here.
    series->dataProxy()->resetArray(data);
    series->setDrawMode(QSurface3DSeries::DrawSurfaceAndWireframe);
    graph->addSeries(series);

    // The container owns the graph from here on, and the parent, if there is one, owns the
    // container.
    QWidget* container = QWidget::createWindowContainer(graph, parent);
    container->setMinimumSize(300, 240);
    container->setFocusPolicy(Qt::NoFocus);
    graph->installEventFilter(new KeysToContainer(container));
    return container;
}

} // namespace quivane
