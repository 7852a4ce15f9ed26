#pragma once

#include <QWidget>

#include "OrgCore/Plots/TablePlot.h"

namespace quivane {

// A 3d plot's surface on Qt's 3D surface graph, sampled from the bilinear
// height over its grid; it needs OpenGL.
QWidget* surfaceChart(const TablePlot::Plot& plot, QWidget* parent);

} // namespace quivane
