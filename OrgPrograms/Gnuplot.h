#pragma once

// Drawing a table plot with an installed gnuplot: the plot's data and script
// go into a private work folder, gnuplot runs the script, and the image file
// comes back. The work folder stays, since the default image lives in it.

#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/UserError.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quivane::PlotOutput {

class Failure : public UserError {
  public:
    explicit Failure(const std::string& description) : UserError(description) {}
};

// The first executable "gnuplot" on the children's search path, or nothing.
std::optional<std::string> gnuplot(const ProgramEnvironment& env);

// What the plot model hands over: the data text, the radar setup script when
// the plot needs one, and the script for given data, output and setup paths.
struct PlotFiles {
    std::string data;
    std::optional<std::string> setup;
    std::function<std::string(const std::string& dataFile, const std::string& outputFile,
                              const std::string& setupFile)>
        script;
    // The plot's own output file; nothing draws into "plot.png" of the work folder.
    std::optional<std::string> outputFile;
};

inline constexpr std::chrono::seconds gnuplotLimit{60};

// Runs gnuplot on the files; returns the image file's path. Throws Failure
// ("gnuplot: " and its error output, or the time limit), SpawnError, Cancelled.
std::string runGnuplot(const PlotFiles& files, const std::optional<std::string>& directory,
                       const std::string& gnuplot, const ProgramEnvironment& env, std::stop_token stop = {},
                       std::chrono::duration<double> limit = gnuplotLimit);

// The plot's own image file: its file option with a leading "~" expanded,
// taken as it is when absolute, else in the document's folder (the home
// folder for a document without one). Nothing without a file option.
std::optional<std::string> file(const TablePlot::Options& options,
                                const std::optional<std::string>& directory, const std::string& home);

// The files of a table plot: grid data or the tab-separated data, the radar
// setup, and the generated script; with a script option the generated preface
// followed by the user's script file, "$datafile" in it naming the data file.
// Throws the plot model's failures and "Can't read " for a script file that
// can't be read.
PlotFiles plotFiles(const TablePlot::Plot& plot, const std::optional<std::string>& directory,
                    const std::string& home);

// Draws a table plot with gnuplot and returns the image file. The set:,
// line:, with: and script: options are gnuplot code (TablePlot::trustText):
// a plot that carries any of them runs only when the user trusts the
// document's file, as for its code blocks.
std::string drawPlot(const TablePlot::Plot& plot, const std::optional<std::string>& directory, bool trusted,
                     const std::string& gnuplot, const ProgramEnvironment& env, std::stop_token stop = {},
                     std::chrono::duration<double> limit = gnuplotLimit);

} // namespace quivane::PlotOutput
