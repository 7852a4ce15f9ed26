/*
 * Builds the widget that shows one table plot: an optional title label above one chart widget, all
 * made in the constructor. The kind is decided first, from the plot and the still flag, and then
 * picks the chart class. PlotOutput::write renders this same view into its PDF and bitmap files,
 * so a change to the layout here shows there too.
 */
#include "Quivane/Plots/PlotChart.h"

#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include "Quivane/Plots/LineChart.h"
#include "Quivane/Plots/PaintedCharts.h"
#include "Quivane/Plots/PlotWriter.h"
#include "Quivane/Plots/SurfaceChart.h"

namespace quivane {

bool PlotChartView::openGLWorks() {
    // Filled by the first call and kept for the life of the process.
    static const bool works = [] {
        QOpenGLContext context;
        if (!context.create()) {
            return false;
        }
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        // A context that was created may still fail to become current, so that is tried too.
        const bool current = surface.isValid() && context.makeCurrent(&surface);
        if (current) {
            context.doneCurrent();
        }
        return current;
    }();
    return works;
}

// Members initialise in the order they are declared: plot_ takes the pointer before kind_ reads
// through it, so plot_ must stay declared first. The pointer must not be null.
PlotChartView::PlotChartView(std::shared_ptr<const TablePlot::Plot> plot, bool still, QWidget* parent)
    : QWidget(parent), plot_(std::move(plot)), kind_(PlotChart::kind(*plot_, still)) {
    // A still image is light whatever the desktop's colours; the charts
    // below take their colours from this palette.
    if (still) {
        setPalette(PlotOutput::stillPalette());
        setAutoFillBackground(true);
    }
    const TablePlot::Settings settings = TablePlot::settings(*plot_);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    if (settings.title) {
        auto* title = new QLabel(QString::fromStdU16String(*settings.title), this);
        title->setObjectName(QStringLiteral("plotTitle"));
        // Plain text keeps a title such as "<b>x</b>" from being read as markup.
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        QFont headline = title->font();
        headline.setBold(true);
        headline.setPointSizeF(headline.pointSizeF() + 1);
        title->setFont(headline);
        layout->addWidget(title);
    }
    switch (kind_) {
    case PlotChart::Kind::lines:
        chart_ = new LineChart(*plot_, settings, this);
        break;
    case PlotChart::Kind::heatMap:
        chart_ = new HeatMapChart(*plot_, settings, this);
        break;
    case PlotChart::Kind::surface:
        chart_ = openGLWorks() ? surfaceChart(*plot_, this)
                               : new WireframeChart(TablePlot::matrix(*plot_).values, this);
        break;
    case PlotChart::Kind::wireframe:
        chart_ = new WireframeChart(TablePlot::matrix(*plot_).values, this);
        break;
    case PlotChart::Kind::radar:
        chart_ = new RadarChart(TablePlot::radar(*plot_), this);
        break;
    // chart_ stays null here, and the stretch below keeps a title at the top.
    case PlotChart::Kind::none:
        break;
    }
    if (chart_) {
        chart_->setObjectName(QStringLiteral("plotChart"));
        layout->addWidget(chart_, 1);
    } else {
        layout->addStretch(1);
    }
}

} // namespace quivane
