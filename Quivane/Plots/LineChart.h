#pragma once

#include <QChartView>

#include "OrgApp/Plots/PlotChartRules.h"

namespace quivane {

// A table plot's line chart on Qt Charts: lines, points, lines with points,
// steps, and bars (impulses, boxes, histograms). Bars at numbers or dates are
// painted by a layer over the plot area, since Qt's bars stand only on
// categories; legends in a corner are detached and placed on every resize.
class LineChart : public QChartView {
    Q_OBJECT
  public:
    LineChart(const TablePlot::Plot& plot, const TablePlot::Settings& settings, QWidget* parent = nullptr);

    const PlotChart::Lines& data() const { return data_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeLegend();

    PlotChart::Lines data_;
};

} // namespace quivane
