// The window's export commands on a 5 MB file, as a person runs them: the
// settings read, the document exported and the file written, all inside the
// command (the target is under 500 ms each).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QApplication>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Export/ExportScope.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;

using bench::NoTexts;

struct Window {
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("quivane-bench-export-" + std::to_string(::getpid()));
    SettingsStore settings;
    NoTexts buffers;
    std::unique_ptr<AppCommands> hub;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<SessionAdapter> session;
    std::unique_ptr<MainController> controller;

    Window() {
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
        const fs::path file = root / "corpus.org";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the session opens it.
        std::ofstream(file, std::ios::binary) << bench::withClosedFootnotes(bench::OrgCorpus().generate(5'000'000));
        hub = std::make_unique<AppCommands>();
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        session = std::make_unique<SessionAdapter>(
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(root / "recovery", 20),
                                              std::make_shared<VirtualScheduler>()));
        // Built last, because it is handed the workspace, session, command hub, settings and
        // buffers, and all of them have to outlive it.
        controller = std::make_unique<MainController>(workspace.get(), *session, *hub, settings, buffers,
                                                      MainController::Platform{});
        controller->appear();
        session->open(file.u16string());
    }
    // Takes the objects down in the reverse of the order they were built in, so the controller
    // goes before everything it refers to.
    ~Window() {
        controller.reset();
        session.reset();
        workspace.reset();
        hub.reset();
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program if it left a destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
};

// Makes the application and then the one window the benchmarks share, both on the first call. The
// order matters: the window needs the application, and since the application is never deleted it
// is still there when the static window is destroyed at exit.
Window& window() {
    static int argc = 1;
    static char name[] = "bench_window_export";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    (void)app;
    static Window one;
    return one;
}

// Times the command by its id, then checks the hub's message once after the loop, so it is the
// last export that is verified. For "corpus.html" the message must be "Exported to corpus.html";
// any other text, or no message at all, fails the benchmark.
void exportAs(benchmark::State& state, const char16_t* id, const char* written) {
    Window& w = window();
    for (auto _ : state) {
        w.controller->perform(id);
    }
    // The range constructor widens each char to one UTF-16 unit, which is right for the ASCII
    // names passed here.
    if (w.hub->message() != u"Exported to " + std::u16string(written, written + std::strlen(written))) {
        // Static so that the characters behind the pointer given to SkipWithError stay alive after
        // this function returns.
        static std::string failure;
        failure = QString::fromStdU16String(w.hub->message().value_or(u"")).toStdString();
        state.SkipWithError(failure.c_str());
    }
    // The nominal size asked of the corpus generator, not a measurement.
    state.counters["input_MB"] = 5.0;
}

void BM_WindowExport_Html_5MB(benchmark::State& state) {
    exportAs(state, u"app.export.html", "corpus.html");
}
void BM_WindowExport_Markdown_5MB(benchmark::State& state) {
    exportAs(state, u"app.export.markdown", "corpus.md");
}
void BM_WindowExport_Text_5MB(benchmark::State& state) {
    exportAs(state, u"app.export.text", "corpus.txt");
}

// The parts of one export, for comparison: the exporter alone, and the
// name lookup that parses the document once more.
void BM_MarkdownExporterAlone_5MB(benchmark::State& state) {
    Window& w = window();
    // A copy of the open document's text, made before the loop so that neither the lookup nor the
    // copying is timed.
    const std::u16string text = *w.session->document(*w.session->path())->sharedText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkdownExport::document(text, OrgSettings::defaults(), std::nullopt,
                                                          std::chrono::system_clock::now(), false));
    }
}
void BM_ExportFileName_5MB(benchmark::State& state) {
    Window& w = window();
    // Taken from the same open document as the exporter's benchmark, so the two figures can be set
    // beside each other.
    const std::u16string text = *w.session->document(*w.session->path())->sharedText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExportScope::fileName(text, std::nullopt, OrgSettings::defaults()));
    }
}

} // namespace

// Benchmarks run in the order they are registered, so in a full run this one builds the shared
// window, before its timed loop begins.
BENCHMARK(BM_MarkdownExporterAlone_5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFileName_5MB)->Unit(benchmark::kMillisecond);
// At least two seconds of runs, so that an export of some hundred milliseconds is averaged over
// several iterations.
BENCHMARK(BM_WindowExport_Html_5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowExport_Markdown_5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowExport_Text_5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
