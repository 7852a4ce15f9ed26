// Reading an Emacs configuration for the import: a 10,000-line init.el with
// 2,000 assignments, 500 map! bindings and 100 capture templates, read from
// disk, parsed and walked; then the whole import built from it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "OrgApp/Import/EmacsImport.h"

namespace {

using namespace quivane;
namespace fs = std::filesystem;

// Returns the same text on every call. Each call of the lambda appends one line and counts it, and
// this holds only while no argument contains a real newline: the \\n in the templates is a
// backslash and an n.
std::string initText() {
    std::string text;
    int lines = 0;
    auto line = [&](const std::string& s) {
        text += s + "\n";
        ++lines;
    };
    line("(doom! :editor evil :lang org)");
    // The four forms take turns, 500 of each. The third sets two variables in one setq, and the
    // fourth adds a comment line, so this loop writes 2,500 lines.
    for (int i = 0; i < 2000; ++i) {
        if (i % 4 == 0)
            line("(setq org-directory \"~/org/" + std::to_string(i) + "\")");
        else if (i % 4 == 1)
            line("(setq my-var-" + std::to_string(i) + " (concat org-directory \"/f.org\"))");
        else if (i % 4 == 2)
            line("(after! org (setq org-log-done 'time org-agenda-span " + std::to_string(i) + "))");
        else {
            line(";; a comment line between settings");
            line("(setq fill-column " + std::to_string(i % 120) + ")");
        }
    }
    for (int group = 0; group < 50; ++group) {
        line("(map! :leader");
        line("      (:prefix (\"g" + std::to_string(group) + "\")");
        // Keys run from 'a' (k = 0) to 'j' (k = 9), so no key repeats within a prefix group.
        for (int k = 0; k < 10; ++k)
            line("       :desc \"Thing\" \"" + std::string(1, static_cast<char>('a' + k)) +
                 "\" #'org-agenda");
        line("      ))");
    }
    line("(setq org-capture-templates");
    line("      '(");
    for (int i = 0; i < 100; ++i) {
        line("        (\"t" + std::to_string(i) + "\" \"Template " + std::to_string(i) + "\" entry");
        line("         (file+headline \"~/org/inbox.org\" \"Tasks\")");
        line("         \"* TODO %?\\n  %i\\n  %a\" :prepend t :empty-lines 1)");
    }
    line("        ))");
    // The forms above come to 3,454 lines, so 6,546 comments are added here. Further forms use up
    // padding, not file length, until they pass 10,000 lines.
    while (lines < 10000)
        line(";; padding so the file has the size of a long-lived configuration");
    return text;
}

// The static's initializer writes the file on the first call, and later calls return the same
// path, so both benchmarks read one file.
const fs::path& initFile() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "quivane-bench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        const fs::path folder = mkdtemp(pattern.data());
        const fs::path file = folder / "init.el";
        // The temporary stream is flushed and closed at the end of this statement, before a reader
        // gets the path.
        std::ofstream(file) << initText();
        return file;
    }();
    return path;
}

void ReadAndScanInit(benchmark::State& state) {
    // Fetched before the loop, so generating the file isn't timed.
    const auto& file = initFile();
    std::size_t found = 0;
    for (auto _ : state) {
        auto reading = EmacsImport::read({file}, std::vector<fs::path>{});
        found = reading.scanner.assignments.size() + reading.scanner.bindings.size();
        benchmark::DoNotOptimize(reading);
    }
    state.SetLabel(std::to_string(found) + " assignments and bindings");
}
BENCHMARK(ReadAndScanInit)->Unit(benchmark::kMillisecond);

// The whole import as the settings window gets it: the scan with every
// variable converted and the groups of the list, on a worker thread as the
// program runs it.
void BuildImportOffTheMainThread(benchmark::State& state) {
    const auto& file = initFile();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::thread worker([&] {
            const auto result = EmacsImport::scan({file}, std::vector<fs::path>{});
            rows = result.items.size() + result.unsupported.size() + result.groups(true).size();
        });
        // Joining inside the loop makes the captured references and the later read of rows valid.
        worker.join();
    }
    state.SetLabel(std::to_string(rows) + " items, notes and groups");
}
BENCHMARK(BuildImportOffTheMainThread)->Unit(benchmark::kMillisecond);

} // namespace
