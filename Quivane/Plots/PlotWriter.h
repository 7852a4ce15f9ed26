#pragma once

#include <string>

#include <QPalette>

#include "OrgApp/Plots/PlotFiles.h"

namespace quivane::PlotOutput {

// Draws the plot into its image file without gnuplot: SVG from the plot
// model, PDF as one 640 by 480 point page, PNG or JPEG at 1280 by 960
// pixels, always in light colours. The extension and the plot are judged
// before any folder is made. Throws Failure, or the file system's error.
void write(const TablePlot::Plot& plot, const std::string& file);

// The light colours of every still image, whatever the desktop's scheme.
QPalette stillPalette();

} // namespace quivane::PlotOutput
