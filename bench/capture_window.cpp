// Capturing through the program's models: one capture into a 10 MB target
// file that is not open (read, placed, saved at once; target under 300 ms),
// and the capture window from "app.capture" to shown on the template list
// (target under 150 ms), offscreen.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QApplication>

#include "OrgApp/Capture/SessionCapture.h"
#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    static char name[] = "bench_capture_window";
    return bench::application(name);
}

struct Models {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-capture-" + std::to_string(::getpid()));
    SettingsStore settings;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<ClockModel> clock;
    AppCommands commands;

    Models() {
        application();
        fs::create_directories(root / "W");
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        clock = std::make_unique<ClockModel>(root / "clock.json", settings);
    }
    ~Models() {
        std::error_code error;
        fs::remove_all(root, error);
    }
};

Models& models() {
    static Models* m = new Models;
    return *m;
}

// What a person waits for between Ctrl+Return and the entry being filed: the
// window read the target when its template was chosen, while the person
// typed, and another program changed the file before each capture, so the
// session's own copy of the last write never serves. `cold_ms` is a capture
// with no such read first.
void captureIntoClosedFile(benchmark::State& state) {
    Models& m = models();
    const fs::path file = m.root / "W" / "big.org";
    const std::string corpus = bench::OrgCorpus(0x5eed).generate(static_cast<std::size_t>(state.range(0)));
    int round = 0;
    const auto rewrite = [&] {
        std::ofstream out(file, std::ios::binary);
        out << corpus << "\n* Inbox\n# round " << ++round << "\n";
    };
    const std::u16string path = utf8ToUtf16(file.string());
    const std::u16string root = utf8ToUtf16((m.root / "W").string());
    const CaptureTemplate capture(u"t", u"Todo", CaptureTemplate::Kind::entry,
                                  CaptureTemplate::Target::Headline{u"big.org", u"Inbox"}, u"");
    const Instant now = std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
    const auto captureOnce = [&] {
        const auto start = Clock::now();
        auto placed = SessionCapture::capture(*m.session, u"* TODO Buy milk\n", capture,
                                              SessionCapture::Filing{root, std::nullopt, now, {root}, false});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!std::holds_alternative<SessionCapture::Placed>(placed)) state.SkipWithError("the capture failed");
        return seconds;
    };
    rewrite();
    const double cold = captureOnce();
    for (auto _ : state) {
        rewrite();
        benchmark::DoNotOptimize(m.session->copy(path));
        state.SetIterationTime(captureOnce());
    }
    state.counters["cold_ms"] = cold * 1000;
}

void windowShows(benchmark::State& state) {
    Models& m = models();
    CaptureView::Environment environment;
    environment.workspace = m.workspace.get();
    environment.session = m.session.get();
    environment.commands = &m.commands;
    environment.clock = m.clock.get();
    environment.settings = &m.settings;
    std::unique_ptr<CaptureWindow> window;
    double first = -1;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The first pass builds the window as the first "app.capture" does.
        if (!window) window = std::make_unique<CaptureWindow>(environment);
        window->present();
        QApplication::processEvents();
        const auto shown = Clock::now();
        const double seconds = std::chrono::duration<double>(shown - start).count();
        if (first < 0) first = seconds;
        state.SetIterationTime(seconds);
        window->hide();
        QApplication::processEvents();
    }
    state.counters["first_ms"] = first * 1000;
}

} // namespace

BENCHMARK(captureIntoClosedFile)->Arg(10'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(windowShows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
