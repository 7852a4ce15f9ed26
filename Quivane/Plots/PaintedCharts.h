#pragma once

// The charts Qt Charts has no form for, painted by us: the heat map of grid
// and mapped 3d plots, the radar chart, and the still wireframe of a 3d
// surface.

#include <QWidget>

#include "OrgApp/Plots/PlotChartRules.h"

namespace quivane {

class HeatMapChart : public QWidget {
    Q_OBJECT
  public:
    HeatMapChart(const TablePlot::Plot& plot, const TablePlot::Settings& settings, QWidget* parent = nullptr);

    // Row names from the top down: the last data row first.
    const std::vector<std::u16string>& rowNames() const { return rowNames_; }
    const std::vector<std::u16string>& columnNames() const { return columnNames_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TablePlot::Matrix matrix_;
    std::vector<std::u16string> rowNames_;
    std::vector<std::u16string> columnNames_;
    std::optional<std::u16string> xlabel_;
    std::optional<std::u16string> ylabel_;
    bool legend_ = true;
    PlotChart::LegendPosition legendPosition_ = PlotChart::LegendPosition::automatic;
};

class RadarChart : public QWidget {
    Q_OBJECT
  public:
    explicit RadarChart(TablePlot::Radar radar, QWidget* parent = nullptr);
    const TablePlot::Radar& radar() const { return radar_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TablePlot::Radar radar_;
};

class WireframeChart : public QWidget {
    Q_OBJECT
  public:
    explicit WireframeChart(std::vector<std::vector<double>> values, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::vector<double>> values_;
};

} // namespace quivane
