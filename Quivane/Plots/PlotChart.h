#pragma once

#include <memory>

#include <QWidget>

#include "OrgApp/Plots/PlotChartRules.h"

namespace quivane {

// A table plot drawn by the program itself: its title above the chart its
// type asks for. `still` when it is drawn into an image file, where a 3d
// surface is a wireframe; on screen the surface is Qt's 3D surface where
// OpenGL works, else the wireframe too.
class PlotChartView : public QWidget {
    Q_OBJECT
  public:
    PlotChartView(std::shared_ptr<const TablePlot::Plot> plot, bool still, QWidget* parent = nullptr);

    PlotChart::Kind kind() const { return kind_; }
    // The widget drawing the chart; none for a radar plot that can't be drawn.
    QWidget* chart() const { return chart_; }

    // Whether an OpenGL context can be made here, asked once.
    static bool openGLWorks();

  private:
    std::shared_ptr<const TablePlot::Plot> plot_;
    PlotChart::Kind kind_;
    QWidget* chart_ = nullptr;
};

} // namespace quivane
