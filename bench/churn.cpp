// Another program churning a workspace folder while the window is open: 5,000
// Org files of 50 KB, about 46 operations a second (rewrites, renames,
// deletions and new files) for QUIVANE_CHURN_SECONDS (30 by default). The
// main window's controller, workspace model, document session and clock
// model run as the program runs them, with the real watcher and workers.
// Counted: the main thread's stalls of 100 ms or more (the program's own
// watchdog), the worst one, and the index's lag behind the disk (from the
// moment a file appears on disk to the moment the file list shows it, and
// how long the list takes to catch up once the churn stops). The
// window must never stall over 100 ms, and the lag stays within seconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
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

// The stalls the watchdog logs while `counting` holds.
struct Stalls {
    std::mutex lock;
    std::vector<double> found;
    std::atomic<bool> counting{false};
};

Stalls& stalls() {
    static Stalls one;
    return one;
}

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or the time is up; false then.
template <typename Done> bool spinUntil(Done&& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        spin(20);
    }
    return true;
}

struct ChurnedFolder {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-churn-" + std::to_string(::getpid()));
    fs::path notes = root / "notes";
    std::vector<std::string> texts; // a few bodies, told apart by their first heading
    std::vector<std::string> names;

    explicit ChurnedFolder(int files) {
        fs::remove_all(root);
        fs::create_directories(notes);
        fs::create_directories(root / "config");
        bench::OrgCorpus corpus;
        for (int i = 0; i < 16; ++i)
            texts.push_back(corpus.generate(50'000));
        for (int i = 0; i < files; ++i) {
            names.push_back("note-" + std::to_string(i) + ".org");
            write(notes / names.back(), i);
        }
    }
    ~ChurnedFolder() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    void write(const fs::path& file, int n) const {
        std::ofstream(file, std::ios::binary) << "* File " << n << "\n"
                                              << texts[static_cast<std::size_t>(n) % texts.size()];
    }
};

void churn(benchmark::State& state) {
    static char name[] = "bench_churn";
    QApplication& app = bench::application(name);
    (void)app;
    const int fileCount = static_cast<int>(state.range(0));
    const char* secondsText = std::getenv("QUIVANE_CHURN_SECONDS");
    const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 30;
    ChurnedFolder folder(fileCount);
    ::setenv("QUIVANE_CONFIG_DIR", (folder.root / "config").c_str(), 1);
    ::setenv("QUIVANE_DATA_DIR", (folder.root / "data").c_str(), 1);

    Perf::setSink([](Perf::Level, const std::string& line) {
        static const std::string marker = "main thread blocked for ";
        const std::size_t at = line.find(marker);
        if (at == std::string::npos || !stalls().counting) return;
        const std::lock_guard guard(stalls().lock);
        stalls().found.push_back(std::atof(line.c_str() + at + marker.size()));
    });
    Perf::watchMainThread(std::chrono::milliseconds(100));

    SettingsStore settings;
    NoTexts buffers;
    AppCommands hub;
    auto workspace = std::make_unique<WorkspaceModel>(folder.root / "data", IndexSettings{},
                                                      std::make_shared<ThreadExecutor>());
    SessionAdapter session(
        std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                          std::make_shared<FileRecoveryStore>(folder.root / "recovery", 20),
                                          std::make_shared<EventLoopScheduler>()));
    ClockModel clock(folder.root / "clock.json", settings);
    auto controller = std::make_unique<MainController>(workspace.get(), session, hub, settings, buffers,
                                                       MainController::Platform{});
    controller->setClock(&clock);
    bool indexed = false;
    workspace->addRoot(folder.notes.string(), [&] { indexed = true; });
    if (!spinUntil([&] { return indexed; }, std::chrono::seconds(600))) {
        state.SkipWithError("the first pass did not end");
        return;
    }
    workspace->startWatching();
    spin(1000);

    // The files that appeared on disk and when, until the list shows them.
    std::mutex probesLock;
    std::vector<std::pair<std::string, Clock::time_point>> probes;
    std::vector<double> lags;
    const auto look = [&] {
        std::unordered_set<std::string> listed;
        for (const FileEntry& entry : workspace->files())
            listed.insert(entry.path);
        const auto now = Clock::now();
        const std::lock_guard guard(probesLock);
        std::erase_if(probes, [&](const auto& probe) {
            if (!listed.contains(probe.first)) return false;
            lags.push_back(std::chrono::duration<double>(now - probe.second).count());
            return true;
        });
    };
    QObject::connect(workspace.get(), &WorkspaceModel::filesChanged, look);

    for (auto _ : state) {
        {
            const std::lock_guard guard(stalls().lock);
            stalls().found.clear();
        }
        stalls().counting = true;
        std::atomic<bool> stop{false};
        std::int64_t operations = 0;
        std::thread other([&] {
            std::mt19937 random(7);
            std::vector<std::string> names = folder.names;
            int made = fileCount;
            const auto period = std::chrono::microseconds(1'000'000 / 46);
            auto next = Clock::now();
            while (!stop) {
                const std::size_t k = random() % names.size();
                const fs::path file = folder.notes / names[k];
                std::error_code error;
                switch (random() % 3) {
                case 0:
                    folder.write(file, static_cast<int>(random() % 1000));
                    break;
                case 1:
                case 2: {
                    const std::string fresh = "note-" + std::to_string(made++) + ".org";
                    const fs::path to = folder.notes / fresh;
                    if (random() % 2) {
                        fs::rename(file, to, error);
                    } else {
                        fs::remove(file, error);
                        folder.write(to, made);
                    }
                    names[k] = fresh;
                    const std::lock_guard guard(probesLock);
                    // A file gone again before the list showed it is waited for no more.
                    std::erase_if(probes, [&](const auto& probe) { return probe.first == file.string(); });
                    probes.emplace_back(to.string(), Clock::now());
                    break;
                }
                }
                ++operations;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        spin(seconds * 1000);
        stop = true;
        other.join();
        stalls().counting = false;
        // Whatever is still to show, once the disk holds still.
        const auto stopped = Clock::now();
        const bool caughtUp = spinUntil(
            [&] {
                look();
                const std::lock_guard guard(probesLock);
                return probes.empty();
            },
            std::chrono::seconds(300));
        const double settle = std::chrono::duration<double>(Clock::now() - stopped).count();
        state.counters["operations"] = static_cast<double>(operations);
        state.counters["settled_s"] = settle;
        state.counters["caught_up"] = caughtUp ? 1 : 0;
    }
    const std::lock_guard guard(stalls().lock);
    std::vector<double> found = stalls().found;
    std::sort(found.begin(), found.end());
    std::sort(lags.begin(), lags.end());
    state.counters["stalls_over_100ms"] = static_cast<double>(found.size());
    state.counters["worst_stall_ms"] = found.empty() ? 0 : found.back();
    state.counters["lag_median_s"] = lags.empty() ? 0 : lags[lags.size() / 2];
    state.counters["lag_worst_s"] = lags.empty() ? 0 : lags.back();
    controller.reset();
    workspace.reset();
    Perf::setSink({});
}

} // namespace

BENCHMARK(churn)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
