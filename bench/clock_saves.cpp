// The window's clock over a workspace of 2,000 agenda files of 50 KB: the
// main thread's part of an autosave of one open file after a keystroke (the
// write, and the clock's look for clocks started or stopped in it). Work the
// session hands to its worker is timed apart and left out. The window's
// target is no stall over 100 ms; the look at the saved file must not grow
// with the number of agenda files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QApplication>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::NoTexts;

void autosave(benchmark::State& state) {
    static char name[] = "bench_clock_saves";
    bench::application(name);
    const int fileCount = static_cast<int>(state.range(0));
    const fs::path root = fs::temp_directory_path() / ("quivane-bench-clock-saves-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "notes");
    fs::create_directories(root / "config");
    ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
    ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
    {
        bench::OrgCorpus corpus;
        for (int i = 0; i < fileCount; ++i)
            std::ofstream(root / "notes" / ("note-" + std::to_string(i) + ".org"), std::ios::binary)
                << "* File " << i << "\n"
                << corpus.generate(50'000);
    }
    const std::u16string path = utf8ToUtf16((root / "notes" / "note-0.org").string());

    SettingsStore settings;
    NoTexts buffers;
    AppCommands hub;
    auto workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{}, std::make_shared<InlineExecutor>());
    auto workers = std::make_shared<bench::TimedExecutor>();
    SessionAdapter session(std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                                             std::make_shared<FileRecoveryStore>(root / "recovery", 20),
                                                             std::make_shared<VirtualScheduler>()));
    session.session().setExecutor(workers);
    ClockModel clock(root / "clock.json", settings);
    auto controller = std::make_unique<MainController>(workspace.get(), session, hub, settings, buffers,
                                                       MainController::Platform{});
    controller->setClock(&clock);
    workspace->addRoot((root / "notes").string());
    if (static_cast<int>(workspace->files().size()) < fileCount) {
        state.SkipWithError("the workspace did not list every file");
        return;
    }
    DocumentSession& document = session.session();
    document.open(path);
    auto buffer = std::make_shared<StateBuffer>(*document.copy(path));
    document.attach(buffer, path);

    double worst = 0;
    for (auto _ : state) {
        buffer->update([](DocumentState& s) {
            const auto end = static_cast<std::int64_t>(s.text().size());
            s.apply({TextEdit{{end, end}, u"x"}}, s.revision());
        });
        document.bufferChanged(path);
        const auto worker = workers->worker;
        const auto start = Clock::now();
        document.save(path);
        QApplication::processEvents();
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - start - (workers->worker - worker)).count();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst;
    controller.reset();
    workspace.reset();
    fs::remove_all(root);
}

} // namespace

BENCHMARK(autosave)->Arg(2000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
