#include "OrgPrograms/Gnuplot.h"

#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/ChildProcess.h"

namespace quivane {

std::optional<std::string> PlotOutput::gnuplot(const ProgramEnvironment& env) {
    const auto childEnvironment = BabelRunner::environment(env);
    auto path = childEnvironment.find("PATH");
    const std::string value = path != childEnvironment.end() ? path->second : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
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
                                   const std::string& gnuplot, const ProgramEnvironment& env, std::stop_token stop,
                                   std::chrono::duration<double> limit) {
    const std::string folder = makeWorkFolder("quivane-plot-");
    const std::string output = files.outputFile.value_or(folder + "/plot.png");
    const std::string dataFile = folder + "/data.tsv";
    const std::string setupFile = folder + "/setup.gp";
    const std::string scriptFile = folder + "/plot.gp";
    writeFileAtomically(dataFile, files.data);
    if (files.setup) writeFileAtomically(setupFile, *files.setup);
    writeFileAtomically(scriptFile, files.script(dataFile, output, setupFile));

    SpawnOptions options;
    options.argv = {gnuplot, scriptFile};
    options.environment = env.base;
    options.directory = directory.value_or("");
    // A "pause" in a script must not wait on the application's terminal.
    options.input = Stream::null();
    options.output = Stream::null();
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
        child.stopGroup();
        throw;
    }
    if (!status) {
        child.stopGroup();
        throw Failure("gnuplot took too long and was stopped.");
    }
    child.killLeftovers();
    if (*status == 0) return output;
    std::u16string errors = utf8ToUtf16(drained.error);
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!errors.empty() && space(errors.back())) errors.pop_back();
    std::size_t first = 0;
    while (first < errors.size() && space(errors[first])) ++first;
    throw Failure("gnuplot: " + utf16ToUtf8(errors.substr(first)));
}

} // namespace quivane
