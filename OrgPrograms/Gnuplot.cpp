/*
 * Turns a table plot into an image by running gnuplot on generated files. drawPlot applies the
 * trust check, plotFiles then computes the data text, any radar setup and a function that builds
 * the script, and runGnuplot writes these into a new work folder and runs the program there. The
 * script is a function because the paths it names are known only once that folder exists. A
 * returned path means that gnuplot exited with status 0; anything else ends in an exception.
 */
#include "OrgPrograms/Gnuplot.h"

#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/ChildProcess.h"

namespace quivane {

// Walks the PATH that BabelRunner::environment builds, so a gnuplot in one of the added search
// folders is found even when the inherited PATH lacks that folder.
std::optional<std::string> PlotOutput::gnuplot(const ProgramEnvironment& env) {
    const auto childEnvironment = BabelRunner::environment(env);
    auto path = childEnvironment.find("PATH");
    const std::string value = path != childEnvironment.end() ? path->second : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // "/a::/b" gives "/a", an empty piece that is skipped, and "/b". After the last piece start is
    // size + 1, which ends the loop.
    while (start <= value.size()) {
        auto end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        if (end > start) {
            const std::string candidate = value.substr(start, end - start) + "/gnuplot";
            if (BabelRunner::isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string PlotOutput::runGnuplot(const PlotFiles& files, const std::optional<std::string>& directory,
                                   const std::string& gnuplot, const ProgramEnvironment& env,
                                   std::stop_token stop, std::chrono::duration<double> limit) {
    const std::string folder = makeWorkFolder("quivane-plot-");
    const std::string output = files.outputFile.value_or(folder + "/plot.png");
    const std::string dataFile = folder + "/data.tsv";
    const std::string setupFile = folder + "/setup.gp";
    const std::string scriptFile = folder + "/plot.gp";
    writeFileAtomically(dataFile, files.data);
    if (files.setup) writeFileAtomically(setupFile, *files.setup);
    // All files must be on disk before the child starts. The setup path is passed even when no
    // setup file was written.
    writeFileAtomically(scriptFile, files.script(dataFile, output, setupFile));

    SpawnOptions options;
    options.argv = {gnuplot, scriptFile};
    options.environment = env.base;
    options.directory = directory.value_or("");
    // A "pause" in a script must not wait on the application's terminal.
    options.input = Stream::null();
    options.output = Stream::null();
    // Error output is the one stream kept, because it becomes the text of the failure below.
    options.error = Stream::pipe();
    ChildProcess child(options);
    Drained drained;
    std::optional<int> status;
    try {
        status = drainUntilExit(child, drained,
                                std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit),
                                stop);
    } catch (const Cancelled&) {
        // The group is stopped before the exception goes on, since the caller gets no handle with
        // which to end it later.
        child.stopGroup();
        throw;
    }
    // No status means that the limit passed before gnuplot ended.
    if (!status) {
        child.stopGroup();
        throw Failure("gnuplot took too long and was stopped.");
    }
    child.killLeftovers();
    if (*status == 0) return output;
    std::u16string errors = utf8ToUtf16(drained.error);
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!errors.empty() && space(errors.back()))
        errors.pop_back();
    // If the error output is nothing but white space, first equals size() and substr gives an
    // empty text, so the message is just "gnuplot: ".
    std::size_t first = 0;
    while (first < errors.size() && space(errors[first]))
        ++first;
    throw Failure("gnuplot: " + utf16ToUtf8(errors.substr(first)));
}

namespace {

// A path from a document: "~" expanded, absolute as it is, else below `base`.
std::optional<std::string> resolved(const std::u16string& written, const std::optional<std::string>& base,
                                    const std::string& home) {
    // The tilde is expanded before the test for "/": with home "/home/u", "~/a.png" becomes
    // "/home/u/a.png" and counts as absolute instead of being joined to the base.
    const std::string path = utf16ToUtf8(OrgPaths::expandingTilde(written, utf8ToUtf16(home)));
    if (!path.empty() && path.front() == '/') return path;
    if (!base) return std::nullopt;
    return *base + "/" + path;
}

} // namespace

std::optional<std::string> PlotOutput::file(const TablePlot::Options& options,
                                            const std::optional<std::string>& directory,
                                            const std::string& home) {
    auto written = options.file();
    if (!written || written->empty()) return std::nullopt;
    // The home folder stands in for a missing directory, so a relative name still resolves here.
    return resolved(*written, directory ? directory : std::optional(home), home);
}

PlotOutput::PlotFiles PlotOutput::plotFiles(const TablePlot::Plot& plot,
                                            const std::optional<std::string>& directory,
                                            const std::string& home) {
    PlotFiles files;
    files.outputFile = file(plot.options, directory, home);
    // A bad terminal name fails before anything is written.
    if (files.outputFile) TablePlot::terminal(plot.options);
    const std::u16string type = plot.options.type();
    std::vector<std::pair<std::int64_t, std::u16string>> yLabels;
    // The grid's labels come from the same call as its data and are kept for the script, which is
    // built later.
    if (type == u"grid") {
        auto grid = TablePlot::gridData(plot);
        files.data = utf16ToUtf8(grid.data);
        yLabels = std::move(grid.yLabels);
    } else {
        files.data = utf16ToUtf8(TablePlot::data(plot));
    }
    const TablePlot::Value* own = plot.options.find(u"script");
    // The radar setup goes with the generated script only; a user's script gets an empty setup
    // path instead.
    if (type == u"radar" && !own) files.setup = utf16ToUtf8(TablePlot::radarSetup(plot));
    std::optional<std::string> userScript;
    if (own) {
        const std::u16string written = own->description();
        // The directory is passed without the home fallback, so a relative script name in a plot
        // without a folder stays unresolved and ends in the failure below, as does a file that
        // can't be read within 16 MiB.
        auto path = resolved(written, directory, home);
        if (path) userScript = readRegularFile(*path, 16 * 1024 * 1024);
        if (!userScript) throw Failure("Can't read " + utf16ToUtf8(written));
    }
    // Captured by value because the function is called after this one has returned, when
    // references to its locals would dangle.
    files.script = [plot, yLabels, userScript](const std::string& dataFile, const std::string& outputFile,
                                               const std::string& setupFile) {
        TablePlot::Plot drawn = plot;
        // Without a file option of its own the plot draws a PNG into the work folder.
        if (!drawn.options.find(u"file"))
            drawn.options.values[u"file"] = TablePlot::Value::string(utf8ToUtf16(outputFile));
        const std::u16string data = utf8ToUtf16(dataFile);
        const std::u16string output = utf8ToUtf16(outputFile);
        if (!userScript)
            return utf16ToUtf8(
                TablePlot::script(drawn, data, output, yLabels, false, utf8ToUtf16(setupFile)));
        // The added newline makes the user's script begin on a line of its own.
        std::string text = utf16ToUtf8(TablePlot::script(drawn, data, output, yLabels, true, u"")) + "\n";
        const std::string& own = *userScript;
        // Searches the user's text and not the result, so an inserted path is not searched again.
        // In "plot $datafile using 1" the hit is at 5, the path replaces nine characters, and the
        // search goes on at 14.
        for (std::size_t at = 0; at < own.size();) {
            const auto hit = own.find("$datafile", at);
            if (hit == std::string::npos) {
                text += own.substr(at);
                break;
            }
            text += own.substr(at, hit - at) + dataFile;
            at = hit + 9;
        }
        return text;
    };
    return files;
}

std::string PlotOutput::drawPlot(const TablePlot::Plot& plot, const std::optional<std::string>& directory,
                                 bool trusted, const std::string& gnuplot, const ProgramEnvironment& env,
                                 std::stop_token stop, std::chrono::duration<double> limit) {
    // Checked before plotFiles, so a refused plot neither reads its script file nor creates a work
    // folder.
    if (!trusted && !TablePlot::trustText(plot.options).empty())
        throw Failure(
            "This plot's set:, line:, with: or script: options are gnuplot code, which runs only in a file "
            "you trust.");
    return runGnuplot(plotFiles(plot, directory, utf16ToUtf8(OrgPaths::home())), directory, gnuplot, env,
                      stop, limit);
}

} // namespace quivane
