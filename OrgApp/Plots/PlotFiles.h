#pragma once

// What the program's own charts can draw and where their image files may be
// written, before anything is drawn: the refusals, the note about settings
// the charts don't follow, the image format a file name asks for and
// whether replacing an existing file needs a yes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Plots/TablePlot.h"
#include "OrgPrograms/Gnuplot.h"

namespace quivane::PlotOutput {

inline constexpr std::int64_t maximumRadarTicks = 1000;

// Throws Failure when the plot can't be drawn without gnuplot: a radar plot
// the model refuses or with more than 1000 rings, a 2d plot whose log axes
// can't be drawn.
void check(const TablePlot::Plot& plot);

// "Not followed without gnuplot: " and the settings the charts ignore; none
// when they follow all of them.
std::optional<std::u16string> note(const TablePlot::Plot& plot);

enum class Format { png, jpeg, pdf, svg };

// The format a file's extension asks for, compared in lower case; no
// extension is PNG. Throws Failure naming the extension as written for any
// other.
Format format(const std::string& file);

// The image format of a file's first bytes, when they are one of ours.
std::optional<Format> sniff(std::string_view bytes);

// A plot may name any file; writing over one waits for a yes unless it holds
// an image of the same format or lies inside the document's folder or a
// workspace root. An absent file never asks. Without a format (a picture
// only gnuplot writes) the kind of the file is not asked. The kind is told
// from the file's first bytes, read as every outside file is (a named pipe
// never waits for a writer); what is there but could not be read asks, and
// `unread` says why, with the file's name as the subject ("out.png is not a
// regular file").
struct Replacing {
    bool asks = false;
    std::optional<std::string> unread;
};
Replacing asksBeforeReplacing(const std::string& file, std::optional<Format> format,
                              const std::optional<std::string>& documentFolder,
                              const std::vector<std::string>& roots);

} // namespace quivane::PlotOutput
